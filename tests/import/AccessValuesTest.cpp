// The stored forms of Access values, decoded exactly: currency never through a float, dates on
// both sides of 1899-12-30, the compressed form of Jet 4 text.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

#include "import/AccessValues.h"

namespace {

using import::CurrencyText;
using import::DateTimeText;
using import::DecimalText;

TEST(AccessValues, CurrencyIsExactWithFourPlaces) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0.0000"},
      {184000, "18.4000"},
      {-5, "-0.0005"},
      {123456789012345678, "12345678901234.5678"},  // beyond what a double holds exactly
      {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
      {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
  };
  for (const auto& [stored, text] : cases) EXPECT_EQ(CurrencyText(stored), text);
}

TEST(AccessValues, DecimalKeepsItsScale) {
  std::array<unsigned char, 17> bytes{};
  // 12345 with scale 2, in the lowest word (the last one stored).
  bytes[13] = 12345 & 0xFF;
  bytes[14] = 12345 >> 8;
  EXPECT_EQ(DecimalText(bytes, 2), "123.45");
  EXPECT_EQ(DecimalText(bytes, 6), "0.012345");
  bytes[0] = 0x80;
  EXPECT_EQ(DecimalText(bytes, 0), "-12345");
  // 2^32 lives in the third stored word.
  std::array<unsigned char, 17> big{};
  big[9] = 1;
  EXPECT_EQ(DecimalText(big, 0), "4294967296");
  EXPECT_EQ(DecimalText(std::span<const unsigned char>(big.data(), 16), 0), std::nullopt);
  EXPECT_EQ(DecimalText(std::array<unsigned char, 17>{}, 3), "0.000");
}

TEST(AccessValues, DatesAndTimes) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "1899-12-30 00:00:00"},
      {1.5, "1899-12-31 12:00:00"},
      {-1.25, "1899-12-29 06:00:00"},  // before the epoch the time still runs forward
      {36526.99998, "2000-01-01 23:59:58"},
      {36526.999999, "2000-01-02 00:00:00"},  // rounds up into the next day
      {2958465.99998, "9999-12-31 23:59:58"},
      {-657434.0, "0100-01-01 00:00:00"},
  };
  for (const auto& [days, text] : cases) EXPECT_EQ(DateTimeText(days), text) << days;
  EXPECT_EQ(DateTimeText(3e6), std::nullopt);
  EXPECT_EQ(DateTimeText(-7e5), std::nullopt);
  EXPECT_EQ(DateTimeText(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

TEST(AccessValues, Jet4TextPlainAndCompressed) {
  const unsigned char plain[] = {'U', 0, 'm', 0, 0xE4, 0, 't', 0, 0x16, 0x04};  // "Umät" + Ж
  EXPECT_EQ(import::Utf16Text(plain), "Um\xC3\xA4t\xD0\x96");
  // Compressed: "Ab" one byte each, then 00 switches to two bytes for Ж, then 00 back.
  const unsigned char compressed[] = {0xFF, 0xFE, 'A', 'b', 0, 0x16, 0x04, 0, 'c'};
  EXPECT_EQ(import::Utf16Text(compressed),
            "Ab\xD0\x96"
            "c");
  const unsigned char surrogates[] = {0x3D, 0xD8, 0x00, 0xDE, 0x3D, 0xD8};  // 😀 + lone half
  EXPECT_EQ(import::Utf16Text(surrogates), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
  EXPECT_EQ(import::Utf16Text({}), "");
}

TEST(AccessValues, ReplicationId) {
  const std::array<unsigned char, 16> bytes = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                               0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(import::GuidText(bytes), "12345678-9ABC-DEF0-0123-456789ABCDEF");
}

}  // namespace
