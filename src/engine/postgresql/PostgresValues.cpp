/*
 * Converts values between the engine's Value and the server's wire forms, keyed by the built-in
 * type identifiers. Rows that arrive in text go through ReadInteger, ReadFloat and DecodeBytea;
 * rows that arrive in binary go through ReadBinaryInteger, ReadBinaryFloat and BinaryNumberText,
 * which fall back to the text readers for types whose binary bytes are their text. In the other
 * direction, CheckBindable refuses a value before EncodeParameters lays the bound values out as
 * the pointer, length and format arrays that PQsendQueryPrepared takes. TypeName and ValueTypeOf
 * describe a result column's type by name and by Value kind.
 */
#include "engine/postgresql/PostgresValues.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/Exception.h"
#include "engine/dialect/JetTypes.h"
#include "engine/dialect/StatementText.h"
#include "engine/postgresql/LibpqHandles.h"

namespace engine::postgresql {

using namespace type_id;

namespace {

// A type modifier holds the declared size plus the four bytes of a varlena header.
constexpr int kVarHeader = 4;

// Gives -1 for a character that is not a hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// `modifier` is the column's type modifier, -1 when the type was declared without a size.
std::string TypeName(Oid type, int modifier) {
  const auto sized = [&](const char* name) {
    // For example, a varchar modifier of 44 gives "character varying(40)".
    return modifier >= kVarHeader
               ? std::string(name) + "(" + std::to_string(modifier - kVarHeader) + ")"
               : std::string(name);
  };
  switch (type) {
    case kBool:
      return "boolean";
    case kBytea:
      return "bytea";
    case kInt8:
      return "bigint";
    case kInt2:
      return "smallint";
    case kInt4:
      return "integer";
    case kText:
      return "text";
    case kFloat4:
      return "real";
    case kFloat8:
      return "double precision";
    case kVarchar:
      return sized("character varying");
    case kBpchar:
      return sized("character");
    case kNumeric:
      // Precision sits in the high 16 bits and scale in the low 16 bits after the header is taken
      // off. For example, numeric(19,4) has modifier ((19 << 16) | 4) + 4 = 1245192.
      if (modifier < kVarHeader) return "numeric";
      return "numeric(" + std::to_string(((modifier - kVarHeader) >> 16) & 0xffff) + "," +
             std::to_string((modifier - kVarHeader) & 0xffff) + ")";
    case kDate:
      return "date";
    case kTimestamp:
      // A timestamp's modifier is its fractional-second precision itself, with no header to take
      // off.
      return modifier >= 0 ? "timestamp(" + std::to_string(modifier) + ") without time zone"
                           : "timestamp without time zone";
    case kTimestampTz:
      return modifier >= 0 ? "timestamp(" + std::to_string(modifier) + ") with time zone"
                           : "timestamp with time zone";
    case kUuid:
      return "uuid";
    default:
      return "";
  }
}

// Booleans count as Integer, so they read as 1 or 0.
Value::Type ValueTypeOf(Oid type) {
  switch (type) {
    case kBool:
    case kInt8:
    case kInt2:
    case kInt4:
    case kOid:
      return Value::Type::Integer;
    case kFloat4:
    case kFloat8:
      return Value::Type::Float;
    case kBytea:
      return Value::Type::Blob;
    default:
      return Value::Type::Text;
  }
}

std::int64_t ReadInteger(std::string_view text, Oid type) {
  // The server writes a boolean as "t" or "f" in text; anything other than "t" reads as 0.
  if (type == kBool) return text == "t" ? 1 : 0;
  std::int64_t value = 0;
  // from_chars stops at the first character that is not a digit and reports no error, so "12.7"
  // reads as 12. Only text without a leading integer, or one out of range, reaches ReadFloat, with
  // the result truncated toward zero.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
    return static_cast<std::int64_t>(ReadFloat(text));
  }
  return value;
}

double ReadFloat(std::string_view text) {
  // These are the server's spellings of the special values, which strtod would not read in this
  // form.
  if (text == "NaN") return std::nan("");
  if (text == "Infinity") return HUGE_VAL;
  if (text == "-Infinity") return -HUGE_VAL;
  // strtod needs a terminated string, and a string_view does not guarantee one, hence the copy.
  return std::strtod(std::string(text).c_str(), nullptr);
}

void DecodeBytea(std::string_view text, Bytes& out) {
  out.clear();
  if (text.size() >= 2 && text[0] == '\\' && text[1] == 'x') {
    out.reserve((text.size() - 2) / 2);
    // Two hex digits make each byte, for example "\x0aff" gives 0x0a, 0xff. A trailing single
    // digit is skipped by the i + 1 bound.
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      out.push_back(static_cast<std::byte>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
    }
    return;
  }
  std::size_t length = 0;
  const LibpqMemory<unsigned char> bytes(
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(std::string(text).c_str()), &length));
  // If unescaping fails, `out` is left empty.
  if (!bytes) return;
  const auto* first = reinterpret_cast<const std::byte*>(bytes.get());
  out.assign(first, first + length);
}

