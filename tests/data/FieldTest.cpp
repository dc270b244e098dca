/*
 * Table-driven checks of three things: how a field definition is derived from a declared column
 * type, how a field converts a value to its type or refuses it, and how VarToStr renders values as
 * text. Each table row is checked on its own, and the input is attached to any failure message.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/DataSet.h"
#include "data/Field.h"

namespace {

struct DeclaredTypeCase {
  const char* declared;
  TFieldType type;
  int size;
};

TEST(FieldDefTest, DeclaredTypesMapByAffinity) {
  // Matching ignores case, and only text types keep a size given in parentheses. So numeric(10,2)
  // still gets size 0, and an empty declaration falls back to ftVariant.
  const DeclaredTypeCase cases[] = {
      {"integer", ftInteger, 0},
      {"INT", ftInteger, 0},
      {"bigint", ftInteger, 0},
      {"text(40)", ftString, 40},
      {"VARCHAR(255)", ftString, 255},
      {"text", ftString, 0},
      {"memo", ftString, 0},
      {"float", ftFloat, 0},
      {"double", ftFloat, 0},
      {"number", ftFloat, 0},
      {"numeric(10,2)", ftFloat, 0},
      {"real", ftFloat, 0},
      {"blob", ftBlob, 0},
      {"datetime", ftDateTime, 0},
      {"date", ftDateTime, 0},
      {"timestamp", ftDateTime, 0},
      {"", ftVariant, 0},
  };
  for (const auto& c : cases) {
    const TFieldDef def = FieldDefFromDeclaredType("f", c.declared);
    EXPECT_EQ(def.type, c.type) << c.declared;
    EXPECT_EQ(def.size, c.size) << c.declared;
  }
}

struct ConvertCase {
  TFieldType type;
  int size;
  Variant input;
  std::optional<Variant> expected;  // nothing: the conversion fails with a clear error
};

TEST(FieldTest, ConvertsValuesToItsTypeOrRefuses) {
  // Integers accept whole doubles and trimmed digits but not fractions or trailing text, and an
  // empty string becomes null. Floats accept a comma as the decimal separator and reject inf. A
  // string size counts characters, so three Cyrillic letters (six UTF-8 bytes) fit in size 3.
  const ConvertCase cases[] = {
      {ftInteger, 0, Variant(42), Variant(42)},
      {ftInteger, 0, Variant(3.0), Variant(3)},
      {ftInteger, 0, Variant(3.5), std::nullopt},
      {ftInteger, 0, Variant(" -12 "), Variant(-12)},
      {ftInteger, 0, Variant("12abc"), std::nullopt},
      {ftInteger, 0, Variant(""), Variant()},
      {ftInteger, 0, Variant(), Variant()},
      {ftFloat, 0, Variant(2), Variant(2.0)},
      {ftFloat, 0, Variant("2.25"), Variant(2.25)},
      {ftFloat, 0, Variant("2,25"), Variant(2.25)},
      {ftFloat, 0, Variant("abc"), std::nullopt},
      {ftFloat, 0, Variant("inf"), std::nullopt},
      {ftString, 3, Variant("абв"), Variant("абв")},
      {ftString, 3, Variant("абвг"), std::nullopt},
      {ftString, 3, Variant("abc"), Variant("abc")},
      {ftString, 3, Variant("abcd"), std::nullopt},
      {ftString, 3, Variant("ab"), Variant("ab")},
      {ftString, 0, Variant(7), Variant("7")},
      {ftString, 0, Variant(1.5), Variant("1.5")},
      {ftVariant, 0, Variant("as is"), Variant("as is")},
  };
  for (const auto& c : cases) {
    TField field(nullptr, 0, {"Price", c.type, c.size});
    SCOPED_TRACE(VarToStr(c.input));
    if (c.expected) {
      EXPECT_EQ(field.Convert(c.input), *c.expected);
    } else {
      try {
        field.Convert(c.input);
        ADD_FAILURE() << "converted";
      } catch (const EDatabaseError& error) {
        // A refusal must name the field in quotes, so the error tells which column rejected the
        // value.
        EXPECT_NE(std::string(error.what()).find("'Price'"), std::string::npos) << error.what();
      }
    }
  }
}

TEST(VariantTest, TextOfValues) {
  EXPECT_EQ(VarToStr(Variant(-15)), "-15");
  // 2^53 + 1 cannot be held by a double, so this prints exactly only if integers never pass
  // through floating point.
  EXPECT_EQ(VarToStr(Variant(std::int64_t{9007199254740993})), "9007199254740993");
  EXPECT_EQ(VarToStr(Variant()), "");
  // Doubles print in their shortest form: 0.1 without rounding noise and 2.0 without a fractional
  // part.
  EXPECT_EQ(VarToStr(Variant(0.1)), "0.1");
  EXPECT_EQ(VarToStr(Variant(2.0)), "2");
  EXPECT_EQ(VarToStr(Variant("текст")), "текст");
}

}  // namespace
