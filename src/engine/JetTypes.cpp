/*
 * Decides which dialect type names a column may have and writes the sentence that explains a value
 * that does not fit one. FindJetType turns a written name into a JetHolds. JetHoldsDescription
 * words the range of that JetHolds. ShownValue renders the offending value. MisfitMessage joins
 * the table, column, written type, description and shown value into one sentence.
 */
#include "engine/JetTypes.h"

#include <charconv>

#include "engine/AsciiCase.h"

namespace engine {
namespace {

// One spelling of a type name; several spellings share one JetHolds.
struct JetType {
  std::string_view name;
  JetHolds holds;
};

constexpr JetType kTypes[] = {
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
};

}  // namespace

// Linear scan that returns the first name equal ignoring ASCII case: "varchar" gives Text, but
// "VARCHAR(10)" gives nothing, so the caller strips the size first.
std::optional<JetHolds> FindJetType(std::string_view name) {
  for (const JetType& type : kTypes) {
    if (EqualIgnoringAsciiCase(type.name, name)) return type.holds;
  }
  return std::nullopt;
}

std::string JetHoldsDescription(JetHolds holds, int size) {
  switch (holds) {
    // A counter is a 32-bit integer, so it is described with Int32's range.
    case JetHolds::Int32:
    case JetHolds::Counter:
      return "whole numbers from -2147483648 to 2147483647";
    case JetHolds::Int16:
      return "whole numbers from -32768 to 32767";
    case JetHolds::Byte:
      return "whole numbers from 0 to 255";
    case JetHolds::Text:
      // The only case that uses `size`: Text with 40 reads "text of at most 40 characters".
      return "text of at most " + std::to_string(size) + " characters";
    case JetHolds::Memo:
      return "text";
    case JetHolds::Double:
      return "numbers";
    case JetHolds::Single:
      return "numbers of single precision, up to about 3.4E38 in size";
  }
  return "";
}

std::string ShownValue(const Value& value) {
  switch (value.type()) {
    case Value::Type::Null:
      return "null";
    case Value::Type::Integer:
      return std::to_string(value.AsInteger());
    case Value::Type::Float: {
      char buffer[32];
      // to_chars writes the shortest form that reads back as the same double, e.g. "3.5", which
      // fits in 32 characters.
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.AsFloat());
      return std::string(buffer, result.ptr);
    }
    case Value::Type::Text: {
      constexpr std::size_t kShown = 40;
      const std::string& text = value.AsText();
      std::size_t characters = 0;
      bool has_nul = false;
      std::string shown = "'";
      for (char c : text) {
        // Counts UTF-8 characters: every byte except a continuation byte (10xxxxxx) starts one, so
        // "é" (0xC3 0xA9) counts once.
        const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (starts_character) ++characters;
        // Past 40 characters, bytes are still counted but not copied, so the full length can be
        // reported and the cut falls on a character boundary.
        if (characters > kShown) continue;
        if (c == '\0') {
          shown += "\\0";
          has_nul = true;
        } else {
          shown += c;
        }
      }
      shown += characters > kShown ? "...'" : "'";
      // A 50-character text shows its first 40 and then "...' (50 characters)"; "a\0b" shows
      // "'a\0b' (3 characters)".
      if (characters > kShown || has_nul) {
        shown += " (" + std::to_string(characters) + " characters)";
      }
      return shown;
    }
    case Value::Type::Blob:
      // Reads as "The value of 12 bytes for column ...".
      return "of " + std::to_string(value.AsBlob().size()) + " bytes";
  }
  return "";
}

std::string MisfitMessage(std::string_view table, std::string_view column, std::string_view type,
                          JetHolds holds, int size, std::string_view shown_value) {
  // The trailing space is added only with a value, so the sentence reads "The value for column"
  // without one.
  const std::string shown = shown_value.empty() ? std::string() : std::string(shown_value) + " ";
  return "The value " + shown + "for column \"" + std::string(column) + "\" of table \"" +
         std::string(table) + "\" does not fit its type " + std::string(type) + ": it holds " +
         JetHoldsDescription(holds, size) + ".";
}

}  // namespace engine