std::string FloatText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[32];
  // to_chars without a format writes the shortest digits that read back to the same double, so a
  // bound float reaches the server unchanged.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

namespace {

// The bytes as one big-endian unsigned integer, as the server sends numbers in binary.
std::uint64_t BigEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  // For example, bytes 0x01 0x02 give 258.
  for (const char byte : bytes) value = (value << 8) | static_cast<std::uint8_t>(byte);
  return value;
}

}  // namespace

bool ReadableInBinary(Oid type) {
  switch (type) {
    case kBool:
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
    case kFloat4:
    case kFloat8:
    case kBytea:
    case kText:
    case kVarchar:
    case kBpchar:
      return true;
    default:
      return false;
  }
}

std::int64_t ReadBinaryInteger(std::string_view bytes, Oid type) {
  switch (type) {
    case kBool:
      return bytes.size() == 1 && bytes[0] != 0 ? 1 : 0;
    case kInt2:
      // The cast to a signed width restores the sign, so 0xFFFF reads as -1.
      return static_cast<std::int16_t>(BigEndian(bytes.substr(0, 2)));
    case kInt4:
      return static_cast<std::int32_t>(BigEndian(bytes.substr(0, 4)));
    case kOid:
      return static_cast<std::uint32_t>(BigEndian(bytes.substr(0, 4)));
    case kInt8:
      return static_cast<std::int64_t>(BigEndian(bytes.substr(0, 8)));
    case kFloat4:
    case kFloat8:
      return static_cast<std::int64_t>(ReadBinaryFloat(bytes, type));
    default:
      // For text, varchar and bpchar, the binary form is the same bytes as the text form.
      return ReadInteger(bytes, type);
  }
}

double ReadBinaryFloat(std::string_view bytes, Oid type) {
  switch (type) {
    case kFloat4: {
      const auto bits = static_cast<std::uint32_t>(BigEndian(bytes.substr(0, 4)));
      float value;
      // memcpy reinterprets the IEEE bits without breaking aliasing rules.
      std::memcpy(&value, &bits, sizeof value);
      // The double the real's text form reads as (0.1, not 0.10000000149011612), as when the
      // row arrives in text.
      char text[32];
      const char* end = std::to_chars(text, text + sizeof text, value).ptr;
      // The float's shortest text, read as a double, gives that value. It is assigned first so
      // that widened still holds a value if parsing fails.
      double widened = value;
      std::from_chars(text, end, widened);
      return widened;
    }
    case kFloat8: {
      const std::uint64_t bits = BigEndian(bytes.substr(0, 8));
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case kBool:
    case kInt2:
    case kInt4:
    case kOid:
    case kInt8:
      return static_cast<double>(ReadBinaryInteger(bytes, type));
    default:
      return ReadFloat(bytes);
  }
}

namespace {

// The server's text form of a double, or of a real: the shortest digits that read back as the
// same number, written out in full for exponents from -4 up to 15 (6 for a real), otherwise as
// 1.5e+300.
std::string ServerFloatText(double value, bool real) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[40];
  // Scientific format with no precision gives the shortest round-trip digits as d.ddde±XX. A real
  // is narrowed first, so its shortest digits are those of a float.
  const char* end =
      real
          ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value),
                          std::chars_format::scientific)
                .ptr
          : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = scientific.find('e');
  int exponent = 0;
  // from_chars accepts no leading '+', so the position of the exponent's digits skips it.
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1), end, exponent);
  if (exponent < -4 || exponent >= (real ? 6 : 15)) return std::string(scientific);
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  // For example, 1234.5 is "1.2345e+03": exponent 3 and digits "12345" make whole = 4 and
  // "1234.5". The value 0.001 is "1e-03", which becomes "0." plus two zeros plus "1".
  std::string text = scientific[0] == '-' ? "-" : "";
  if (exponent < 0) {
    text.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    return text;
  }
  const auto whole = static_cast<std::size_t>(exponent) + 1;  // digits before the point
  if (digits.size() <= whole) {
    // When the point falls past the last digit, zeros are padded on, so "1e+02" becomes "100".
    text.append(digits).append(whole - digits.size(), '0');
  } else {
    text.append(digits, 0, whole).append(".").append(digits, whole);
  }
  return text;
}

}  // namespace

