#include "data/RowView.h"

#include <cassert>

namespace data {

void RowView::Reset() {
  arranged_ = false;
  order_ = {};
  position_ = {};
}

void RowView::Show(std::vector<RowId> ids) {
  const std::size_t bound = std::max<std::size_t>(rows_->IdBound(), ids.size());
  // Positions are scattered in full words first: one plain store each, where a packed store
  // costs two (the scatter misses the cache at nearly every row of a sort).
  std::vector<std::uint32_t> positions(rows_->IdBound(), kHidden);
  for (std::size_t at = 0; at < ids.size(); ++at) {
    assert(rows_->Contains(ids[at]) && positions[ids[at]] == kHidden);
    positions[ids[at]] = static_cast<std::uint32_t>(at);
  }
  PackedIds packed_positions(positions, bound);
  positions = {};
  PackedIds order(ids, bound);
  ids = {};
  order_ = std::move(order);
  position_ = std::move(packed_positions);
  arranged_ = true;
}

void RowView::Renumber(std::size_t first) {
  for (std::size_t at = first; at < order_.size(); ++at) {
    position_.Set(order_[at], static_cast<std::uint32_t>(at));
  }
}

// Inserting and erasing move every later row of the arrangement: linear time, which a user's one
// row at a time never notices. A loop that adds many rows meets an unarranged view, which costs
// nothing.
void RowView::RowInserted(RowId id, std::size_t position) {
  if (!arranged_) return;
  assert(position <= order_.size());
  if (id >= position_.size()) position_.Resize(std::size_t{id} + 1, kHidden);
  order_.Insert(position, id);
  Renumber(position);
}

void RowView::RowErased(RowId id) {
  if (!arranged_ || !Contains(id)) return;
  const std::size_t position = position_[id];
  order_.Erase(position);
  position_.Set(id, kHidden);
  Renumber(position);
}

}  // namespace data
