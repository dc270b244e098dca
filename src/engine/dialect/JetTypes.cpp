/*
 * Maps the dialect's type names, with an optional size or precision and scale, to a JetColumnType,
 * and writes the English sentences that explain why a value does not fit a column. ParseJetType
 * looks the name up in kTypes, fills in default sizes, then reads "(n)" or "(p,s)".
 * ParseJetCheckName reads the layout JetCheckName writes (quoted table, ".", quoted column, a
 * space, the written type), so ExplainJetCheck can rebuild MisfitMessage's sentence from a check's
 * name alone. ShownValue shortens a value for these messages.
 */
#include "engine/dialect/JetTypes.h"

#include <charconv>
#include <cmath>

#include "engine/AsciiCase.h"
#include "engine/dialect/StatementText.h"

namespace engine {
namespace {

struct NamedType {
  std::string_view name;
  JetHolds holds;
};

// Several spellings lead to each kind. FindJetType returns the first entry matching while ignoring
// ASCII case; LONG is a 32-bit integer here.
constexpr NamedType kTypes[] = {
    {"INTEGER", JetHolds::Int32},
    {"INT", JetHolds::Int32},
    {"LONG", JetHolds::Int32},
    {"SMALLINT", JetHolds::Int16},
    {"SHORT", JetHolds::Int16},
    {"BYTE", JetHolds::Byte},
    {"TINYINT", JetHolds::Byte},
    {"TEXT", JetHolds::Text},
    {"VARCHAR", JetHolds::Text},
    {"CHAR", JetHolds::Text},
    {"MEMO", JetHolds::Memo},
    {"LONGTEXT", JetHolds::Memo},
    {"LONGCHAR", JetHolds::Memo},
    {"FLOAT", JetHolds::Double},
    {"DOUBLE", JetHolds::Double},
    {"REAL", JetHolds::Single},
    {"SINGLE", JetHolds::Single},
    {"COUNTER", JetHolds::Counter},
    {"AUTOINCREMENT", JetHolds::Counter},
    {"CURRENCY", JetHolds::Currency},
    {"MONEY", JetHolds::Currency},
    {"DECIMAL", JetHolds::Decimal},
    {"NUMERIC", JetHolds::Decimal},
    {"DATETIME", JetHolds::DateTime},
    {"BIT", JetHolds::Bit},
    {"YESNO", JetHolds::Bit},
    {"LOGICAL", JetHolds::Bit},
    {"GUID", JetHolds::Guid},
    {"UNIQUEIDENTIFIER", JetHolds::Guid},
    {"LONGBINARY", JetHolds::LongBinary},
    {"OLEOBJECT", JetHolds::LongBinary},
};

// Reads a whole number from the front of `text` and removes it.
std::optional<int> TakeNumber(std::string_view& text) {
  int value = 0;
  // from_chars skips no blanks and accepts a leading '-', so "( 40)" fails while "(-3)" reads -3,
  // which callers reject by range. A number too large for int also fails.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(end - text.data());
  return value;
}

}  // namespace

std::optional<JetHolds> FindJetType(std::string_view name) {
  for (const NamedType& type : kTypes) {
    if (EqualIgnoringAsciiCase(type.name, name)) return type.holds;
  }
  return std::nullopt;
}

std::optional<JetColumnType> ParseJetType(std::string_view written) {
  // With no "(", open is npos and substr takes the whole text as the name.
  const std::size_t open = written.find('(');
  const std::optional<JetHolds> holds = FindJetType(written.substr(0, open));
  if (!holds) return std::nullopt;
  JetColumnType type{*holds};
  // Defaults come first so that a type written without parentheses returns them. Currency is
  // replaced whole by kJetCurrency, and because only Text and Decimal accept sizes below,
  // "currency(10)" fails.
  if (*holds == JetHolds::Text) type.size = kJetDefaultTextSize;
  if (*holds == JetHolds::Decimal) type.size = kJetDefaultDecimalPrecision;
  if (*holds == JetHolds::Currency) type = kJetCurrency;
  if (open == std::string_view::npos) return type;
  std::string_view sizes = written.substr(open + 1);
  const std::optional<int> first = TakeNumber(sizes);
  if (!first) return std::nullopt;
  // Text takes exactly one number from 1 to the maximum: "text(40)" gives size 40. "text(40,2)" or
  // "text(0)" fall through to the Decimal test and fail.
  if (*holds == JetHolds::Text && sizes == ")" && *first >= 1 && *first <= kJetMaxTextSize) {
    type.size = *first;
    return type;
  }
  // Every type other than Decimal that has parentheses fails here, for example "integer(4)".
  if (*holds != JetHolds::Decimal || *first < 1 || *first > kJetMaxDecimalPrecision) {
    return std::nullopt;
  }
  type.size = *first;
  // For "decimal(10,2)": first is 10, the rest is ",2)", scale is 2, and ")" remains. Scale may
  // equal precision, as in "decimal(3,3)". "decimal(10, 2)" fails because of the blank.
  if (!sizes.empty() && sizes.front() == ',') {
    sizes.remove_prefix(1);
    const std::optional<int> scale = TakeNumber(sizes);
    if (!scale || *scale < 0 || *scale > *first) return std::nullopt;
    type.scale = *scale;
  }
  // Rejects a missing ")" and any text after it.
  if (sizes != ")") return std::nullopt;
  return type;
}

std::string JetHoldsDescription(const JetColumnType& type) {
  switch (type.holds) {
    case JetHolds::Int32:
    case JetHolds::Counter:
      return "whole numbers from -2147483648 to 2147483647";
    case JetHolds::Int16:
      return "whole numbers from -32768 to 32767";
    case JetHolds::Byte:
      return "whole numbers from 0 to 255";
    case JetHolds::Text:
      return "text of at most " + std::to_string(type.size) + " characters";
    case JetHolds::Memo:
      return "text";
    case JetHolds::Double:
      return "numbers up to about 1.8E308 in size";
    case JetHolds::Single:
      return "numbers of single precision, up to about 3.4E38 in size";
    case JetHolds::Currency:
    case JetHolds::Decimal: {
      // Currency shares this wording. For "decimal(10,2)", before is 8: "at most 8 digits before
      // the decimal point and 2 after it". A scale equal to the size gives "below 1".
      const int before = type.size - type.scale;
      if (type.scale == 0) {
        return "exact whole numbers of at most " + std::to_string(before) + " digits";
      }
      const std::string scale = std::to_string(type.scale);
      if (before == 0) {
        return "exact numbers below 1 with at most " + scale + " digits after the decimal point";
      }
      return "exact numbers with at most " + std::to_string(before) +
             " digits before the decimal point and " + scale + " after it";
    }
    case JetHolds::DateTime:
      return "dates and times from 0100-01-01 00:00:00 to 9999-12-31 23:59:59, written "
             "YYYY-MM-DD HH:MM:SS";
    case JetHolds::Bit:
      return "1 for yes and 0 for no";
    case JetHolds::Guid:
      return "GUIDs, written as 8, 4, 4, 4 and 12 hexadecimal digits joined by hyphens";
    case JetHolds::LongBinary:
      return "binary data";
  }
  // Reached only if holds has a value that no case names.
  return "";
}

std::string ShownValue(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return "null";
    case Value::Type::Integer:
      return std::to_string(value.AsInteger());
    case Value::Type::Float: {
      const double number = value.AsFloat();
      if (std::isnan(number)) return "NaN";
      // Spelled out here, since to_chars would write "nan" or "inf". Finite values get to_chars'
      // shortest form that reads back to the same double.
      if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
      char buffer[32];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
      return std::string(buffer, result.ptr);
    }
    case Value::Type::Text: {
      constexpr std::size_t kShown = 40;
      const std::string& text = value.AsText();
      std::size_t characters = 0;
      bool has_nul = false;
      std::string shown = "'";
      for (char c : text) {
        // UTF-8 continuation bytes (10xxxxxx) start no character, so "ä" counts once.
        const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (starts_character) ++characters;
        // Bytes after the 40th character are dropped but still counted: a 50-character text shows
        // 40 characters, then "...' (50 characters)".
        if (characters > kShown) continue;
        if (c == '\0') {
          shown += "\\0";
          has_nul = true;
        } else {
          shown += c;
        }
      }
      shown += characters > kShown ? "...'" : "'";
      if (characters > kShown || has_nul) {
        shown += " (" + std::to_string(characters) + " characters)";
      }
      return shown;
    }
    case Value::Type::Blob:
      // Reads after "The value " in MisfitMessage: "The value of 12 bytes for column ...".
      return "of " + std::to_string(value.AsBlob().size()) + " bytes";
  }
  return "";
}

