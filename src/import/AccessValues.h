#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The stored forms of Access values, decoded into the texts the import writes. Each takes the
// value's bytes as the row stores them (little-endian) and never reads past them.
namespace import {

// Currency: a 64-bit count of ten-thousandths, as exact decimal text with four places:
// "-1234.5600".
std::string CurrencyText(std::int64_t ten_thousandths);

// Decimal: a sign byte (bit 7 set for negative), then a 128-bit magnitude stored as
// four 32-bit words, most significant word first, each little-endian; `scale` digits after the
// point. Nothing when `bytes` is not 17 bytes long or the scale is beyond 28.
std::optional<std::string> DecimalText(std::span<const unsigned char> bytes, int scale);

// A calculated column's Decimal result: the 16 bytes of a Windows DECIMAL, two reserved bytes,
// the scale, the sign (bit 7 set for negative), then the 96-bit magnitude as its high 32 bits and
// its low 64 bits, each little-endian. The text keeps the value's own scale. Nothing when `bytes`
// is not 16 bytes long or the scale is beyond 28.
std::optional<std::string> CalculatedDecimalText(std::span<const unsigned char> bytes);

// The digits of exact decimal text ("-0012.3400"): before the point, leading zeros left out,
// and after it, trailing zeros left out ({2, 2} here).
struct DecimalTextDigits {
  int whole = 0;
  int fraction = 0;
};
DecimalTextDigits DigitsOf(const std::string& text);

// Exact decimal text written with `scale` digits after the point: zeros added, or the digits
// beyond rounded half away from zero ("2.345" to 2 places: "2.35").
std::string Rescaled(const std::string& text, int scale);

// A Single as the double that stands for the shortest decimal text reading back to the same
// float: 0.05f gives 0.05, not 0.0500000007450581.
double SingleValue(float value);

// Date/Time: days since 1899-12-30, the fraction the time of day (for days before, the whole
// part counts back and the fraction still runs forward), rounded to the second, as
// "YYYY-MM-DD HH:MM:SS". Nothing outside the years 100 to 9999, which Access cannot hold.
std::optional<std::string> DateTimeText(double days);

// Replication ID: 16 bytes, the first three groups little-endian, as
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
std::string GuidText(std::span<const unsigned char, 16> bytes);

// Jet 4 text: UTF-16LE, or when it starts with FF FE, "compressed": runs of one byte per
// character (the low byte, high byte zero) and runs of two, each 00 byte switching between them.
// Returns UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16Text(std::span<const unsigned char> bytes);

}  // namespace import
