#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dialect/JetTypes.h"
#include "engine/dialect/Translation.h"

// The program's statements written for a server engine whose catalog compares names exactly.
//
// Names: the program compares table and column names ignoring case and keeps them as written; a
// server compares quoted names exactly (and folds unquoted ones its own way). The translation
// therefore replaces every name that matches a stored table or column ignoring case by the stored
// name, quoted; a new table (CREATE TABLE), its columns and aliases after AS are quoted as
// written. Keywords and function names are never touched. Placeholders become the engine's own.
//
// What an engine writes differently is passed in as SqlHooks: how it quotes a name, its
// placeholders, which of its types compare exactly, its column types and checks, how an INSERT
// hands a generated key back, and how it takes a key list as one bound value.
namespace engine {

struct StoredColumn {
  std::string name;
  std::string type;        // the engine's name with its size: "integer", "character varying(40)"
  bool generated = false;  // filled in by the server when left out of an INSERT
};

struct StoredTable {
  std::string schema;
  std::string name;
  std::vector<StoredColumn> columns;
};

// The tables (and views) a statement can name without a schema, first in search order first.
using Catalog = std::vector<StoredTable>;

// Where the tables a statement makes and drops are: the schema CREATE TABLE writes into, and the
// table the connection's last DROP TABLE removed.
struct TableScope {
  std::string schema;   // "" when not known: every table the catalog holds
  std::string dropped;  // its stored name, "" when none was dropped
};

// The whole numbers a key column of some stored type holds.
struct KeyRange {
  std::int64_t low;
  std::int64_t high;
};

// An engine's part in the translation: a table of behaviours, every entry set.
struct SqlHooks {
  // `name` quoted so that the engine reads it exactly as written.
  std::string (*quote)(std::string_view name);
  // The engine's placeholder for the program's parameter `number` (1-based).
  std::string (*placeholder)(int number);
  // Whether the engine's `=` for a column of the stored `type` tells exactly the values the
  // program reads apart. A placeholder compared with `=` to a column whose type does not is
  // compared with it in text form (as_text of both), which every type has: the value a row was
  // read with is that text, so an unchanged row matches it exactly.
  bool (*compares_exactly)(std::string_view type);
  std::string (*as_text)(std::string expression);
  // CREATE TABLE: the engine's type for a column of the program's `type`, written `written`
  // ("" for one it cannot hold), and what its values must pass that the engine's type does not
  // refuse by itself, for the column `c` (quoted): "" for nothing. A text too long for its column
  // is refused by the type on a server engine, so a check never counts characters.
  std::string (*column_type)(const JetColumnType& type, std::string_view written);
  std::string (*column_check)(const std::string& c, const JetColumnType& type);
  // An INSERT into `target`, which has a generated column: what the engine adds to the
  // translation so that the statement hands the new key back; nullptr when the engine tells it
  // by other means (a call of its client library after the statement).
  void (*return_generated)(const StoredTable& target, Translation& translation);
  // Key lists (FindJetKeyList): the characters around the bound keys ("{1,2}", "[1,2]"); the
  // text that replaces "IN (...)", its one placeholder "?" the keys; and the keys a column of the
  // stored `type` can be compared with bound so, nothing for a type the engine does not bind a
  // key list for.
  char keys_open;
  char keys_close;
  const char* keys_condition;
  std::optional<KeyRange> (*key_range)(std::string_view type);
  // What CREATE TABLE writes after the columns' closing parenthesis: "" for nothing.
  const char* table_options;
  // Whether the named checks follow the columns (CONSTRAINT name CHECK (...) after the last
  // column) rather than each its column, for an engine that names only a table's checks.
  bool checks_after_columns;
};

// Throws EngineError (Syntax) for a CREATE TABLE it cannot translate, naming the column, and for
// a text holding more than one statement; EngineError (General) for a name that matches two
// stored tables only ignoring case, naming both.
//
// DROP TABLE looks only among the tables of `scope`'s schema, where CREATE TABLE writes: the
// table stored under the name written, else the one whose name matches it ignoring case; a table
// of another schema is never dropped. CREATE TABLE of a name that matches the one the last DROP
// removed ignoring case keeps that table's spelling, so that a table another tool made unquoted
// (newtable) stays as its queries know it.
//
// A key list over a column whose stored type `hooks.key_range` accepts, every key in that range,
// becomes hooks.keys_condition with the keys bound as one value (Translation::keys): the server
// parses one value instead of one literal per key, and the rows are the same. Keys that make a
// few runs of consecutive numbers (JetKeyRuns) become a range condition a run instead,
// "(c BETWEEN 1 AND 500 OR c = 700)", with no value bound.
Translation TranslateForCatalog(std::string_view sql, const Catalog& catalog,
                                const TableScope& scope, const SqlHooks& hooks);

// The 0-based index of the one parameter whose value alone is stored into `column` (a stored
// name) by `translation`; -1 when none is, or several are (the rows of one INSERT).
int StoredParameter(const Translation& translation, std::string_view column);

}  // namespace engine
