#pragma once

#include <QCollator>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/DataSet.h"
#include "forms/FilterExpression.h"

namespace forms {

class KeptOrders;

enum class SortOrder { kTable, kAscending, kDescending };

// One column's filter as the user typed it (see FilterExpression). Empty matches every row, and
// so does a comparison that does not read. Otherwise a null value never matches; a search
// matches a value when the text the grid shows for it holds the typed text, ignoring letter case
// (in any script); a comparison or a range matches numbers by value.
class ColumnFilter {
 public:
  ColumnFilter(const QString& text, bool numeric_column);

  bool MatchesAll() const {
    return expression_.kind == FilterExpression::Kind::kAll ||
           expression_.kind == FilterExpression::Kind::kUnreadable;
  }
  // Whether every value this filter accepts is accepted by `wider` as well, as far as the two
  // texts tell (false when they do not).
  bool Within(const ColumnFilter& wider) const;
  bool Matches(const Variant& value) const { return Matches(data::ValueRef::Of(value)); }
  bool Matches(const data::ValueRef& value) const;

 private:
  bool MatchesText(std::string_view shown) const;

  FilterExpression expression_;
  std::string ascii_needle_;  // a search's text in lower case, when it is plain ASCII; else empty
};

// Whether a filter of `field`'s column may compare numbers (see FilterExpression).
bool FiltersByNumber(const TField& field);

// What the user asked a grid to show: the rows every column's filter accepts, sorted by one
// column or in the table's own order.
struct RowArrangement {
  int sort_column = -1;
  SortOrder order = SortOrder::kTable;
  std::vector<QString> filters;  // by column; a missing or empty one accepts every row

  bool ShowsEveryRowInTableOrder() const;
};

// Whether the rows `narrower` shows are among those `wider` shows, in the same order: the same
// sort, and each column's filter accepting no value that wider's filter of it refuses (typing
// more of a text, or filling an empty field), as the filters read over `dataset`'s columns.
bool Narrows(const RowArrangement& narrower, const RowArrangement& wider, const TDataSet& dataset);

// The collation a user of this system's language expects, as sorts of text use it. Where no
// language is set (the C locale) the root collation of Unicode stands in for it, rather than the
// order of the bytes.
QCollator UserCollator();

// Shows in `dataset` the rows `arrangement` asks for. A sort is stable (rows that compare equal
// keep the table's order) and puts nulls first; text compares as the user's language orders it
// (QCollator), numbers by value, numbers before text in a numeric column; descending is the
// exact reverse. `check` is called now and then and may throw to give up: nothing has changed
// then. Columns the dataset does not have are ignored.
//
// With `among_shown`, the rows are picked from those the dataset shows now, in the order shown,
// and not sorted again: for an arrangement that Narrows the one shown, while every row shown
// still stands where that arrangement put it. Typing a filter then costs a scan of the rows
// shown, not a sort of all that match.
//
// With `kept`, a sort of every row leaves its order there, and a sort by a column found there
// walks that order instead of sorting again: the caller clears it when rows are added or change.
void ArrangeDataSet(TDataSet& dataset, const RowArrangement& arrangement,
                    const std::function<void()>& check, bool among_shown = false,
                    KeptOrders* kept = nullptr);

}  // namespace forms
