/*
 * Turns the text of a filter field into a FilterExpression: a text search, a comparison with a
 * number, a range, or an unreadable result carrying a message. ReadFilterExpression picks the
 * path; ReadRange and ReadComparison parse their form with ReadNumber and stop through Unreadable
 * at the first part that does not read. UnreadableFilterNote adds the accepted forms to such a
 * message.
 */
#include "forms/FilterExpression.h"

#include <QRegularExpression>
#include <array>
#include <limits>
#include <optional>
#include <utility>

namespace forms {
namespace {

using Comparison = FilterExpression::Comparison;

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

FilterExpression Unreadable(QString problem) {
  FilterExpression expression;
  expression.kind = FilterExpression::Kind::kUnreadable;
  expression.problem = std::move(problem);
  return expression;
}

// A number as the user writes it: digits with a point, or with one comma and no point, an
// exponent allowed; no names of infinities, no groups of thousands.
std::optional<double> ReadNumber(QString text) {
  static const QRegularExpression number(
      QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
  // Only a lone comma with no point is a decimal comma: "3,5" becomes "3.5", while "1,000.5" keeps
  // its comma and fails the pattern.
  if (text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.'))) {
    text.replace(QLatin1Char(','), QLatin1Char('.'));
  }
  if (!number.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

FilterExpression ReadRange(const QString& trimmed, qsizetype dots) {
  const QString low_text = trimmed.left(dots).trimmed();
  const QString high_text = trimmed.mid(dots + 2).trimmed();
  // "10...20" or "1..2..3": which dots make the range is anyone's guess.
  if (trimmed.mid(dots + 2).contains(QStringLiteral("..")) ||
      trimmed.mid(dots + 2).startsWith(QLatin1Char('.'))) {
    return Unreadable(Quoted(trimmed) + QStringLiteral(" is not a range of two numbers"));
  }
  if (low_text.isEmpty() && high_text.isEmpty()) {
    return Unreadable(QStringLiteral("\"..\" needs a number on at least one side"));
  }
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  FilterExpression range;
  range.kind = FilterExpression::Kind::kRange;
  range.low = -kInfinity;
  range.high = kInfinity;
  // An empty side keeps its infinite end: "10.." gives low 10 and high infinity.
  for (const auto& [part, end] : {std::pair{low_text, &range.low}, {high_text, &range.high}}) {
    if (part.isEmpty()) continue;
    const std::optional<double> number = ReadNumber(part);
    if (!number) return Unreadable(Quoted(part) + QStringLiteral(" is not a number"));
    *end = *number;
  }
  if (range.low > range.high) std::swap(range.low, range.high);
  return range;
}

FilterExpression ReadComparison(const QString& trimmed) {
  // Longest first: "<>" is not "<" then ">".
  static const std::array<std::pair<QLatin1StringView, Comparison>, 7> kOperators = {{
      {QLatin1StringView("<>"), Comparison::kNotEqual},
      {QLatin1StringView("!="), Comparison::kNotEqual},
      {QLatin1StringView(">="), Comparison::kGreaterOrEqual},
      {QLatin1StringView("<="), Comparison::kLessOrEqual},
      {QLatin1StringView("="), Comparison::kEqual},
      {QLatin1StringView(">"), Comparison::kGreater},
      {QLatin1StringView("<"), Comparison::kLess},
  }};
  // For ">=7", ">=" matches before ">", so the rest is "7", not "=7".
  for (const auto& [sign, comparison] : kOperators) {
    if (!trimmed.startsWith(sign)) continue;
    const QString rest = trimmed.mid(sign.size()).trimmed();
    if (rest.isEmpty())
      return Unreadable(Quoted(sign) + QStringLiteral(" needs a number after it"));
    const std::optional<double> number = ReadNumber(rest);
    if (!number) return Unreadable(Quoted(rest) + QStringLiteral(" is not a number"));
    FilterExpression expression;
    expression.kind = FilterExpression::Kind::kCompare;
    expression.comparison = comparison;
    expression.number = *number;
    return expression;
  }
  // Reached only when no sign matches; after the first-character test in ReadFilterExpression that
  // means a "!" not followed by "=".
  return Unreadable(QStringLiteral("\"!\" alone is not a comparison; \"!=\" is"));
}

}  // namespace

FilterExpression ReadFilterExpression(const QString& text, bool number_column) {
  const QString trimmed = text.trimmed();
  // Empty or all-space text gives the default expression, kind kAll.
  if (trimmed.isEmpty()) return {};
  const qsizetype dots = trimmed.indexOf(QStringLiteral(".."));
  // Only a leading "=", "<", ">" or "!", or a ".." anywhere, makes a comparison in a number
  // column, so "41" or "-3" stays a text search.
  const bool compares = number_column && (dots >= 0 || QStringLiteral("=<>!").contains(trimmed[0]));
  if (!compares) {
    FilterExpression search;
    search.kind = FilterExpression::Kind::kText;
    // The untrimmed text is kept, so surrounding spaces stay part of the search.
    search.text = text;
    return search;
  }
  // dots marks the first "..", so "1..2..3" splits after "1" and ReadRange refuses the rest.
  return dots >= 0 ? ReadRange(trimmed, dots) : ReadComparison(trimmed);
}

QString UnreadableFilterNote(const QString& problem) {
  return QStringLiteral("Not understood: ") + problem +
         QStringLiteral(
             ".\nA number column reads =5, <>5, >10, <=3.5 or 10..20 (10.. is at least 10, ..20 "
             "at most 20); any other text finds the rows that show it.\nUntil it reads, this "
             "filter hides no rows.");
}

}  // namespace forms
