// The dialect's column types without an engine: their names and sizes, the words that explain a
// value that does not fit, and the names of the checks that enforce them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/dialect/JetTypes.h"

namespace {

using engine::JetColumnType;
using engine::JetHolds;
using engine::Value;

TEST(JetTypes, AWrittenTypeIsReadWithItsSizeOrTheDefault) {
  const struct {
    const char* written;
    std::optional<JetColumnType> type;
  } cases[] = {
      {"integer", JetColumnType{JetHolds::Int32}},
      {"BYTE", JetColumnType{JetHolds::Byte}},
      {"text", JetColumnType{JetHolds::Text, 255}},
      {"VarChar(40)", JetColumnType{JetHolds::Text, 40}},
      {"money", engine::kJetCurrency},
      {"decimal", JetColumnType{JetHolds::Decimal, 18, 0}},
      {"decimal(10)", JetColumnType{JetHolds::Decimal, 10, 0}},
      {"numeric(28,28)", JetColumnType{JetHolds::Decimal, 28, 28}},
      {"datetime", JetColumnType{JetHolds::DateTime}},
      {"bit", JetColumnType{JetHolds::Bit}},
      {"uniqueidentifier", JetColumnType{JetHolds::Guid}},
      {"oleobject", JetColumnType{JetHolds::LongBinary}},
      {"text(256)", std::nullopt},
      {"text(0)", std::nullopt},
      {"text(4", std::nullopt},
      {"integer(4)", std::nullopt},
      {"decimal(29)", std::nullopt},
      {"decimal(4,5)", std::nullopt},
      {"decimal(4,2)x", std::nullopt},
      {"hyperlink", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::ParseJetType(c.written), c.type) << c.written;
  }
}

TEST(JetTypes, EachTypeSaysWhatItHolds) {
  const struct {
    JetColumnType type;
    const char* holds;
  } cases[] = {
      {{JetHolds::Counter}, "whole numbers from -2147483648 to 2147483647"},
      {{JetHolds::Text, 40}, "text of at most 40 characters"},
      {engine::kJetCurrency,
       "exact numbers with at most 15 digits before the decimal point and 4 after it"},
      {{JetHolds::Decimal, 10, 2},
       "exact numbers with at most 8 digits before the decimal point and 2 after it"},
      {{JetHolds::Decimal, 5, 0}, "exact whole numbers of at most 5 digits"},
      {{JetHolds::Decimal, 3, 3},
       "exact numbers below 1 with at most 3 digits after the decimal point"},
      {{JetHolds::DateTime},
       "dates and times from 0100-01-01 00:00:00 to 9999-12-31 23:59:59, written YYYY-MM-DD "
       "HH:MM:SS"},
      {{JetHolds::Bit}, "1 for yes and 0 for no"},
      {{JetHolds::Guid},
       "GUIDs, written as 8, 4, 4, 4 and 12 hexadecimal digits joined by hyphens"},
      {{JetHolds::LongBinary}, "binary data"},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::JetHoldsDescription(c.type), c.holds);
}

TEST(JetTypes, AValueIsShownAsAMessageNeedsIt) {
  EXPECT_EQ(engine::ShownValue(Value()), "null");
  EXPECT_EQ(engine::ShownValue(Value(std::int64_t{-7})), "-7");
  EXPECT_EQ(engine::ShownValue(Value(0.1)), "0.1");
  EXPECT_EQ(engine::ShownValue(Value("it's")), "'it's'");
  EXPECT_EQ(engine::ShownValue(Value(std::string("a\0b", 3))), "'a\\0b' (3 characters)");
  std::string long_text;
  for (int i = 0; i < 41; ++i) long_text += "ж";
  std::string shown_text;
  for (int i = 0; i < 40; ++i) shown_text += "ж";
  EXPECT_EQ(engine::ShownValue(Value(long_text)), "'" + shown_text + "...' (41 characters)");
  EXPECT_EQ(engine::ShownValue(Value(engine::Bytes(3))), "of 3 bytes");
}

TEST(JetTypes, ACheckNameCarriesAllThatExplainsItsFailure) {
  const std::string name = engine::JetCheckName("Order \"Details\"", "a.b", "decimal(10,2)");
  EXPECT_EQ(name, "\"Order \"\"Details\"\"\".\"a.b\" decimal(10,2)");
  const std::optional<engine::JetCheck> check = engine::ParseJetCheckName(name);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->table, "Order \"Details\"");
  EXPECT_EQ(check->column, "a.b");
  EXPECT_EQ(check->written_type, "decimal(10,2)");
  EXPECT_EQ(check->type, (JetColumnType{JetHolds::Decimal, 10, 2}));
  EXPECT_EQ(engine::ExplainJetCheck(*check, "'1.234'"),
            "The value '1.234' for column \"a.b\" of table \"Order \"Details\"\" does not fit its "
            "type decimal(10,2): it holds exact numbers with at most 8 digits before the decimal "
            "point and 2 after it.");
  for (const char* other : {"price_positive", "\"T\".\"c\" hyperlink", "\"T\".\"c\" text(4",
                            "\"T\".c text", "\"T\".\"c\"", "\"T\"\"c\" byte", "\"T\".\"c\"byte"}) {
    EXPECT_EQ(engine::ParseJetCheckName(other), std::nullopt) << other;
  }
}

}  // namespace
