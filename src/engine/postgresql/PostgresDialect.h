#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dialect/CatalogTranslation.h"
#include "engine/dialect/JetTypes.h"
#include "engine/dialect/Translation.h"

// The program's SQL dialect (that of the Jet engine) given its meaning on PostgreSQL: the
// catalog's names written as TranslateForCatalog says, with PostgreSQL's words.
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
// same rows without a key bound at all. An INSERT into a table with an identity column returns
// the new key (RETURNING) and moves the identity past a key it was given.
namespace engine::postgresql {

class PostgresDialect {
 public:
  // As TranslateForCatalog; the schema of `scope` is the server's current_schema().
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

  static std::string Quote(std::string_view name);
};

}  // namespace engine::postgresql
