/*
 * Maps the program's Jet column types to MariaDB column types, checks and comments, and back
 * again, and hands these rules to the shared catalog translation through the SqlHooks table
 * kMariaDbSql. ServerType, ColumnType and ColumnCheck build CREATE TABLE columns. ComparesExactly
 * and KeyRangeOf tell the translator which columns may be compared with a bound value and which
 * key lists may be bound as one JSON array. In the other direction, JetTypeFor reads a stored
 * COLUMN_TYPE back into a Jet type so that ExplainMisfit can word an error for a column that keeps
 * no comment. StoredType writes the "type collate name" form that BaseType and ComparesExactly
 * then read.
 */
#include "engine/mariadb/MariaDbDialect.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "engine/dialect/StatementText.h"

namespace engine::mariadb {
namespace {

using Holds = JetHolds;

// The widest decimal the server holds: a currency or decimal column holds this, and its check
// refuses the digits the program's type does not hold, which DECIMAL(p,s) would round away.
constexpr const char* kWideDecimal = "DECIMAL(65,30)";

// Each Holds value gets one fixed type, except Text, whose size is the character count: a size of
// 50 gives VARCHAR(50).
std::string ServerType(const JetColumnType& type) {
  switch (type.holds) {
    case Holds::Int32:
      return "INT";
    case Holds::Int16:
      return "SMALLINT";
    case Holds::Byte:
      return "TINYINT UNSIGNED";
    case Holds::Text:
      return "VARCHAR(" + std::to_string(type.size) + ")";
    case Holds::Memo:
      return "LONGTEXT";
    case Holds::Double:
      return "DOUBLE";
    case Holds::Single:
      return "FLOAT";
    case Holds::Counter:
      return "INT AUTO_INCREMENT";
    case Holds::Currency:
    case Holds::Decimal:
      return kWideDecimal;
    case Holds::DateTime:
      return "DATETIME(6)";
    case Holds::Bit:
      return "TINYINT(1)";
    case Holds::Guid:
      return "UUID";
    case Holds::LongBinary:
      return "LONGBLOB";
  }
  // Reached only when holds has a value that no case names; the column then gets no type text.
  return "";
}

// The server's type, and the program's type as written in the column's comment, so that a value
// that does not fit is explained in the program's words (DECIMAL(65,30) says nothing of the
// currency it holds).
std::string ColumnType(const JetColumnType& type, std::string_view written) {
  // A currency column written "currency" becomes DECIMAL(65,30) followed by COMMENT and the text
  // as QuoteSqlText quotes it; ExplainMisfit later parses that comment back.
  return ServerType(type) + " COMMENT " + QuoteSqlText(written);
}

// The condition text that refuses what the wider server type would accept; an empty result means
// the column needs no check.
std::string ColumnCheck(const std::string& c, const JetColumnType& type) {
  switch (type.holds) {
    case Holds::Currency:
    case Holds::Decimal:
      // size - scale is the count of whole digits allowed. With size 19 and scale 4 the check is c
      // = ROUND(c, 4) AND ABS(c) < 1 followed by 15 zeros, so more than 4 decimals or 10^15 and up
      // are refused.
      return c + " = ROUND(" + c + ", " + std::to_string(type.scale) + ") AND ABS(" + c + ") < 1" +
             std::string(type.size - type.scale, '0');
    case Holds::DateTime:
      // DATETIME(6) keeps fractions of a second, so they must be zero; the year must lie from 100
      // to 9999.
      return "MICROSECOND(" + c + ") = 0 AND " + c +
             " BETWEEN '0100-01-01 00:00:00' AND '9999-12-31 23:59:59'";
    case Holds::Bit:
      // TINYINT(1) holds -128 to 127; the check narrows it to 0 and 1.
      return c + " BETWEEN 0 AND 1";
    default:
      // Infinities and NaN never reach a DOUBLE: the engine refuses them when they are bound.
      return "";
  }
}

// Cuts at the first '(' or space, whichever comes first; find gives npos when a character is
// absent, so min picks the other, and with neither the whole text is kept. "int(11) unsigned"
// gives "int", "longtext" stays "longtext".
std::string_view BaseType(std::string_view type) {
  return type.substr(0, std::min(type.find('('), type.find(' ')));
}

// Only a type in the list compares exactly; float, and any type not named here, are left out.
bool ComparesExactly(std::string_view type) {
  // A text column compares by its collation: exactly only byte for byte (StoredType names any
  // other collation). FLOAT compares as a double with the bound double, which it rarely equals.
  if (type.find(" collate ") != std::string_view::npos) return false;
  const std::string_view base = BaseType(type);
  for (std::string_view exact :
       {"tinyint",    "smallint", "mediumint", "int",    "bigint",     "decimal",  "double",
        "varchar",    "char",     "tinytext",  "text",   "mediumtext", "longtext", "date",
        "datetime",   "time",     "timestamp", "binary", "varbinary",  "tinyblob", "blob",
        "mediumblob", "longblob", "uuid",      "year"}) {
    if (base == exact) return true;
  }
  return false;
}

// The whole numbers a column of the stored type holds, or nullopt for any type that is not an
// integer type; HoldsWholeNumbers is just this test.
std::optional<KeyRange> KeyRangeOf(std::string_view type) {
  const std::string_view base = BaseType(type);
  // " unsigned" anywhere in the text picks the unsigned range: "tinyint(3) unsigned" gives 0 to
  // 255.
  const bool is_unsigned = type.find(" unsigned") != std::string_view::npos;
  auto range = [&](std::int64_t low, std::int64_t high, std::int64_t unsigned_high) {
    return is_unsigned ? KeyRange{0, unsigned_high} : KeyRange{low, high};
  };
  if (base == "tinyint") return range(-128, 127, 255);
  if (base == "smallint") return range(-32768, 32767, 65535);
  if (base == "mediumint") return range(-8388608, 8388607, 16777215);
  if (base == "int") {
    return range(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                 std::numeric_limits<std::uint32_t>::max());
  }
  // An unsigned bigint is capped at the int64 maximum, the widest value the int64 bounds of the
  // range can carry.
  if (base == "bigint") {
    return range(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                 std::numeric_limits<std::int64_t>::max());
  }
  return std::nullopt;
}

// The hooks TranslateForCatalog calls for MariaDB. Every placeholder is "?" whatever its number. A
// key list is written between '[' and ']' and bound as one JSON array, which JSON_TABLE unpacks
// into BIGINT rows. Every created table gets utf8mb4 with the byte-for-byte collation.
constexpr SqlHooks kMariaDbSql{
    .quote = [](std::string_view name) { return QuoteSqlName(name); },
    .placeholder = [](int) { return std::string("?"); },
    .compares_exactly = ComparesExactly,
    .as_text = [](std::string expression) { return "CAST(" + expression + " AS CHAR)"; },
    .column_type = ColumnType,
    .column_check = ColumnCheck,
    .return_generated = nullptr,  // mysql_stmt_insert_id tells the key
    .keys_open = '[',
    .keys_close = ']',
    .keys_condition = "IN (SELECT k FROM JSON_TABLE(?, '$[*]' COLUMNS (k BIGINT PATH '$')) AS j)",
    .key_range = KeyRangeOf,
    .table_options = " DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin",
    .checks_after_columns = true,  // a column's own CHECK takes no name
};

// A Jet type word as the program's dialect writes it, with the type it names.
struct JetTypeOf {
  std::string name;
  JetColumnType type;
};

// The reverse of ServerType for the types that can be read back. A tinyint without " unsigned"
// (the Bit column's TINYINT(1)) and a decimal give nullopt, since several Jet types share those
// server types.
std::optional<JetTypeOf> JetTypeFor(std::string_view type) {
  const std::string_view base = BaseType(type);
  if (base == "int") return JetTypeOf{"integer", {Holds::Int32}};
  if (base == "smallint") return JetTypeOf{"smallint", {Holds::Int16}};
  if (base == "tinyint" && type.find(" unsigned") != std::string_view::npos)
    return JetTypeOf{"byte", {Holds::Byte}};
  if (base == "double") return JetTypeOf{"float", {Holds::Double}};
  if (base == "float") return JetTypeOf{"single", {Holds::Single}};
  if (base == "longtext") return JetTypeOf{"memo", {Holds::Memo}};
  if (base == "datetime") return JetTypeOf{"datetime", {Holds::DateTime}};
  if (base == "uuid") return JetTypeOf{"guid", {Holds::Guid}};
  if (base == "longblob") return JetTypeOf{"longbinary", {Holds::LongBinary}};
  // "varchar(" is 8 characters, so the digits run from index 8 to the ')': "varchar(255)" gives
  // "255", named "text(255)" with size 255. A collate suffix after the ')' is ignored.
  if (base == "varchar" && type.size() > 8) {
    const std::string_view digits = type.substr(8, type.find(')') - 8);
    int size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    // The digits must parse as a whole int, or no Jet type is given.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return JetTypeOf{"text(" + std::string(digits) + ")", {Holds::Text, size}};
  }
  return std::nullopt;
}

}  // namespace

std::string MariaDbDialect::Quote(std::string_view name) { return QuoteSqlName(name); }

bool MariaDbDialect::HoldsWholeNumbers(std::string_view type) {
  return KeyRangeOf(type).has_value();
}

Translation MariaDbDialect::Translate(std::string_view sql, const Catalog& catalog,
                                      const TableScope& scope) {
  // Forwards to the shared translation with MariaDB's hooks.
  return TranslateForCatalog(sql, catalog, scope, kMariaDbSql);
}

std::optional<std::string> MariaDbDialect::ExplainMisfit(std::string_view table,
                                                         const StoredColumn& column,
                                                         std::string_view comment,
                                                         std::string_view value) {
  // The comment ColumnType wrote keeps the program's own words, so "currency" is named rather than
  // DECIMAL(65,30).
  if (const std::optional<JetColumnType> made = ParseJetType(comment)) {
    return MisfitMessage(table, column.name, comment, *made, value);
  }
  // Without a parsable comment the type is guessed from the MariaDB type; a type JetTypeFor does
  // not know yields no message.
  const std::optional<JetTypeOf> jet = JetTypeFor(column.type);
  if (!jet) return std::nullopt;
  return MisfitMessage(table, column.name, jet->name, jet->type, value);
}

std::string MariaDbDialect::StoredType(std::string_view column_type, std::string_view collation) {
  std::string type(column_type);
  // An empty collation (a column that is not text) and any "_bin" collation add nothing.
  // "varchar(20)" with utf8mb4_general_ci becomes "varchar(20) collate utf8mb4_general_ci", which
  // ComparesExactly then rejects.
  if (!collation.empty() && !collation.ends_with("_bin"))
    type += " collate " + std::string(collation);
  return type;
}

std::string_view MariaDbDialect::TrimmedDecimal(std::string_view text) {
  // Without a point the text is returned as it is, so the zeros of a whole number such as "100"
  // are kept; with one, the loop stops at the '.' at the latest.
  if (text.find('.') == std::string_view::npos) return text;
  while (text.back() == '0') text.remove_suffix(1);
  // "12.5000" becomes "12.5", and "3.000" loses its point too and becomes "3".
  if (text.back() == '.') text.remove_suffix(1);
  return text;
}

}  // namespace engine::mariadb
