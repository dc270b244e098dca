#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace data {

// A growable array kept in fixed-size blocks: growing never moves or copies what is stored, and
// it holds at most one partly used block beyond its elements. A large std::vector, by contrast,
// copies everything into fresh memory each time it doubles, which on a million rows costs more
// than the rows themselves (every page of every new buffer is faulted in anew).
template <typename T>
class BlockArray {
 public:
  BlockArray() = default;
  BlockArray(BlockArray&&) noexcept = default;
  BlockArray& operator=(BlockArray&&) noexcept = default;
  // A copy of every element, block by block.
  BlockArray(const BlockArray& other) : size_(other.size_) {
    blocks_.reserve(other.blocks_.size());
    for (const auto& block : other.blocks_) {
      blocks_.push_back(std::make_unique<T[]>(kBlock));
      std::copy(block.get(), block.get() + kBlock, blocks_.back().get());
    }
  }
  BlockArray& operator=(const BlockArray& other) {
    if (this != &other) *this = BlockArray(other);
    return *this;
  }

  std::size_t size() const { return size_; }
  void clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }
  void push_back(T value) {
    if ((size_ & kMask) == 0 && (size_ >> kShift) == blocks_.size()) {
      blocks_.push_back(std::make_unique<T[]>(kBlock));
    }
    (*this)[size_++] = std::move(value);
  }
  T& operator[](std::size_t index) { return blocks_[index >> kShift][index & kMask]; }
  const T& operator[](std::size_t index) const { return blocks_[index >> kShift][index & kMask]; }

 private:
  static constexpr std::size_t kShift = 12;
  static constexpr std::size_t kBlock = std::size_t{1} << kShift;
  static constexpr std::size_t kMask = kBlock - 1;

  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};

// Identity of one row of a RowStore. Stable for the row's whole life: inserting or erasing other
// rows never changes it, and an erased row's id is never handed out again.
using RowId = std::uint32_t;
inline constexpr RowId kNoRow = 0xFFFFFFFFu;

// Rows in an order of their own, as a RowView reads them: implemented by RowStore.
class RowSequence {
 public:
  virtual std::size_t size() const = 0;
  // One more than the highest id handed out so far (ids of erased rows included).
  virtual RowId IdBound() const = 0;
  virtual bool Contains(RowId id) const = 0;
  virtual RowId IdAt(std::size_t position) const = 0;
  virtual std::size_t PositionOf(RowId id) const = 0;
  virtual RowId First() const = 0;
  virtual RowId Last() const = 0;
  virtual RowId Next(RowId id) const = 0;
  virtual RowId Prior(RowId id) const = 0;

 protected:
  ~RowSequence() = default;
};

// An ordered sequence of rows with stable ids: the row storage under a dataset's client-side
// cursor. Rows can be inserted and erased at any position; a row's position and the row at a
// position are found in logarithmic time, and two rows are ordered by their positions.
//
// Inside, an implicit treap (a randomised balanced tree keyed by position) whose nodes are the
// row ids, with parent links so that the position of an id is found by walking up. Each row costs
// one 20-byte node plus its Row payload, both kept in BlockArrays. A store filled in order and
// not changed since holds no tree at all (row i stands at position i); the first insert or erase
// builds it, in linear time.
template <typename Row>
class RowStore final : public RowSequence {
 public:
  std::size_t size() const override {
    if (flat_) return rows_.size();
    return root_ == kNoRow ? 0 : nodes_[root_].size;
  }
  RowId IdBound() const override {
    return static_cast<RowId>(flat_ ? rows_.size() : nodes_.size());
  }
  bool empty() const { return size() == 0; }

  // Empties the store and gives its memory back.
  void clear() {
    nodes_.clear();
    rows_.clear();
    root_ = kNoRow;
    flat_ = false;
  }

  // Replaces the contents with `rows`, in order; their ids are 0 … n-1. Linear time.
  void Assign(std::vector<Row>&& rows) {
    clear();
    for (Row& row : rows) FillBack(std::move(row));
    FinishFilling();
  }

  // Filling an empty store in order, in linear time overall: after clear(), call FillBack for
  // each row (ids 0, 1, …), then FinishFilling() before any other use of the store.
  void FillBack(Row row);
  void FinishFilling();

