/*
 * Keeps the selection among a dataset's shown rows as sorted, disjoint half-open ranges [first,
 * end) of view positions that never touch, with their total in count_. Bookmarks become positions
 * through the dataset's view; Add merges ranges and RemovePosition trims or splits them. Items
 * reaches the index-th selected row through prefix counts that are built lazily and rebuilt after
 * any change clears counted_. RowShownAt and RowGoneAt shift ranges as the view gains or loses a
 * row, and SelectedRows and SelectRows carry the selection across a change of view by row id.
 */
#include "forms/BookmarkList.h"

#include <algorithm>
#include <cassert>

// Positions taken in another dataset's view mean nothing in this one, so the selection starts
// empty.
void TBookmarkList::SetDataSet(TDataSet* dataset) {
  dataset_ = dataset;
  Clear();
}

// With no dataset or an inactive one this is 0, so SelectRange and SelectAll select nothing.
std::size_t TBookmarkList::Shown() const {
  return dataset_ != nullptr && dataset_->Active() ? dataset_->View().size() : 0;
}

void TBookmarkList::Clear() {
  ranges_.clear();
  ranges_.shrink_to_fit();
  count_ = 0;
  counted_ = false;
}

std::size_t TBookmarkList::RangeOf(std::size_t position) const {
  // The last range that starts at or before `position`.
  auto after =
      std::upper_bound(ranges_.begin(), ranges_.end(), position,
                       [](std::size_t at, const Range& range) { return at < range.first; });
  // A position before the first range is unselected; ranges_.size() stands for "in no range".
  if (after == ranges_.begin()) return ranges_.size();
  const auto index = static_cast<std::size_t>(after - ranges_.begin()) - 1;
  // With {[2,5), [8,9)}, position 4 gives index 0, while 6 lands after [2,5) but not inside it, so
  // it is in no range.
  return position < ranges_[index].end ? index : ranges_.size();
}

bool TBookmarkList::ContainsPosition(std::size_t position) const {
  return RangeOf(position) < ranges_.size();
}

bool TBookmarkList::Contains(const TBookmark& bookmark) const {
  if (dataset_ == nullptr || !dataset_->BookmarkValid(bookmark)) return false;
  return ContainsPosition(dataset_->View().PositionOf(bookmark.row));
}

TBookmark TBookmarkList::Items(int index) const {
  // The caller must keep index below the selected count.
  assert(index >= 0 && static_cast<std::size_t>(index) < count_);
  if (!counted_) {
    selected_before_.resize(ranges_.size());
    std::size_t before = 0;
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
      selected_before_[i] = before;
      before += ranges_[i].end - ranges_[i].first;
    }
    counted_ = true;
  }
  const auto wanted = static_cast<std::size_t>(index);
  // Every range is non-empty, so the prefix counts strictly increase. With [2,5), [8,10) they are
  // {0, 3}; index 4 lands in range 1, at position 8 + (4 - 3) = 9.
  const auto range = static_cast<std::size_t>(
      std::upper_bound(selected_before_.begin(), selected_before_.end(), wanted) -
      selected_before_.begin() - 1);
  const std::size_t position = ranges_[range].first + (wanted - selected_before_[range]);
  return dataset_->BookmarkOf(dataset_->View().IdAt(position));
}

void TBookmarkList::Add(std::size_t first, std::size_t end) {
  if (first >= end) return;
  counted_ = false;
  // The ranges that overlap or touch [first, end) merge with it.
  auto from = std::lower_bound(ranges_.begin(), ranges_.end(), first,
                               [](const Range& range, std::size_t at) { return range.end < at; });
  auto to = from;
  while (to != ranges_.end() && to->first <= end) {
    first = std::min(first, to->first);
    end = std::max(end, to->end);
    count_ -= to->end - to->first;
    ++to;
  }
  count_ += end - first;
  // erase returns the slot where the merged range keeps the order.
  from = ranges_.erase(from, to);
  ranges_.insert(from, Range{first, end});
}

