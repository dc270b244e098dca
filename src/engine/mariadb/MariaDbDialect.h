#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/dialect/CatalogTranslation.h"
#include "engine/dialect/JetTypes.h"
#include "engine/dialect/Translation.h"

// The program's SQL dialect given its meaning on MariaDB: the catalog's names written as
// TranslateForCatalog says, with MariaDB's words. The session runs with ANSI_QUOTES (a name in
// double quotes is a name, as in the program's dialect), NO_BACKSLASH_ESCAPES (a backslash in a
// literal is a backslash) and STRICT_ALL_TABLES (a value a column cannot hold is refused, never
// cut), whatever the server's own sql_mode.
//
// CREATE TABLE: each Jet column type becomes the MariaDB type that holds exactly its values, in
// utf8mb4 compared byte for byte (utf8mb4_nopad_bin, as the other engines compare): text(n) is
// VARCHAR(n), counting characters (MariaDB's TEXT(n) is a TINYTEXT with no such limit), float a
// DOUBLE (MariaDB's FLOAT has 4 bytes), byte TINYINT UNSIGNED, guid UUID. Where the type would
// round instead of refusing (the digits of currency and decimal, the fractions of a second of
// datetime) the column holds more and a named check refuses the rest. Placeholders are all "?",
// in the order of Translation::placeholder_numbers.
//
// A key list over a whole-number column whose type holds every key becomes
// "IN (SELECT k FROM JSON_TABLE(?, ...))" with the keys bound as one JSON array.
namespace engine::mariadb {

class MariaDbDialect {
 public:
  // As TranslateForCatalog; the schema of `scope` is the connection's database.
  static Translation Translate(std::string_view sql, const Catalog& catalog,
                               const TableScope& scope = {});

  // The sentence that explains to a user that a value does not fit `column` of `table`, in the
  // words of the program's dialect: by the type it was made with when the column keeps it in its
  // comment (`comment`), else by its MariaDB type; naming the value when `value` is not empty;
  // nothing for a type the dialect has no word for.
  static std::optional<std::string> ExplainMisfit(std::string_view table,
                                                  const StoredColumn& column,
                                                  std::string_view comment,
                                                  std::string_view value = {});

  // The type as StoredColumn holds it, from information_schema.COLUMNS: COLUMN_TYPE, and for a
  // text column the collation when it is not one that compares byte for byte.
  static std::string StoredType(std::string_view column_type, std::string_view collation);
  // The digits of a decimal as the server writes them, without the zeros its scale adds.
  static std::string_view TrimmedDecimal(std::string_view text);

  // Whether a column of the stored `type` holds whole numbers only.
  static bool HoldsWholeNumbers(std::string_view type);

  static std::string Quote(std::string_view name);
};

}  // namespace engine::mariadb
