#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "data/RowStore.h"

namespace data {

// Numbers below 2^32 - 1 (row ids, positions) or kNone, each kept in 3 bytes while every one
// stored is below 2^24 - 1, and in 4 from the first that is not: a view of ten million rows holds
// two of these per row.
class PackedIds {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  PackedIds() = default;
  // The numbers of `values` (kNone among them), in the width that holds every number below
  // `bound` too.
  PackedIds(const std::vector<std::uint32_t>& values, std::size_t bound)
      : size_(values.size()), width_(bound < kNone3 ? 3 : 4) {
    bytes_.resize(size_ * width_);
    for (std::size_t i = 0; i < size_; ++i) Put(i, values[i]);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint32_t operator[](std::size_t i) const {
    const std::uint8_t* at = bytes_.data() + i * width_;
    std::uint32_t value =
        std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16;
    if (width_ == 4) return value | std::uint32_t{at[3]} << 24;
    return value == kNone3 ? kNone : value;
  }
  void Set(std::size_t i, std::uint32_t value) {
    Fit(value);
    Put(i, value);
  }
  void Resize(std::size_t count, std::uint32_t value) {
    Fit(value);
    const std::size_t old = size_;
    size_ = count;
    bytes_.resize(size_ * width_);
    for (std::size_t i = old; i < size_; ++i) Put(i, value);
  }
  void Insert(std::size_t i, std::uint32_t value) {
    Fit(value);
    bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(i * width_), width_, 0);
    ++size_;
    Put(i, value);
  }
  void Erase(std::size_t i) {
    const auto at = bytes_.begin() + static_cast<std::ptrdiff_t>(i * width_);
    bytes_.erase(at, at + width_);
    --size_;
  }

 private:
  static constexpr std::uint32_t kNone3 = 0xFFFFFFu;

  void Put(std::size_t i, std::uint32_t value) {
    std::uint8_t* at = bytes_.data() + i * width_;
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    if (width_ == 4) at[3] = static_cast<std::uint8_t>(value >> 24);
  }
  // Widens to 4 bytes when `value` needs them.
  void Fit(std::uint32_t value) {
    if (width_ == 4 || value == kNone || value < kNone3) return;
    PackedIds wide;
    wide.width_ = 4;
    wide.size_ = size_;
    wide.bytes_.resize(size_ * 4);
    for (std::size_t i = 0; i < size_; ++i) wide.Put(i, (*this)[i]);
    *this = std::move(wide);
  }

  std::vector<std::uint8_t> bytes_;
  std::size_t size_ = 0;
  std::size_t width_ = 3;
};

// The rows a view shows, in the order it shows them: what a grid, its selection and a dataset's
// cursor walk. Unarranged, it is every row of its RowSequence in the sequence's own order and
// costs nothing. Arranged (by Show), it is an order of its own over some of the rows: position
// to id and id to position in constant time, at 3 bytes per shown row plus 3 per row id (4 and 4
// beyond 16 million rows).
//
// An arrangement is fixed when it is made: rows that change later stay where they are, whether or
// not they still match; a row added later stands where it was inserted. Only the next
// arrangement puts them in their places.
class RowView {
 public:
  explicit RowView(const RowSequence& rows) : rows_(&rows) {}
  RowView(const RowView&) = delete;
  RowView& operator=(const RowView&) = delete;

  bool Arranged() const { return arranged_; }
  std::size_t size() const { return arranged_ ? order_.size() : rows_->size(); }
  bool empty() const { return size() == 0; }
  // The rows of the sequence, shown or not.
  const RowSequence& Rows() const { return *rows_; }

  // Reads `rows` from now on. The arrangement stays as it is, so `rows` must hold the same rows
  // under the same ids (a copy of the sequence); for any other rows, Reset first.
  void Bind(const RowSequence& rows) { rows_ = &rows; }

  // Whether the view shows the row `id` (which may be gone).
  bool Contains(RowId id) const {
    if (!arranged_) return rows_->Contains(id);
    return id < position_.size() && position_[id] != kHidden;
  }
  // The row shown at `position` (0 … size()-1).
  RowId IdAt(std::size_t position) const {
    return arranged_ ? order_[position] : rows_->IdAt(position);
  }
  // The position of a row the view shows.
  std::size_t PositionOf(RowId id) const {
    return arranged_ ? position_[id] : rows_->PositionOf(id);
  }
  RowId First() const {
    if (!arranged_) return rows_->First();
    return order_.empty() ? kNoRow : order_[0];
  }
  RowId Last() const {
    if (!arranged_) return rows_->Last();
    return order_.empty() ? kNoRow : order_[order_.size() - 1];
  }
  // The neighbours of a shown row in the view, or kNoRow at either end.
  RowId Next(RowId id) const {
    if (!arranged_) return rows_->Next(id);
    const std::size_t next = position_[id] + std::size_t{1};
    return next < order_.size() ? order_[next] : kNoRow;
  }
  RowId Prior(RowId id) const {
    if (!arranged_) return rows_->Prior(id);
    const std::size_t at = position_[id];
    return at > 0 ? order_[at - 1] : kNoRow;
  }
  // Calls visit(id) for the rows at positions `first` … `end`-1, in order; linear time in all.
  template <typename Visit>
  void ForEach(std::size_t first, std::size_t end, Visit&& visit) const {
    if (first >= end) return;
    if (arranged_) {
      for (std::size_t at = first; at < end; ++at) visit(order_[at]);
      return;
    }
    RowId id = rows_->IdAt(first);
    for (std::size_t at = first; at < end; ++at, id = rows_->Next(id)) visit(id);
  }