  // Inserts `row` so that it ends up at `position` (0 … size()); returns its id.
  RowId InsertAt(std::size_t position, Row row) {
    assert(position <= size());
    if (flat_) BuildTree();
    const RowId id = NewNode(std::move(row));
    RowId left, right;
    Split(root_, position, left, right);
    root_ = Merge(Merge(left, id), right);
    nodes_[root_].parent = kNoRow;
    return id;
  }
  RowId Append(Row row) { return InsertAt(size(), std::move(row)); }

  // Removes the row; its id becomes invalid for good.
  void Erase(RowId id) {
    assert(Contains(id));
    if (flat_) BuildTree();
    Node& node = nodes_[id];
    const RowId parent = node.parent;
    const RowId joined = Merge(node.left, node.right);
    if (joined != kNoRow) nodes_[joined].parent = parent;
    if (parent == kNoRow) {
      root_ = joined;
    } else {
      (nodes_[parent].left == id ? nodes_[parent].left : nodes_[parent].right) = joined;
      for (RowId up = parent; up != kNoRow; up = nodes_[up].parent) --nodes_[up].size;
    }
    node = Node{};
    node.size = kErased;
    rows_[id] = Row{};
  }

  bool Contains(RowId id) const override {
    if (flat_) return id < rows_.size();
    return id < nodes_.size() && nodes_[id].size != kErased;
  }

  Row& operator[](RowId id) { return rows_[id]; }
  const Row& operator[](RowId id) const { return rows_[id]; }

  // The id of the row at `position` (0 … size()-1).
  RowId IdAt(std::size_t position) const override {
    assert(position < size());
    if (flat_) return static_cast<RowId>(position);
    RowId node = root_;
    for (;;) {
      const std::size_t left_size = SizeOf(nodes_[node].left);
      if (position < left_size) {
        node = nodes_[node].left;
      } else if (position == left_size) {
        return node;
      } else {
        position -= left_size + 1;
        node = nodes_[node].right;
      }
    }
  }

  // The position of a row that is in the store.
  std::size_t PositionOf(RowId id) const override {
    assert(Contains(id));
    if (flat_) return id;
    std::size_t position = SizeOf(nodes_[id].left);
    for (RowId child = id, parent = nodes_[id].parent; parent != kNoRow;
         child = parent, parent = nodes_[parent].parent) {
      if (nodes_[parent].right == child) position += SizeOf(nodes_[parent].left) + 1;
    }
    return position;
  }

  // -1, 0 or 1 as row `a` stands before, at or after row `b`.
  int Compare(RowId a, RowId b) const {
    if (a == b) return 0;
    return PositionOf(a) < PositionOf(b) ? -1 : 1;
  }

  RowId First() const override {
    if (empty()) return kNoRow;
    return flat_ ? 0 : Leftmost(root_);
  }
  RowId Last() const override {
    if (empty()) return kNoRow;
    return flat_ ? static_cast<RowId>(rows_.size() - 1) : Rightmost(root_);
  }

  // The neighbours in order, or kNoRow at either end. Walking the whole store with Next costs
  // linear time in all.
  RowId Next(RowId id) const override {
    if (flat_) return id + std::size_t{1} < rows_.size() ? id + 1 : kNoRow;
    if (nodes_[id].right != kNoRow) return Leftmost(nodes_[id].right);
    RowId child = id;
    RowId parent = nodes_[id].parent;
    while (parent != kNoRow && nodes_[parent].right == child) {
      child = parent;
      parent = nodes_[parent].parent;
    }
    return parent;
  }
  RowId Prior(RowId id) const override {
    if (flat_) return id > 0 ? id - 1 : kNoRow;
    if (nodes_[id].left != kNoRow) return Rightmost(nodes_[id].left);
    RowId child = id;
    RowId parent = nodes_[id].parent;
    while (parent != kNoRow && nodes_[parent].left == child) {
      child = parent;
      parent = nodes_[parent].parent;
    }
    return parent;
  }