std::string MisfitMessage(std::string_view table, std::string_view column,
                          std::string_view written_type, const JetColumnType& type,
                          std::string_view shown_value) {
  // An empty shown value drops both the value and its space: "The value for column ...".
  const std::string shown = shown_value.empty() ? std::string() : std::string(shown_value) + " ";
  return "The value " + shown + "for column \"" + std::string(column) + "\" of table \"" +
         std::string(table) + "\" does not fit its type " + std::string(written_type) +
         ": it holds " + JetHoldsDescription(type) + ".";
}

std::string NullKeyMessage(std::string_view table, std::string_view column,
                           std::string_view declared_type) {
  // The type is trimmed and lowered for display. If it does not parse, the sentence ends "holds no
  // null"; an empty type leaves the type word out. For "TEXT(40)": "does not fit its type text(40)
  // primary key: it holds text of at most 40 characters, never null."
  std::string written(Trim(declared_type));
  for (char& c : written) c = LowerAscii(c);
  const std::optional<JetColumnType> type = ParseJetType(written);
  const std::string holds = type ? JetHoldsDescription(*type) + ", never null" : "no null";
  return "The value null for column \"" + std::string(column) + "\" of table \"" +
         std::string(table) + "\" does not fit its type " +
         (written.empty() ? std::string() : written + " ") + "primary key: it holds " + holds + ".";
}

std::string JetCheckName(std::string_view table, std::string_view column,
                         std::string_view written_type) {
  return QuoteSqlName(table) + "." + QuoteSqlName(column) + " " + std::string(written_type);
}

std::optional<JetCheck> ParseJetCheckName(std::string_view name) {
  std::optional<std::string> table = TakeQuotedSqlName(name);
  if (!table || name.empty() || name.front() != '.') return std::nullopt;
  name.remove_prefix(1);
  std::optional<std::string> column = TakeQuotedSqlName(name);
  // Requires the space and at least one character of type. Everything after the space becomes
  // written_type and must parse as a type.
  if (!column || name.size() < 2 || name.front() != ' ') return std::nullopt;
  name.remove_prefix(1);
  const std::optional<JetColumnType> type = ParseJetType(name);
  if (!type) return std::nullopt;
  return JetCheck{std::move(*table), std::move(*column), std::string(name), *type};
}

std::string ExplainJetCheck(const JetCheck& check, std::string_view shown_value) {
  return MisfitMessage(check.table, check.column, check.written_type, check.type, shown_value);
}

}  // namespace engine