  // Back to every row in the sequence's own order; gives the view's own order's memory back.
  void Reset();
  // Shows exactly `ids` (rows of the sequence, each once), in that order.
  void Show(std::vector<RowId> ids);

  // Keeping the view in step with the sequence (nothing to do when unarranged): the new row `id`
  // is shown at `position` (0 … size()); the row `id` is gone (nothing when it was not shown).
  void RowInserted(RowId id, std::size_t position);
  void RowErased(RowId id);

  // Building an arrangement, for Show. Each calls check() now and then: it may throw to give up,
  // and nothing has changed then.
  //
  // The rows of the sequence that keep(id) accepts, in the sequence's order.
  template <typename Keep, typename Check>
  std::vector<RowId> Select(Keep&& keep, Check&& check) const;
  // Sorts `ids` stably by key_of(id) under less(a, b) (a strict weak order of keys); each key is
  // made once.
  template <typename KeyOf, typename Less, typename Check>
  static void SortByKey(std::vector<RowId>& ids, KeyOf&& key_of, Less&& less, Check&& check);
  // Sorts `ids` stably by key_of(id), an unsigned 64-bit number, smallest first; each key is
  // made once. A radix sort: linear time, with 20 bytes per id of room while it runs.
  template <typename KeyOf, typename Check>
  static void SortByNumber(std::vector<RowId>& ids, KeyOf&& key_of, Check&& check);

 private:
  static constexpr std::uint32_t kHidden = PackedIds::kNone;
  static constexpr std::size_t kCheckEvery = std::size_t{1} << 16;
  // Gives every row from `first` on its position anew.
  void Renumber(std::size_t first);

  const RowSequence* rows_;
  bool arranged_ = false;
  PackedIds order_;     // position -> id
  PackedIds position_;  // id -> position, kHidden for a row not shown
};

template <typename Keep, typename Check>
std::vector<RowId> RowView::Select(Keep&& keep, Check&& check) const {
  std::vector<RowId> ids;
  std::size_t seen = 0;
  for (RowId id = rows_->First(); id != kNoRow; id = rows_->Next(id)) {
    if (++seen % kCheckEvery == 0) check();
    if (keep(id)) ids.push_back(id);
  }
  ids.shrink_to_fit();
  return ids;
}

template <typename KeyOf, typename Less, typename Check>
void RowView::SortByKey(std::vector<RowId>& ids, KeyOf&& key_of, Less&& less, Check&& check) {
  using Key = decltype(key_of(RowId{}));
  struct Entry {
    Key key;
    RowId id;
  };
  std::vector<Entry> entries;
  entries.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if ((i + 1) % kCheckEvery == 0) check();
    entries.push_back({key_of(ids[i]), ids[i]});
  }
  std::size_t compared = 0;
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (++compared % kCheckEvery == 0) check();
    return less(a.key, b.key);
  });
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = entries[i].id;
}

template <typename KeyOf, typename Check>
void RowView::SortByNumber(std::vector<RowId>& ids, KeyOf&& key_of, Check&& check) {
  constexpr int kDigitBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
  const std::size_t n = ids.size();
  std::vector<std::uint64_t> keys(n);
  std::vector<std::array<std::size_t, kBuckets>> counts(kDigits);
  for (auto& count : counts) count.fill(0);
  for (std::size_t i = 0; i < n; ++i) {
    if ((i + 1) % kCheckEvery == 0) check();
    const std::uint64_t key = key_of(ids[i]);
    keys[i] = key;
    for (int digit = 0; digit < kDigits; ++digit) {
      ++counts[digit][(key >> (digit * kDigitBits)) & (kBuckets - 1)];
    }
  }
  std::vector<std::uint64_t> spare_keys;
  std::vector<RowId> spare_ids;
  for (int digit = 0; digit < kDigits && n > 1; ++digit) {
    auto& count = counts[digit];
    const int shift = digit * kDigitBits;
    // A digit that every key shares orders nothing.
    if (count[(keys[0] >> shift) & (kBuckets - 1)] == n) continue;
    if (spare_keys.empty()) {
      spare_keys.resize(n);
      spare_ids.resize(n);
    }
    std::size_t start = 0;
    for (std::size_t& bucket : count) start += std::exchange(bucket, start);
    for (std::size_t i = 0; i < n; ++i) {
      if ((i + 1) % kCheckEvery == 0) check();
      const std::size_t to = count[(keys[i] >> shift) & (kBuckets - 1)]++;
      spare_keys[to] = keys[i];
      spare_ids[to] = ids[i];
    }
    keys.swap(spare_keys);
    ids.swap(spare_ids);
  }
}

}  // namespace data
