/*
 * Decodes the byte forms in which Access stores Currency, Decimal, calculated Decimal, Single,
 * Date/Time, Replication ID and Jet 4 text into the texts and numbers the import writes. The
 * Decimal path is shared: CalculatedDecimalText rearranges a 16-byte DECIMAL into the 17-byte
 * stored layout and hands it to DecimalText, and DigitsOf and Rescaled work on such exact decimal
 * text. Utf16Text first undoes the compression into UTF-16 code units, then encodes them through
 * AppendUtf8. DateTimeText turns its day count into a calendar date through CivilFromDays. The
 * functions keep no state between calls.
 */
#include "import/AccessValues.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace import {
namespace {

// Picks 1 to 4 UTF-8 bytes by the code point's size: 0xE9 is below 0x800, so it becomes 0xC3 0xA9
// (0xC0|0x03, then 0x80|0x29). Utf16Text passes at most 0x10FFFF, the largest value a surrogate
// pair forms.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian), after Howard Hinnant's
// days_from_civil inverse.
void CivilFromDays(std::int64_t z, std::int64_t* year, int* month, int* day) {
  z += 719468;
  // Divides rounding down rather than toward zero, so a negative z still gives the era it falls in
  // and doe stays non-negative.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March (0) to February (11); the month and year below map 10 and 11 back
  // to January and February of the following year.
  const std::int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2 ? 1 : 0);
}

}  // namespace

// Splits the magnitude into whole units and four zero-padded places: -12345600 gives "-1234.5600",
// and 5 gives "0.0005".
std::string CurrencyText(std::int64_t ten_thousandths) {
  const bool negative = ten_thousandths < 0;
  // Through unsigned arithmetic, so that the most negative value has a magnitude too.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(ten_thousandths)
                                           : static_cast<std::uint64_t>(ten_thousandths);
  // The longest result is a sign, 15 whole digits, the point and four places, well within 32
  // bytes.
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%04llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 10000),
                static_cast<unsigned long long>(magnitude % 10000));
  return text;
}

std::optional<std::string> DecimalText(std::span<const unsigned char> bytes, int scale) {
  if (bytes.size() != 17 || scale < 0 || scale > 28) return std::nullopt;
  // Most significant word first.
  std::array<std::uint32_t, 4> words{};
  for (int w = 0; w < 4; ++w) {
    // Word w starts after the sign byte, at offset 1 + 4w, and is read little-endian.
    const unsigned char* b = bytes.data() + 1 + 4 * w;
    words[static_cast<std::size_t>(w)] = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                         std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  }
  std::string digits;  // least significant first
  auto is_zero = [&] { return words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0; };
  // Each pass divides the whole 128-bit number by 10 from the most significant word down, carrying
  // each remainder into the next word's high bits; the last remainder is the next digit. A zero
  // magnitude runs no pass and leaves digits empty.
  while (!is_zero()) {
    std::uint64_t remainder = 0;
    for (std::uint32_t& word : words) {
      const std::uint64_t part = remainder << 32 | word;
      word = static_cast<std::uint32_t>(part / 10);
      remainder = part % 10;
    }
    digits += static_cast<char>('0' + remainder);
  }
  while (static_cast<int>(digits.size()) <= scale) digits += '0';
  // The padding above makes digits at least scale + 1 long, so a whole digit always precedes the
  // point: magnitude 5 at scale 2 pads to "500" (least significant first) and is written "0.05".
  std::string text;
  // A sign bit on an all-zero magnitude adds no minus, so negative zero prints as "0" or "0.00".
  const bool negative =
      (bytes[0] & 0x80) != 0 && digits.find_first_not_of('0') != std::string::npos;
  if (negative) text += '-';
  for (std::size_t i = digits.size(); i-- > 0;) {
    text += digits[i];
    // As i counts down, the point follows digit index scale, which leaves exactly scale digits
    // after it; scale 0 gets no point.
    if (i == static_cast<std::size_t>(scale) && scale > 0) text += '.';
  }
  return text;
}

std::optional<std::string> CalculatedDecimalText(std::span<const unsigned char> bytes) {
  if (bytes.size() != 16 || bytes[2] > 28) return std::nullopt;
  // Into the layout of a stored Decimal: sign, then four words most significant first.
  std::array<unsigned char, 17> stored{};
  // Only bit 7 of the sign byte is kept, the bit DecimalText tests.
  stored[0] = bytes[3] & 0x80;
  // The high 32 bits (bytes 4 to 7) become the second stored word; the low 64 bits split into
  // their high half (bytes 12 to 15) as the third and their low half (bytes 8 to 11) as the last.
  // The first word stays zero.
  std::copy(bytes.begin() + 4, bytes.begin() + 8, stored.begin() + 5);
  std::copy(bytes.begin() + 12, bytes.begin() + 16, stored.begin() + 9);
  std::copy(bytes.begin() + 8, bytes.begin() + 12, stored.begin() + 13);
  // bytes[2] is the scale, already checked to be at most 28.
  return DecimalText(stored, bytes[2]);
}