void TBookmarkList::RemovePosition(std::size_t position) {
  const std::size_t index = RangeOf(position);
  if (index == ranges_.size()) return;
  counted_ = false;
  --count_;
  const Range range = ranges_[index];
  const auto at = ranges_.begin() + static_cast<std::ptrdiff_t>(index);
  // Four cases follow: the range is the lone position, starts at it, ends at it, or is split
  // around it.
  if (range.first == position && range.end == position + 1) {
    ranges_.erase(at);
  } else if (range.first == position) {
    at->first = position + 1;
  } else if (range.end == position + 1) {
    at->end = position;
  } else {
    at->end = position;
    ranges_.insert(at + 1, Range{position + 1, range.end});
  }
}

void TBookmarkList::Insert(const TBookmark& bookmark) {
  if (dataset_ == nullptr || !dataset_->BookmarkValid(bookmark)) return;
  const std::size_t position = dataset_->View().PositionOf(bookmark.row);
  Add(position, position + 1);
}

void TBookmarkList::Remove(const TBookmark& bookmark) {
  if (dataset_ == nullptr || !dataset_->BookmarkValid(bookmark)) return;
  RemovePosition(dataset_->View().PositionOf(bookmark.row));
}

void TBookmarkList::Toggle(const TBookmark& bookmark) {
  if (Contains(bookmark)) {
    Remove(bookmark);
  } else {
    Insert(bookmark);
  }
}

void TBookmarkList::SelectRange(std::size_t first, std::size_t last) {
  Clear();
  const std::size_t shown = Shown();
  if (shown == 0) return;
  if (first > last) std::swap(first, last);
  // `last` is inclusive, and both ends are clamped to the last shown row.
  Add(std::min(first, shown - 1), std::min(last, shown - 1) + 1);
}

void TBookmarkList::SelectAll() {
  Clear();
  Add(0, Shown());
}

void TBookmarkList::RowShownAt(std::size_t position) {
  if (ranges_.empty()) return;
  counted_ = false;
  // The scan runs from the back and shifts each range at or after the new row. It stops at the
  // first range wholly before it, so [2,5) with a row shown at 3 becomes [2,3), [4,6), leaving the
  // new row unselected.
  for (std::size_t i = ranges_.size(); i-- > 0;) {
    Range& range = ranges_[i];
    if (range.end <= position) break;
    if (range.first >= position) {
      ++range.first;
      ++range.end;
    } else {
      // The new row splits the range it lands in.
      const Range tail{position + 1, range.end + 1};
      range.end = position;
      ranges_.insert(ranges_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
      break;
    }
  }
}

void TBookmarkList::RowGoneAt(std::size_t position) {
  if (ranges_.empty()) return;
  // The gone row leaves the selection first, so count_ drops only when it was selected. With
  // [2,3), [4,6) and row 3 gone, the shift gives [3,5), which then merges into [2,5).
  RemovePosition(position);
  counted_ = false;
  for (std::size_t i = ranges_.size(); i-- > 0;) {
    Range& range = ranges_[i];
    if (range.end <= position) {
      // The ranges on either side of the gone row may touch now.
      if (i + 1 < ranges_.size() && ranges_[i + 1].first == range.end) {
        range.end = ranges_[i + 1].end;
        ranges_.erase(ranges_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      }
      break;
    }
    --range.first;
    --range.end;
  }
}

std::vector<bool> TBookmarkList::SelectedRows() const {
  std::vector<bool> marks;
  if (count_ == 0 || Shown() == 0) return marks;
  const data::RowView& view = dataset_->View();
  // Marks are indexed by row id, not position, so they survive a change of view order.
  marks.resize(view.Rows().IdBound());
  for (const Range& range : ranges_) {
    view.ForEach(range.first, range.end, [&](data::RowId row) { marks[row] = true; });
  }
  return marks;
}

void TBookmarkList::SelectRows(const std::vector<bool>& marks) {
  Clear();
  if (marks.empty()) return;
  const std::size_t shown = Shown();
  const data::RowView& view = dataset_->View();
  std::size_t run = 0;  // where the current run of selected rows began
  std::size_t position = 0;
  bool in_run = false;
  // Runs of marked rows in view order become ranges; ids past the end of `marks` count as
  // unmarked. Built in order, the ranges come out sorted and never touch.
  view.ForEach(0, shown, [&](data::RowId row) {
    const bool marked = row < marks.size() && marks[row];
    if (marked && !in_run) run = position;
    if (!marked && in_run) ranges_.push_back({run, position});
    in_run = marked;
    ++position;
  });
  if (in_run) ranges_.push_back({run, position});
  for (const Range& range : ranges_) count_ += range.end - range.first;
}
