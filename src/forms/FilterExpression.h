#pragma once

#include <QString>

namespace forms {

// What a filter field's text asks for, read once when the text changes.
//
// In a text column every text is a search for itself. In a number column a text that begins
// with '=', '<', '>' or '!', or holds "..", is a comparison with a number: "=5", "<>5" (or
// "!=5"), ">10", ">=10", "<3.5", "<=3.5", or a range "10..20" (both ends included; "10.." is at
// least 10, "..20" at most 20, and "20..10" is read as "10..20"). A number is written with a
// point, or with one comma and no point ("3,5" is 3.5); spaces around the parts are allowed.
// Any other text is a search for itself there too ("41" finds 417.06). A comparison that does
// not read is kUnreadable, with what was not understood in `problem`.
struct FilterExpression {
  enum class Kind { kAll, kText, kCompare, kRange, kUnreadable };
  enum class Comparison { kEqual, kNotEqual, kLess, kLessOrEqual, kGreater, kGreaterOrEqual };

  Kind kind = Kind::kAll;
  QString text;                                // kText: the text as typed, spaces included
  Comparison comparison = Comparison::kEqual;  // kCompare
  double number = 0;                           // kCompare: the number compared with
  double low = 0;                              // kRange: the ends, infinite where left open
  double high = 0;
  QString problem;  // kUnreadable: "\"abc\" is not a number", "\"=\" needs a number after it"

  bool operator==(const FilterExpression&) const = default;
};

FilterExpression ReadFilterExpression(const QString& text, bool number_column);

// What a field whose comparison did not read tells the user: the problem, then the forms a
// number column reads.
QString UnreadableFilterNote(const QString& problem);

}  // namespace forms
