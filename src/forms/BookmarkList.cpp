#include "forms/BookmarkList.h"

#include <algorithm>

void TBookmarkList::SetDataSet(TDataSet* dataset) {
  dataset_ = dataset;
  items_.clear();
}

std::size_t TBookmarkList::LowerBound(const TBookmark& bookmark) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), bookmark,
                             [this](const TBookmark& a, const TBookmark& b) {
                               return dataset_->CompareBookmarks(a, b) < 0;
                             });
  return static_cast<std::size_t>(it - items_.begin());
}

std::size_t TBookmarkList::IndexOf(const TBookmark& bookmark) const {
  if (dataset_ == nullptr || !dataset_->BookmarkValid(bookmark)) return items_.size();
  const std::size_t index = LowerBound(bookmark);
  return index < items_.size() && items_[index] == bookmark ? index : items_.size();
}

bool TBookmarkList::Contains(const TBookmark& bookmark) const {
  return IndexOf(bookmark) < items_.size();
}

void TBookmarkList::Insert(const TBookmark& bookmark) {
  if (dataset_ == nullptr || !dataset_->BookmarkValid(bookmark)) return;
  // Rows selected in order arrive at the end: one comparison instead of a search.
  if (items_.empty() || dataset_->CompareBookmarks(items_.back(), bookmark) < 0) {
    items_.push_back(bookmark);
    return;
  }
  const std::size_t index = LowerBound(bookmark);
  if (index < items_.size() && items_[index] == bookmark) return;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), bookmark);
}

void TBookmarkList::Remove(const TBookmark& bookmark) {
  const std::size_t index = IndexOf(bookmark);
  if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TBookmarkList::Toggle(const TBookmark& bookmark) {
  if (Contains(bookmark)) {
    Remove(bookmark);
  } else {
    Insert(bookmark);
  }
}

void TBookmarkList::SelectRange(std::size_t first, std::size_t last) {
  items_.clear();
  if (dataset_ == nullptr || dataset_->IsEmpty()) return;
  if (first > last) std::swap(first, last);
  last = std::min<std::size_t>(last, dataset_->RecordCount() - 1);
  items_.reserve(last - first + 1);
  for (std::size_t position = first; position <= last; ++position) {
    items_.push_back(dataset_->BookmarkOf(dataset_->RowIdAt(position)));
  }
}

void TBookmarkList::SelectAll() {
  if (dataset_ == nullptr || !dataset_->Active()) return;
  items_ = dataset_->AllBookmarks();
}

void TBookmarkList::Forget(data::RowId row) {
  auto it = std::find_if(items_.begin(), items_.end(),
                         [row](const TBookmark& bookmark) { return bookmark.row == row; });
  if (it != items_.end()) items_.erase(it);
}
