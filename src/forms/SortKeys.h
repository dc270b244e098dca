#pragma once

#include <QCollator>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "data/RowStore.h"
#include "data/RowView.h"

struct UCollator;

namespace forms {

// The collation keys of many texts, made once into one buffer and compared as bytes: ICU's sort
// keys under the locale and the case sensitivity of a QCollator, which orders texts as those
// keys do. QCollator's own keys cannot be laid side by side (each is an allocation of its own,
// and their bytes are not to be had), and at ten million texts they cost several times the
// texts' memory and a cache miss a comparison.
class CollationKeys {
 public:
  // Room for `expected` keys is reserved up front.
  CollationKeys(const QCollator& collator, std::size_t expected);
  ~CollationKeys();
  CollationKeys(const CollationKeys&) = delete;
  CollationKeys& operator=(const CollationKeys&) = delete;

  // Adds the key of a UTF-8 text; keys are numbered in the order added.
  void Add(std::string_view utf8);
  std::size_t size() const { return starts_.size() - 1; }
  // <0, 0, >0 as key `a` sorts before, with or after key `b`. A key ends in its only zero byte.
  int Compare(std::size_t a, std::size_t b) const {
    return std::strcmp(bytes_.data() + starts_[a], bytes_.data() + starts_[b]);
  }
  // The key numbers 0 … size()-1 sorted by their keys, equal keys by number. `check` is called
  // now and then and may throw to give up.
  std::vector<std::uint32_t> Order(const std::function<void()>& check) const;

 private:
  UCollator* collator_ = nullptr;
  std::vector<char> bytes_;
  std::size_t used_ = 0;
  std::vector<std::size_t> starts_;
  std::vector<char16_t> text_;  // the text being keyed, as UTF-16
};

// The ascending order of every row of a column, as a sort made it, kept so that the next sort by
// that column (descending, or after a filter changed) is a linear walk instead of a sort. Valid
// while the rows it was made of stand unchanged: a row inserted or changed makes it stale, a row
// deleted is skipped.
struct KeptOrder {
  data::PackedIds ids;     // every row, ascending, equal keys (nulls first) in table order
  std::vector<bool> ends;  // ends[i]: the key at i differs from the key at i + 1 (or i is last)

  // The rows of the order that keep(id) accepts, ascending or descending; descending is the
  // ascending order backwards run by run, so that rows of equal keys still stand in the table's
  // order.
  std::vector<data::RowId> Rows(bool descending, const std::function<bool(data::RowId)>& keep,
                                const std::function<void()>& check) const;
};

// The orders a grid keeps, by column.
class KeptOrders {
 public:
  const KeptOrder* Find(int column) const;
  void Keep(int column, KeptOrder order);
  void Clear() { orders_.clear(); }

 private:
  std::vector<std::pair<int, KeptOrder>> orders_;
};

// Gives the memory freed after a large piece of work back to the system, where the allocator
// would keep it for later use: a sort's keys take hundreds of megabytes for a moment.
void GiveBackFreedMemory();

}  // namespace forms