std::string BinaryNumberText(std::string_view bytes, Oid type) {
  switch (type) {
    case kBool:
      // This matches the server's text form of a boolean, which ReadInteger reads back.
      return ReadBinaryInteger(bytes, type) != 0 ? "t" : "f";
    case kFloat4:
    case kFloat8:
      return ServerFloatText(ReadBinaryFloat(bytes, type), type == kFloat4);
    default:
      return std::to_string(ReadBinaryInteger(bytes, type));
  }
}

void EncodeParameters(std::span<const Value> bound, EncodedParameters& encoded) {
  // resize keeps existing strings and their capacity; the pointer, length and format arrays are
  // reset for every run.
  encoded.texts.resize(bound.size());
  encoded.values.assign(bound.size(), nullptr);
  encoded.lengths.assign(bound.size(), 0);
  encoded.formats.assign(bound.size(), 0);
  for (std::size_t i = 0; i < bound.size(); ++i) {
    const Value& value = bound[i];
    std::string& text = encoded.texts[i];
    switch (value.type()) {
      case Value::Type::Null:
        // A null pointer left in values is how libpq sends SQL NULL.
        continue;
      case Value::Type::Integer:
        text = std::to_string(value.AsInteger());
        break;
      case Value::Type::Float:
        text = FloatText(value.AsFloat());
        break;
      case Value::Type::Text:
        // Sent as the C string it is (CheckBindable refused a zero character in it).
        encoded.values[i] = value.AsText().c_str();
        encoded.lengths[i] = static_cast<int>(value.AsText().size());
        continue;
      case Value::Type::Blob: {
        const Bytes& blob = value.AsBlob();
        // An empty blob still gets a non-null pointer, because a null pointer would send NULL
        // instead of zero bytes.
        encoded.values[i] = blob.empty() ? "" : reinterpret_cast<const char*>(blob.data());
        encoded.lengths[i] = static_cast<int>(blob.size());
        encoded.formats[i] = 1;  // binary: the bytes as they are
        continue;
      }
    }
    // Only Integer and Float reach this point; they point at their text, which was encoded into
    // `texts`.
    encoded.values[i] = text.c_str();
    encoded.lengths[i] = static_cast<int>(text.size());
  }
}

void CheckBindable(const Value& value, Oid parameter_type, const std::string& target,
                   std::string_view shown) {
  // Binary data is sent in binary format, so it can only be bound to a bytea parameter.
  if (value.type() == Value::Type::Blob && parameter_type != kBytea) {
    throw EngineError(EngineError::Kind::Constraint, "A binary value cannot be stored as " +
                                                         target + ", which holds no binary data." +
                                                         InStatement(shown));
  }
  // Text travels as a C string and the server's text holds no zero character: a value with one
  // would arrive cut short, so it is refused whole.
  if (value.type() == Value::Type::Text && value.AsText().find('\0') != std::string::npos) {
    throw EngineError(EngineError::Kind::Constraint,
                      "The value " + ShownValue(value) + " for " + target +
                          " holds a zero character, which text on the server cannot hold; "
                          "nothing was written." +
                          InStatement(shown));
  }
}

}  // namespace engine::postgresql
