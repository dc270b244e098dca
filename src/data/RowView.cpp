#include "data/RowView.h"

#include <cassert>

namespace data {

void RowView::Reset() {
  arranged_ = false;
  order_ = {};
  position_ = {};
}

void RowView::Show(std::vector<RowId> ids) {
  std::vector<std::uint32_t> positions(rows_->IdBound(), kHidden);
  for (std::size_t at = 0; at < ids.size(); ++at) {
    assert(rows_->Contains(ids[at]) && positions[ids[at]] == kHidden);
    positions[ids[at]] = static_cast<std::uint32_t>(at);
  }
  order_ = std::move(ids);
  position_ = std::move(positions);
  arranged_ = true;
}

void RowView::Renumber(std::size_t first) {
  for (std::size_t at = first; at < order_.size(); ++at) {
    position_[order_[at]] = static_cast<std::uint32_t>(at);
  }
}

// Inserting and erasing move every later row of the arrangement: linear time, which a user's one
// row at a time never notices. A loop that adds many rows meets an unarranged view, which costs
// nothing.
void RowView::RowInserted(RowId id, std::size_t position) {
  if (!arranged_) return;
  assert(position <= order_.size());
  if (id >= position_.size()) position_.resize(std::size_t{id} + 1, kHidden);
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(position), id);
  Renumber(position);
}

void RowView::RowErased(RowId id) {
  if (!arranged_ || !Contains(id)) return;
  const std::size_t position = position_[id];
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(position));
  position_[id] = kHidden;
  Renumber(position);
}

}  // namespace data
