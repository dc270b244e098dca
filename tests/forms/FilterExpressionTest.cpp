// The reading of a filter field's text, without widgets: what each text asks for, and what is
// said of one that does not read.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "forms/FilterExpression.h"

namespace forms {

// For the messages of failed expectations.
void PrintTo(const FilterExpression& expression, std::ostream* out) {
  *out << "kind " << static_cast<int>(expression.kind) << " text '" << expression.text.toStdString()
       << "' comparison " << static_cast<int>(expression.comparison) << " number "
       << expression.number << " low " << expression.low << " high " << expression.high
       << " problem '" << expression.problem.toStdString() << "'";
}

}  // namespace forms

namespace {

using forms::FilterExpression;
using forms::ReadFilterExpression;
using Kind = FilterExpression::Kind;
using Comparison = FilterExpression::Comparison;

// Open ends of a range are expected as infinities, so "10.." must read as Range(10, kInfinity) and
// "..20" as Range(-kInfinity, 20).
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Only kind and text are set; every other field keeps what a default-constructed FilterExpression
// holds, and the expectation carries those defaults too.
FilterExpression Search(const char* text) {
  FilterExpression expression;
  expression.kind = Kind::kText;
  expression.text = QString::fromUtf8(text);
  return expression;
}

// Expected value for a sign followed by a number; text, ends and problem stay at their defaults.
FilterExpression Compare(Comparison comparison, double number) {
  FilterExpression expression;
  expression.kind = Kind::kCompare;
  expression.comparison = comparison;
  expression.number = number;
  return expression;
}

// Expected value for a range. The reader puts the smaller end in low, so the case for "20..10"
// still builds Range(10, 20).
FilterExpression Range(double low, double high) {
  FilterExpression expression;
  expression.kind = Kind::kRange;
  expression.low = low;
  expression.high = high;
  return expression;
}

// Expected value for text that does not read; the problem string must match the reader's wording
// exactly.
FilterExpression Unreadable(const char* problem) {
  FilterExpression expression;
  expression.kind = Kind::kUnreadable;
  expression.problem = QString::fromUtf8(problem);
  return expression;
}

// Every case is read as for a number column. Empty or blank text expects a default
// FilterExpression, which means no filter at all.
TEST(FilterExpressionTest, ANumberColumnReadsComparisonsRangesAndSearches) {
  struct Case {
    const char* text;
    FilterExpression expected;
  };
  // Worked reads from the table: "<=3,5" takes the comma as a decimal point and gives 3.5.
  // ">1,000.5" has both a comma and a point, so it does not read. "1e3" alone is a search, but
  // "=1e3" compares with 1000.
  const std::vector<Case> cases = {
      {"", {}},
      {"   ", {}},
      // Not a comparison: the text the cell shows is searched, spaces and all.
      {"41", Search("41")},
      {"3,5", Search("3,5")},
      {" 4 ", Search(" 4 ")},
      {"abc", Search("abc")},
      {"1e3", Search("1e3")},
      // Comparisons, each sign once, with and without spaces.
      {"=5", Compare(Comparison::kEqual, 5)},
      {"<>5", Compare(Comparison::kNotEqual, 5)},
      {"!=5", Compare(Comparison::kNotEqual, 5)},
      {">10", Compare(Comparison::kGreater, 10)},
      {">=10", Compare(Comparison::kGreaterOrEqual, 10)},
      {"<3.5", Compare(Comparison::kLess, 3.5)},
      {"<=3.5", Compare(Comparison::kLessOrEqual, 3.5)},
      {"  >  -2 ", Compare(Comparison::kGreater, -2)},
      {">.5", Compare(Comparison::kGreater, 0.5)},
      {"=1e3", Compare(Comparison::kEqual, 1000)},
      // A decimal comma, where the number has no point.
      {"<=3,5", Compare(Comparison::kLessOrEqual, 3.5)},
      {"=-0,25", Compare(Comparison::kEqual, -0.25)},
      // Ranges: both ends included, an open end unbounded, the ends in either order.
      {"10..20", Range(10, 20)},
      {"10 .. 20", Range(10, 20)},
      {"20..10", Range(10, 20)},
      {"10..", Range(10, kInfinity)},
      {"..20", Range(-kInfinity, 20)},
      {"-5..-1", Range(-5, -1)},
      {"1,5..2,5", Range(1.5, 2.5)},
      {"5..5", Range(5, 5)},
      // Comparisons that do not read.
      {">abc", Unreadable("\"abc\" is not a number")},
      {">>5", Unreadable("\">5\" is not a number")},
      {"=>5", Unreadable("\">5\" is not a number")},
      {"=", Unreadable("\"=\" needs a number after it")},
      {"<>", Unreadable("\"<>\" needs a number after it")},
      {">= ", Unreadable("\">=\" needs a number after it")},
      {"!5", Unreadable("\"!\" alone is not a comparison; \"!=\" is")},
      {">1,000.5", Unreadable("\"1,000.5\" is not a number")},
      {">1,2,3", Unreadable("\"1,2,3\" is not a number")},
      {">inf", Unreadable("\"inf\" is not a number")},
      {">nan", Unreadable("\"nan\" is not a number")},
      {">1e999", Unreadable("\"1e999\" is not a number")},
      {"..", Unreadable("\"..\" needs a number on at least one side")},
      {"a..b", Unreadable("\"a\" is not a number")},
      {"1..b", Unreadable("\"b\" is not a number")},
      {">5..10", Unreadable("\">5\" is not a number")},
      {"10...20", Unreadable("\"10...20\" is not a range of two numbers")},
      {"1..2..3", Unreadable("\"1..2..3\" is not a range of two numbers")},
  };
  // The case text is streamed after each failure, so a failed row names its input.
  for (const Case& c : cases) {
    EXPECT_EQ(ReadFilterExpression(QString::fromUtf8(c.text), true), c.expected) << c.text;
  }
}

// With the number flag false, every text comes back as a search for itself, unchanged. This
// includes texts that would read as comparisons or ranges on a number column.
TEST(FilterExpressionTest, ATextColumnSearchesForEveryText) {
  for (const char* text : {">abc", "=5", "10..20", "..", "!", "Moscow"}) {
    EXPECT_EQ(ReadFilterExpression(QString::fromUtf8(text), false), Search(text)) << text;
  }
  // A lone space still gives no filter, as blank text does on a number column.
  EXPECT_EQ(ReadFilterExpression(QStringLiteral(" "), false), FilterExpression{});
}

TEST(FilterExpressionTest, TheNoteSaysWhatWasNotUnderstoodAndWhatReads) {
  // The note begins with "Not understood: ", then the problem and a full stop.
  const QString note = forms::UnreadableFilterNote(QStringLiteral("\"abc\" is not a number"));
  EXPECT_TRUE(note.startsWith(QStringLiteral("Not understood: \"abc\" is not a number.")))
      << note.toStdString();
  // The note must also name each of these forms that do read, so the user sees what to type
  // instead.
  for (const char* form : {"=5", "<>5", ">10", "<=3.5", "10..20"}) {
    EXPECT_TRUE(note.contains(QString::fromUtf8(form))) << form;
  }
}

}  // namespace
