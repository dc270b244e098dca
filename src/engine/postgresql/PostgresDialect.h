#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dialect/JetTypes.h"

// The program's SQL dialect (that of the Jet engine) given its meaning on PostgreSQL.
//
// Names: Jet compares table and column names ignoring case and keeps them as written;
// PostgreSQL folds unquoted names to lower case and compares quoted ones exactly. The translation
// therefore replaces every name that matches a stored table or column ignoring case by the stored
// name, quoted; a new table (CREATE TABLE), its columns and aliases after AS are quoted as
// written. Keywords and function names are never touched.
//
// CREATE TABLE: each Jet column type becomes the PostgreSQL type that holds exactly its values
// (integer is a 32-bit integer, text(n) at most n characters, float a double, datetime a
// timestamp, bit a boolean, guid a uuid, longbinary bytea); where the server's type holds more
// (byte, the digits of currency and decimal, the fractions of a second of datetime) a named check
// refuses the rest. Placeholders "?" become $1, $2, ..., and "?N" becomes $N.
//
// A key list (FindJetKeyList) over a smallint, integer or bigint column whose keys that type
// holds becomes "c = ANY ($1)" with the keys bound as one array of the column's type: the server
// reads an IN list of literals as that same comparison, so the rows are the same, but it parses
// one value instead of one literal per key. Keys that make a few runs of consecutive numbers
// (JetKeyRuns) become a range condition a run instead, "(c BETWEEN 1 AND 500 OR c = 700)", the
// same rows without a key bound at all.
namespace engine::postgresql {

struct StoredColumn {
  std::string name;
  std::string type;        // PostgreSQL's name with its size: "integer", "character varying(40)"
  bool generated = false;  // filled in by the server when left out of an INSERT
};

struct StoredTable {
  std::string schema;
  std::string name;
  std::vector<StoredColumn> columns;
};

// The tables (and views) a statement can name without a schema, first in search order first.
using Catalog = std::vector<StoredTable>;

// Where the tables a statement makes and drops are: the schema CREATE TABLE writes into
// (current_schema()), and the table the connection's last DROP TABLE removed.
struct TableScope {
  std::string schema;   // "" when not known: every table the search path reaches
  std::string dropped;  // its stored name, "" when none was dropped
};

struct Translation {
  std::string sql;  // PostgreSQL's text
  int parameters = 0;
  bool changes_schema = false;              // CREATE, DROP or ALTER: stored names change
  bool reads_only = false;                  // a SELECT: safe to cancel when abandoned half read
  bool controls_transaction = false;        // BEGIN, COMMIT, ROLLBACK, SAVEPOINT, ...
  bool unknown_table = false;               // a table name matched no stored table
  bool returns_generated = false;           // RETURNING was added for the target's generated column
  std::string target_table;                 // the stored table an INSERT or UPDATE writes, or ""
  std::string dropped_table;                // the table a DROP TABLE removes, stored name, or ""
  std::vector<std::string> target_columns;  // the columns an INSERT lists, stored names
  // For each placeholder, the stored column it is stored into or compared with, or "".
  std::vector<std::string> parameter_columns;
  // For each placeholder that is a value of its own stored into a column (INSERT ... VALUES
  // (?, ...), UPDATE ... SET c = ?), that column's stored name; "" for any other placeholder.
  std::vector<std::string> parameter_targets;
  // The value of the last parameter when the translation made that parameter itself, the
  // statement having none: the keys of a key list, as one array.
  std::optional<std::string> keys;
};

class PostgresDialect {
 public:
  // Throws EngineError (Syntax) for a CREATE TABLE it cannot translate, naming the column, and
  // for a text holding more than one statement.
  //
  // DROP TABLE looks only among the tables of `scope`'s schema, where CREATE TABLE writes: the
  // table stored under the name written, else the one whose name matches it ignoring case (two
  // such are refused, naming them); a table of another schema is never dropped. CREATE TABLE of
  // a name that matches the one the last DROP removed ignoring case keeps that table's spelling,
  // so that a table another tool made unquoted (newtable) stays as its queries know it.
  static Translation Translate(std::string_view sql, const Catalog& catalog,
                               const TableScope& scope = {});

  // The sentence that explains to a user that a value does not fit `column` of `table`, whose
  // PostgreSQL type is `type` (as in StoredColumn), in the words of the program's dialect, naming
  // the value when `value` (as it is to be shown) is not empty; nothing for a type the dialect
  // has no word for.
  static std::optional<std::string> ExplainMisfit(std::string_view table, std::string_view column,
                                                  std::string_view type,
                                                  std::string_view value = {});

  // When `constraint` names a check the translation made, the table, column and type behind it.
  using NamedCheck = JetCheck;
  static std::optional<NamedCheck> ParseCheckName(std::string_view constraint);
  // The sentence that explains a value that failed `check`, naming the value when `value` is
  // not empty; always there, in an optional like ExplainMisfit's.
  static std::optional<std::string> ExplainCheck(const NamedCheck& check,
                                                 std::string_view value = {});

  // The 0-based index of the one parameter whose value alone is stored into `column` (a stored
  // name) by `translation`; -1 when none is, or several are (the rows of one INSERT).
  static int StoredParameter(const Translation& translation, std::string_view column);

  static std::string Quote(std::string_view name);
};

}  // namespace engine::postgresql