DecimalTextDigits DigitsOf(const std::string& text) {
  // Skips leading '-' and '0' together. Without a point every remaining character counts as whole,
  // so "1200" gives 4.
  const std::size_t start = text.find_first_not_of("-0");
  const std::size_t point = text.find('.');
  DecimalTextDigits digits;
  if (point == std::string::npos) {
    digits.whole = start == std::string::npos ? 0 : static_cast<int>(text.size() - start);
    return digits;
  }
  // When the first kept character is the point itself ("-0.5"), there are no whole digits.
  digits.whole = start == std::string::npos || start >= point ? 0 : static_cast<int>(point - start);
  // If the last non-zero character is the point or lies before it, there is no fractional digit:
  // "12.00" gives fraction 0.
  const std::size_t last = text.find_last_not_of('0');
  digits.fraction = last > point ? static_cast<int>(last - point) : 0;
  return digits;
}

std::string Rescaled(const std::string& text, int scale) {
  const bool negative = !text.empty() && text[0] == '-';
  std::string whole = text.substr(negative ? 1 : 0);
  std::string fraction;
  if (const std::size_t point = whole.find('.'); point != std::string::npos) {
    fraction = whole.substr(point + 1);
    whole.resize(point);
  }
  // Text such as ".5" gets a whole digit, so the carry below always has one to work on.
  if (whole.empty()) whole.push_back('0');
  const auto places = static_cast<std::size_t>(scale);
  if (fraction.size() <= places) {
    fraction.append(places - fraction.size(), '0');
  } else {
    // Rounds on the first dropped digit alone; the sign is handled apart, which makes it half away
    // from zero. "1.2349" to 2 places looks at '4' and keeps "1.23".
    const bool up = fraction[places] >= '5';
    fraction.resize(places);
    if (up) {
      // Carry through the kept digits, the fraction's and then the whole part's.
      std::string digits = whole + fraction;
      std::size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits.insert(digits.begin(), '1');
      } else {
        ++digits[i - 1];
      }
      whole = digits.substr(0, digits.size() - places);
      fraction = digits.substr(digits.size() - places);
    }
  }
  // A value that rounds to zero drops its minus: "-0.004" to 2 places gives "0.00".
  const bool zero = whole.find_first_not_of('0') == std::string::npos &&
                    fraction.find_first_not_of('0') == std::string::npos;
  // Scale 0 writes no point: "2.5" gives "3".
  return (negative && !zero ? "-" : "") + whole + (places > 0 ? "." + fraction : "");
}

double SingleValue(float value) {
  // NaN and the infinities pass through unchanged as doubles.
  if (!std::isfinite(value)) return static_cast<double>(value);
  // One byte is held back from to_chars, so the terminator always fits.
  char text[64];
  // Scientific, so that the digits are the fewest (a plain form writes a large float's exact
  // integer: 8540981760 where 8.540982e9 reads back to the same float).
  const auto written =
      std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific);
  *written.ptr = '\0';
  // strtod reads the short text at double precision, so the result is the double nearest that
  // decimal, not the float widened.
  return std::strtod(text, nullptr);
}

std::optional<std::string> DateTimeText(double days) {
  // 100-01-01 and 9999-12-31 23:59:59 as Access counts them.
  if (!std::isfinite(days) || days < -657434.0 || days >= 2958466.0) return std::nullopt;
  // Truncating toward zero makes the fraction's magnitude the time for negative days too: -1.25
  // gives whole -1 and 6 hours, 1899-12-29 06:00:00.
  std::int64_t whole = static_cast<std::int64_t>(days);  // toward zero
  std::int64_t seconds = std::llround(std::fabs(days - static_cast<double>(whole)) * 86400.0);
  // A fraction that rounds up to a full day moves on to the next day at 00:00:00: 0.9999999 days
  // is 86399.99 s, which rounds to 86400.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++whole;
  }
  std::int64_t year = 0;
  int month = 0;
  int day = 0;
  // 25569 days separate 1899-12-30 from 1970-01-01, the day CivilFromDays counts from.
  CivilFromDays(whole - 25569, &year, &month, &day);
  // A time that rounds up to the next day can carry 9999-12-31 into the year 10000, which this
  // refuses.
  if (year < 100 || year > 9999) return std::nullopt;
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(year),
                month, day, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return text;
}

std::string GuidText(std::span<const unsigned char, 16> b) {
  char text[40];
  // Bytes 8 to 15 print in stored order, in upper-case hexadecimal.
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2],
                b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

std::string Utf16Text(std::span<const unsigned char> bytes) {
  // First into code units, undoing the compression.
  std::u16string units;
  // Compressed text begins in one-byte mode. Any other text is plain UTF-16LE, and its odd final
  // byte is dropped.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    bool compressed = true;
    for (std::size_t i = 2; i < bytes.size();) {
      // A 00 byte only switches modes and yields no character.
      if (bytes[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        units += static_cast<char16_t>(bytes[i]);
        ++i;
      } else if (i + 1 < bytes.size()) {
        units += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        i += 2;
      } else {
        break;  // half a character at the end
      }
    }
  } else {
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      units += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    }
  }
  std::string out;
  // Reserves one byte per unit, the least the UTF-8 can take.
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t unit = units[i];
    // A high surrogate followed by a low one combines into one code point above 0xFFFF: D83D DE00
    // gives 0x1F600.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace import