  // Calls visit(id) for every row in order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (RowId id = First(); id != kNoRow; id = Next(id)) visit(id);
  }

 private:
  static constexpr std::uint32_t kErased = 0xFFFFFFFFu;

  struct Node {
    RowId left = kNoRow;
    RowId right = kNoRow;
    RowId parent = kNoRow;
    std::uint32_t size = 1;
    std::uint32_t priority = 0;
  };

  std::size_t SizeOf(RowId node) const { return node == kNoRow ? 0 : nodes_[node].size; }

  RowId Leftmost(RowId node) const {
    while (nodes_[node].left != kNoRow) node = nodes_[node].left;
    return node;
  }
  RowId Rightmost(RowId node) const {
    while (nodes_[node].right != kNoRow) node = nodes_[node].right;
    return node;
  }

  std::uint32_t NextPriority() {
    // xorshift32: cheap, and good enough to keep the tree balanced.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
  }

  RowId NewNode(Row row) {
    assert(nodes_.size() < kNoRow);
    const RowId id = static_cast<RowId>(nodes_.size());
    Node node;
    node.priority = NextPriority();
    nodes_.push_back(node);
    rows_.push_back(std::move(row));
    return id;
  }

  // Gives a flat store its tree: a node per row, balanced.
  void BuildTree();
  // The balanced tree over the filled rows `first` … `end`-1, its root's parent `parent`.
  RowId BuildBalanced(std::size_t first, std::size_t end, RowId parent);

  // Recomputes the size of `node` and makes it the parent of its children.
  void Update(RowId node) {
    Node& n = nodes_[node];
    n.size = static_cast<std::uint32_t>(1 + SizeOf(n.left) + SizeOf(n.right));
    if (n.left != kNoRow) nodes_[n.left].parent = node;
    if (n.right != kNoRow) nodes_[n.right].parent = node;
  }

  // Splits the tree `node` into its first `count` rows (`left`) and the rest (`right`).
  void Split(RowId node, std::size_t count, RowId& left, RowId& right) {
    if (node == kNoRow) {
      left = right = kNoRow;
      return;
    }
    const std::size_t left_size = SizeOf(nodes_[node].left);
    if (count <= left_size) {
      Split(nodes_[node].left, count, left, nodes_[node].left);
      right = node;
    } else {
      Split(nodes_[node].right, count - left_size - 1, nodes_[node].right, right);
      left = node;
    }
    Update(node);
    if (left != kNoRow) nodes_[left].parent = kNoRow;
    if (right != kNoRow) nodes_[right].parent = kNoRow;
  }

  // Joins two trees, every row of `left` before every row of `right`.
  RowId Merge(RowId left, RowId right) {
    if (left == kNoRow) return right;
    if (right == kNoRow) return left;
    if (nodes_[left].priority >= nodes_[right].priority) {
      nodes_[left].right = Merge(nodes_[left].right, right);
      Update(left);
      return left;
    }
    nodes_[right].left = Merge(left, nodes_[right].left);
    Update(right);
    return right;
  }

  BlockArray<Node> nodes_;
  BlockArray<Row> rows_;
  RowId root_ = kNoRow;
  bool flat_ = false;  // filled in order, unchanged since: no tree, row i at position i
  std::uint32_t random_ = 0x9E3779B9u;
};

// Filling only lays the rows out; the first change then builds the tree over them in one pass,
// perfectly balanced (each subtree's root is its middle row). Its priorities keep it a treap: a
// node whose subtree holds s rows gets what the highest of s random priorities comes to on
// average, so that rows inserted later, with random priorities, meet the tree as they would meet
// a treap built at random.
template <typename Row>
void RowStore<Row>::FillBack(Row row) {
  assert(root_ == kNoRow && !flat_ && nodes_.size() == 0);
  assert(rows_.size() < kNoRow);
  rows_.push_back(std::move(row));
}

template <typename Row>
void RowStore<Row>::FinishFilling() {
  flat_ = true;
}

template <typename Row>
void RowStore<Row>::BuildTree() {
  for (std::size_t i = 0; i < rows_.size(); ++i) nodes_.push_back(Node{});
  flat_ = false;
  root_ = BuildBalanced(0, nodes_.size(), kNoRow);
}

template <typename Row>
RowId RowStore<Row>::BuildBalanced(std::size_t first, std::size_t end, RowId parent) {
  if (first == end) return kNoRow;
  const auto middle = static_cast<RowId>(first + (end - first) / 2);
  const std::size_t size = end - first;
  Node& node = nodes_[middle];
  node.parent = parent;
  node.size = static_cast<std::uint32_t>(size);
  node.priority = 0xFFFFFFFFu - static_cast<std::uint32_t>(0xFFFFFFFFu / (size + 1));
  node.left = BuildBalanced(first, middle, middle);
  node.right = BuildBalanced(middle + std::size_t{1}, end, middle);
  return middle;
}

}  // namespace data
