/*
 * Maps declared column types to field definitions and converts every value a field receives into
 * its type. A TField holds only its dataset, its column index and its definition, and it reads and
 * writes through the dataset's FieldValue and SetFieldValue. SetValue passes each value through
 * Convert first, so a value that cannot be converted throws EDatabaseError before the dataset is
 * asked to store anything. The parsing helpers trim the text, drop one leading plus sign and
 * reject text that is only partly a number.
 */
#include "data/Field.h"

#include <charconv>
#include <cmath>
#include <string>

#include "data/DataSet.h"
#include "engine/AsciiCase.h"
#include "engine/dialect/StatementText.h"

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = engine::UpperAscii(c);
  return upper;
}

using engine::Trim;

// Number of characters of UTF-8 text.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For example, "Ёж" is 4
  // bytes and 2 characters.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

bool ParseInteger(std::string_view text, std::int64_t& value) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseFloat(std::string_view text, double& value) {
  std::string number(Trim(text));
  if (!number.empty() && number.front() == '+') number.erase(0, 1);
  if (number.find('.') == std::string::npos) {
    // The comma is taken as the decimal sign only when there is no point. So "3,5" gives 3.5,
    // while in "1.234,5" the parse stops at the comma and fails.
    if (auto comma = number.find(','); comma != std::string::npos) number[comma] = '.';
  }
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // std::from_chars also accepts "inf" and "nan"; the finiteness check turns those down.
  return error == std::errc() && end == number.data() + number.size() && !number.empty() &&
         std::isfinite(value);
}

}  // namespace

TFieldDef FieldDefFromDeclaredType(std::string name, std::string_view declared_type) {
  TFieldDef def{std::move(name), ftVariant, 0};
  const std::string type = Upper(declared_type);
  if (type.empty()) return def;
  // The checks run in this order and the first match wins. For example, "BIGINT" gives ftInteger,
  // and "NVARCHAR(40)" gives ftString of size 40. "DECIMAL(10,2)" gives ftFloat with size 0, and a
  // type matching none of them, such as "BOOLEAN", stays ftVariant.
  if (type.find("INT") != std::string::npos) {
    def.type = ftInteger;
  } else if (type.find("DATE") != std::string::npos || type.find("TIME") != std::string::npos) {
    def.type = ftDateTime;
  } else if (type.find("CHAR") != std::string::npos || type.find("TEXT") != std::string::npos ||
             type.find("CLOB") != std::string::npos || type.find("MEMO") != std::string::npos) {
    def.type = ftString;
    if (auto open = type.find('('); open != std::string::npos) {
      int size = 0;
      const char* first = type.data() + open + 1;
      auto [end, error] = std::from_chars(first, type.data() + type.size(), size);
      // A size that does not parse or is not positive leaves size 0, meaning unlimited. Examples
      // are "CHAR( 10)", whose space stops from_chars, and "CHAR(0)".
      if (error == std::errc() && end != first && size > 0) def.size = size;
    }
  } else if (type.find("BLOB") != std::string::npos || type.find("BINARY") != std::string::npos) {
    def.type = ftBlob;
  } else if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
             type.find("DOUB") != std::string::npos || type.find("NUM") != std::string::npos ||
             type.find("DEC") != std::string::npos || type.find("MONEY") != std::string::npos ||
             type.find("CURRENCY") != std::string::npos ||
             type.find("SINGLE") != std::string::npos) {
    def.type = ftFloat;
  }
  return def;
}

TField::TField(TDataSet* dataset, int index, TFieldDef def)
    : dataset_(dataset), index_(index), def_(std::move(def)) {}

Variant TField::Value() const { return dataset_->FieldValue(index_); }

void TField::SetValue(const Variant& value) { dataset_->SetFieldValue(index_, Convert(value)); }

void TField::SetAsString(std::string_view text) {
  // For non-text fields, empty input means null. A text field keeps the empty string as its value.
  if (text.empty() && def_.type != ftString) return SetValue(Variant());
  SetValue(Variant(std::string(text)));
}

Variant TField::Convert(const Variant& value) const {
  auto invalid = [&](const std::string& what) {
    const std::string shown = VarToStr(value);
    return EDatabaseError("'" + shown + "' is not a valid " + what + " value for field '" +
                          def_.name + "'");
  };
  // Null is accepted unchanged by every field type.
  if (value.IsNull()) return value;
  switch (def_.type) {
    case ftInteger:
      switch (value.type()) {
        case Variant::Type::Integer:
          return value;
        case Variant::Type::Float: {
          const double number = value.AsFloat();
          // The value must be whole, so 2.5 is refused. The 9.2e18 bound keeps it below the int64
          // limit of about 9.223e18, so the cast stays in range.
          if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.2e18) {
            return Variant(static_cast<std::int64_t>(number));
          }
          throw invalid("integer");
        }
        case Variant::Type::Text: {
          std::int64_t number = 0;
          if (ParseInteger(value.AsText(), number)) return Variant(number);
          // Text that holds only blanks becomes null instead of raising an error.
          if (Trim(value.AsText()).empty()) return Variant();
          throw invalid("integer");
        }
        default:
          throw invalid("integer");
      }
    case ftFloat:
      switch (value.type()) {
        case Variant::Type::Integer:
          return Variant(static_cast<double>(value.AsInteger()));
        case Variant::Type::Float:
          return value;
        case Variant::Type::Text: {
          double number = 0;
          if (ParseFloat(value.AsText(), number)) return Variant(number);
          if (Trim(value.AsText()).empty()) return Variant();
          throw invalid("floating point");
        }
        default:
          throw invalid("floating point");
      }
    case ftString: {
      if (value.type() == Variant::Type::Blob) throw invalid("text");
      std::string text = VarToStr(value);
      // A text of at most `size` bytes holds at most `size` characters: counted only beyond.
      const auto size = static_cast<std::size_t>(def_.size);
      // For example, with size 3, "Ёжи" is 6 bytes, which passes the byte test. Its character
      // count is 3, so it is accepted.
      if (def_.size > 0 && text.size() > size && CharacterCount(text) > size) {
        throw EDatabaseError("The value for field '" + def_.name +
                             "' is too long: it holds at most " + std::to_string(def_.size) +
                             " characters");
      }
      return Variant(std::move(text));
    }
    case ftBlob:
      if (value.type() == Variant::Type::Blob) return value;
      if (value.type() == Variant::Type::Text) {
        const std::string& text = value.AsText();
        // The text's bytes are taken unchanged as the binary value.
        const auto* bytes = reinterpret_cast<const std::byte*>(text.data());
        return Variant(engine::Bytes(bytes, bytes + text.size()));
      }
      throw invalid("binary");
    case ftUnknown:
    case ftVariant:
    case ftDateTime:  // the engine reads and checks its own dates
      return value;
  }
  // Reached only for a type value outside those listed in the switch.
  return value;
}
