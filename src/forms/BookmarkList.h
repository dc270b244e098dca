#pragma once

#include <cstddef>
#include <vector>

#include "data/DataSet.h"

// The rows selected in a grid, in the order its dataset shows them, whatever order they were
// selected in; a row is never listed twice. Kept as ranges of positions in the dataset's RowView,
// so that selecting every row or a Shift range costs the same for ten rows as for ten million;
// a list of scattered rows costs one range each. Count is constant time; Items costs a binary
// search over the ranges and the view's id lookup.
//
// Only rows the dataset shows can be selected. The list belongs to its grid, which empties it
// whenever its dataset opens or closes and keeps it in step as rows come and go (RowShownAt,
// RowGoneAt) and when the rows are arranged anew (SelectedRows, then SelectRows).
class TBookmarkList {
 public:
  int Count() const { return static_cast<int>(count_); }
  // The bookmark of the selected row at 0-based `index` (0 … Count()-1), in the order shown.
  TBookmark Items(int index) const;

  void Clear();
  bool Contains(const TBookmark& bookmark) const;
  // Whether the row shown at `position` is selected.
  bool ContainsPosition(std::size_t position) const;
  // Calls visit(position) for every selected row's position in the rows shown, in order.
  template <typename Visit>
  void ForEachPosition(Visit&& visit) const {
    for (const Range& range : ranges_) {
      for (std::size_t at = range.first; at < range.end; ++at) visit(at);
    }
  }
  // Adds `bookmark`; does nothing when it is listed already or names no row the dataset shows.
  void Insert(const TBookmark& bookmark);
  // Removes `bookmark`; does nothing when it is not listed.
  void Remove(const TBookmark& bookmark);
  // Removes `bookmark` when it is listed, adds it otherwise.
  void Toggle(const TBookmark& bookmark);
  // Selects exactly the rows shown at `first` … `last` (either order).
  void SelectRange(std::size_t first, std::size_t last);
  // Selects every row the dataset shows.
  void SelectAll();

  // A row is now shown at `position`, unselected; the rows from there on moved down one.
  void RowShownAt(std::size_t position);
  // The row shown at `position` went; the rows after it moved up one.
  void RowGoneAt(std::size_t position);
  // The selected rows by id, for carrying the selection over a new arrangement: marks[id] is
  // true for a selected row (empty when nothing is selected).
  std::vector<bool> SelectedRows() const;
  // Selects exactly the rows now shown whose marks are set, in linear time.
  void SelectRows(const std::vector<bool>& marks);

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);

 private:
  struct Range {
    std::size_t first;
    std::size_t end;  // one past the last
  };
  // Selects `first` … `end`-1 as well.
  void Add(std::size_t first, std::size_t end);
  void RemovePosition(std::size_t position);
  // Index of the range holding `position`, or ranges_.size().
  std::size_t RangeOf(std::size_t position) const;
  std::size_t Shown() const;

  TDataSet* dataset_ = nullptr;
  std::vector<Range> ranges_;  // in order, disjoint, never touching
  std::size_t count_ = 0;
  // selected_before_[i]: the rows selected in ranges_[0 … i-1]; rebuilt on demand by Items.
  mutable std::vector<std::size_t> selected_before_;
  mutable bool counted_ = true;
};
