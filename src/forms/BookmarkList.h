#pragma once

#include <cstddef>
#include <vector>

#include "data/DataSet.h"

// The rows selected in a grid, as bookmarks of its dataset, kept in the dataset's row order
// (binary-search insertion) whatever order they were selected in; a row is never listed twice.
// A selection of every row, or of rows added in order, is built in linear time; looking a row
// up costs O(log² n). The list belongs to its grid; the grid empties it whenever its dataset
// opens or closes, and drops a row's bookmark when the row goes.
class TBookmarkList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // The bookmark at 0-based `index`.
  const TBookmark& Items(int index) const { return items_[index]; }

  void Clear() { items_.clear(); }
  bool Contains(const TBookmark& bookmark) const;
  // Adds `bookmark` at its place; does nothing when it is listed already or names no row of the
  // dataset.
  void Insert(const TBookmark& bookmark);
  // Removes `bookmark`; does nothing when it is not listed.
  void Remove(const TBookmark& bookmark);
  // Removes `bookmark` when it is listed, adds it otherwise.
  void Toggle(const TBookmark& bookmark);
  // Selects exactly the rows `first` … `last` (positions, either order).
  void SelectRange(std::size_t first, std::size_t last);
  void SelectAll();
  // Drops the bookmark of a row that is gone (found by identity: it can no longer be compared).
  void Forget(data::RowId row);

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);

 private:
  // Index of the first bookmark not before `bookmark`.
  std::size_t LowerBound(const TBookmark& bookmark) const;
  // Index of `bookmark` in the list; the list's size when it is not listed (or names no row).
  std::size_t IndexOf(const TBookmark& bookmark) const;

  TDataSet* dataset_ = nullptr;
  std::vector<TBookmark> items_;
};
