#include "engine/sqlite/SqliteDialect.h"

#include <string>
#include <vector>

#include "engine/AsciiCase.h"
#include "engine/Exception.h"
#include "engine/dialect/JetKeyList.h"
#include "engine/dialect/JetSyntax.h"
#include "engine/dialect/JetTypes.h"
#include "engine/dialect/StatementText.h"

namespace engine::sqlite {
namespace {

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

std::string Quote(std::string_view name) { return QuoteSqlName(name); }

using Holds = JetHolds;

// The number of characters of the text in column `c`, every one counted. length() stops at the
// first NUL and replace() cannot look for one; json_quote() keeps every character, writing a
// NUL and the other control characters, '"' and '\' as escapes. With each escaped backslash made
// one character first, every remaining backslash starts an escape: one extra character for a
// short one (\n, \"), five for a \u00XX one, and the two quotes around it all.
std::string CharacterCount(const std::string& c) {
  const std::string quoted = "replace(json_quote(" + c + "), '\\\\', '!')";
  return "(length(replace(" + quoted + ", '\\', '')) - 2 - 2 * length(" + quoted +
         ") + 2 * length(replace(" + quoted + ", '\\u', '')))";
}

// The test that the text in column `c` holds at most `size` characters, cheap where it can be:
// a text of at most `size` bytes holds no more characters than bytes, and for a text without a
// NUL length() is the exact count. Only a longer text holding a NUL is counted in full. Each
// function is given a cast of the column, not the column itself: SQLite hands a function a
// column's text as a copy of its own, a cast as the value it already holds.
std::string AtMostCharacters(const std::string& c, int size) {
  const std::string n = std::to_string(size);
  const std::string bytes = "CAST(" + c + " AS BLOB)";
  return "CASE WHEN length(" + bytes + ") <= " + n + " THEN 1 WHEN instr(" + bytes +
         ", x'00') = 0 THEN length(CAST(" + c + " AS TEXT)) <= " + n + " ELSE " +
         CharacterCount(c) + " <= " + n + " END";
}

// The test for an exact number written as text: an optional minus, digits, and an optional
// decimal point with digits after it, at most `scale` of them, and at most `size - scale` digits
// before it besides leading zeros.
std::string ExactNumberTest(const std::string& c, const JetColumnType& type) {
  const std::string body = "substr(" + c + ", 1 + (" + c + " GLOB '-*'))";
  const std::string point = "instr(" + body + ", '.')";
  const std::string whole = "CASE " + point + " WHEN 0 THEN " + body + " ELSE substr(" + body +
                            ", 1, " + point + " - 1) END";
  const std::string fraction =
      "CASE " + point + " WHEN 0 THEN 0 ELSE length(" + body + ") - " + point + " END";
  return "typeof(" + c + ") = 'text' AND " + body + " GLOB '[0-9]*' AND " + body +
         " NOT GLOB '*[^0-9.]*' AND " + body + " NOT GLOB '*.*.*' AND " + body +
         " NOT GLOB '*.' AND " + fraction + " <= " + std::to_string(type.scale) +
         " AND length(ltrim(" + whole + ", '0')) <= " + std::to_string(type.size - type.scale);
}

// The test a value of column `c` (quoted) must pass, after SQLite applied the column's affinity.
std::string CheckExpression(const std::string& c, const JetColumnType& type) {
  // Every test runs once for each value stored, so the common types are tested by comparisons
  // alone, which cost far less than a call of typeof(): after the column's affinity, a value
  // between two numbers is a number (text and blobs sort after every number), one equal to its
  // own integer cast is whole, and in a text column one below the empty blob is text.
  auto whole = [&](const char* low, const char* high) {
    return c + " BETWEEN " + low + " AND " + high + " AND " + c + " = CAST(" + c + " AS INTEGER)";
  };
  switch (type.holds) {
    case Holds::Int32:
    case Holds::Counter:
      return whole("-2147483648", "2147483647");
    case Holds::Int16:
      return whole("-32768", "32767");
    case Holds::Byte:
      return whole("0", "255");
    case Holds::Bit:
      return whole("0", "1");
    case Holds::Text:
      return c + " < x'' AND " + AtMostCharacters(c, type.size);
    case Holds::Memo:
      return c + " < x''";
    case Holds::Double:
      // Text such as '1e400' takes the real affinity as infinity: a value no Jet double holds.
      return c + " BETWEEN -1.7976931348623157e308 AND 1.7976931348623157e308";
    case Holds::Single:
      return c + " BETWEEN -3.4028234663852886e38 AND 3.4028234663852886e38";
    case Holds::Currency:
    case Holds::Decimal:
      return ExactNumberTest(c, type);
    case Holds::DateTime:
      // datetime() with a modifier reads the date and writes it again, which moves a day that
      // does not exist (February 30) into the next month: the text must survive unchanged.
      return "typeof(" + c + ") = 'text' AND " + c +
             " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"
             " AND datetime(" +
             c + ", '+0 seconds') IS " + c + " AND " + c + " >= '0100-01-01 00:00:00'";
    case Holds::Guid: {
      const std::string hex = "[0-9A-Fa-f]";
      auto digits = [&](int n) {
        std::string glob;
        for (int i = 0; i < n; ++i) glob += hex;
        return glob;
      };
      return "typeof(" + c + ") = 'text' AND " + c + " GLOB '" + digits(8) + "-" + digits(4) + "-" +
             digits(4) + "-" + digits(4) + "-" + digits(12) + "'";
    }
    case Holds::LongBinary:
      return "typeof(" + c + ") = 'blob'";
  }
  return "1";
}

// SQLite's rule for the affinity of a declared type name.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

Affinity AffinityOf(std::string_view declared) {
  const std::string type = Upper(declared);
  auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
  if (has("INT")) return Affinity::Integer;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::Text;
  if (has("BLOB") || type.empty()) return Affinity::Blob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::Real;
  return Affinity::Numeric;
}

// The declared type for the SQLite table: as written, with a word that gives it the affinity the
// Jet type needs when its own name does not ("memo" alone would turn the text "0042" into the
// number 42, "currency" the text "12.34" into a float). The word takes the place of a size
// (decimal(10,2) becomes "decimal text"): SQLite's grammar allows no word after a size, and a
// size after "text" would read as a length of text to whoever reads the declared type. The check
// keeps the size.
std::string DeclaredType(const std::string& written, Holds holds) {
  const Affinity affinity = AffinityOf(written);
  const char* needed = "";
  switch (holds) {
    case Holds::Int32:
    case Holds::Int16:
    case Holds::Byte:
    case Holds::Counter:
    case Holds::Bit:
      if (affinity != Affinity::Integer && affinity != Affinity::Numeric) needed = "integer";
      break;
    case Holds::Text:
    case Holds::Memo:
    case Holds::Currency:
    case Holds::Decimal:
    case Holds::DateTime:
    case Holds::Guid:
      if (affinity != Affinity::Text) needed = "text";
      break;
    case Holds::Double:
    case Holds::Single:
      if (affinity != Affinity::Real) needed = "real";
      break;
    case Holds::LongBinary:
      if (affinity != Affinity::Blob) needed = "blob";
      break;
  }
  if (*needed == '\0') return written;
  return written.substr(0, written.find('(')) + " " + needed;
}

std::string TranslateCreateTable(std::string_view sql) {
  const JetTableDefinition definition = ParseJetCreateTable(sql);
  const std::string& table = definition.table;
  std::string out = "CREATE TABLE " + Quote(table) + " (";
  const char* separator = "";
  for (const JetColumnDefinition& column : definition.columns) {
    const std::string c = Quote(column.name);
    out += separator;
    separator = ", ";
    out += c + " ";
    if (column.type.holds == Holds::Counter) {
      out += "INTEGER PRIMARY KEY AUTOINCREMENT";
      if (column.not_null) out += " NOT NULL";
    } else {
      out += DeclaredType(column.written_type, column.type.holds);
      if (column.not_null || column.primary_key) out += " NOT NULL";
      if (column.primary_key) out += " PRIMARY KEY";
    }
    if (column.unique) out += " UNIQUE";
    out += " CONSTRAINT " + Quote(JetCheckName(table, column.name, column.written_type)) +
           " CHECK (" + c + " IS NULL OR (" + CheckExpression(c, column.type) + "))";
  }
  return out + ")";
}

}  // namespace

std::string SqliteDialect::Translate(std::string_view sql) {
  if (StartsWithJetCreateTable(sql)) return TranslateCreateTable(sql);
  return std::string(sql);
}

Translation SqliteDialect::TranslateToRun(std::string_view sql,
                                          const IntegerColumn& integer_column) {
  Translation run;
  std::optional<JetKeyList> list = FindJetKeyList(sql, '[', ']');
  if (!list || !integer_column(list->table, list->column)) {
    run.sql = Translate(sql);
    return run;
  }
  if (const std::optional<std::vector<JetKeyRun>> runs = JetKeyRuns(*list, kJetMostKeyRuns)) {
    const std::string_view column = sql.substr(list->condition, list->column_end - list->condition);
    run.sql = sql.substr(0, list->condition);
    run.sql += '(';
    run.sql += JetKeyRunCondition(column, *runs);
    run.sql += ") AND typeof(";
    run.sql += column;
    run.sql += ") = 'integer'";
    run.sql += sql.substr(list->end);
    return run;
  }
  run.sql = sql.substr(0, list->begin);
  run.sql += "(SELECT value FROM json_each(?1))";
  run.sql += sql.substr(list->end);
  run.keys = std::move(list->keys);
  return run;
}

std::optional<std::string> SqliteDialect::CheckedColumn(std::string_view constraint) {
  std::optional<JetCheck> check = ParseJetCheckName(constraint);
  if (!check) return std::nullopt;
  return std::move(check->column);
}

std::optional<std::string> SqliteDialect::ExplainCheckFailure(std::string_view constraint,
                                                              std::string_view value) {
  const std::optional<JetCheck> check = ParseJetCheckName(constraint);
  if (!check) return std::nullopt;
  return ExplainJetCheck(*check, value);
}

std::vector<std::pair<std::string, int>> SqliteDialect::ParameterColumns(std::string_view sql) {
  std::vector<std::pair<std::string, int>> found;
  try {
    // Only an INSERT or an UPDATE stores a parameter's value alone.
    JetTokenReader reader(sql);
    const std::optional<JetToken> first = reader.Next();
    const auto is = [&](std::string_view word) {
      return EqualIgnoringAsciiCase(sql.substr(first->begin, first->end - first->begin), word);
    };
    if (!first || !(is("INSERT") || is("UPDATE"))) return found;
    const JetTokens tokens(sql);
    const std::vector<std::string> targets = JetParameterTargets(tokens, FindJetParameters(tokens));
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (!targets[i].empty() &&
          OneParameterStoredInto(targets, targets[i], EqualIgnoringAsciiCase) ==
              static_cast<int>(i)) {
        found.emplace_back(targets[i], static_cast<int>(i));
      }
    }
  } catch (const EngineError&) {
    found.clear();  // a text the tokens cannot read names no parameters
  }
  return found;
}

}  // namespace engine::sqlite
