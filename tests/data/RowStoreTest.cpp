/*
 * Exercises RowStore, a sequence of values reached both by position and by a RowId that stays with
 * its row, by checking it against a plain vector of ids after each kind of operation.
 * ExpectSameOrder is the shared check. It walks the store, reads every position both ways and
 * checks both ends, so each test only states the order it expects. The cases cover Assign
 * numbering rows from zero, ids surviving inserts and erases, a seeded random run, and two large
 * runs that would crawl or recurse deeply if inserts in one place unbalanced the store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "data/RowStore.h"

namespace {

using data::kNoRow;
using data::RowId;
using data::RowStore;

// Checks the store against a plain vector of ids holding the same order.
void ExpectSameOrder(const RowStore<int>& store, const std::vector<RowId>& expected) {
  // The size is asserted first so the position loop below stops at the end of the store and reads
  // no further.
  ASSERT_EQ(store.size(), expected.size());
  std::vector<RowId> walked;
  store.ForEach([&](RowId id) { walked.push_back(id); });
  ASSERT_EQ(walked, expected);
  // Position and id must map both ways. IdAt(i) gives the id at i, and PositionOf of that id must
  // give i back.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(store.IdAt(i), expected[i]) << "at " << i;
    ASSERT_EQ(store.PositionOf(expected[i]), i);
  }
  if (!expected.empty()) {
    EXPECT_EQ(store.First(), expected.front());
    EXPECT_EQ(store.Last(), expected.back());
    // The ends have no neighbours, so Prior of the first row and Next of the last row return
    // kNoRow.
    EXPECT_EQ(store.Prior(expected.front()), kNoRow);
    EXPECT_EQ(store.Next(expected.back()), kNoRow);
  }
}

TEST(RowStoreTest, AssignKeepsOrderAndNumbersRowsFromZero) {
  RowStore<int> store;
  store.Assign({10, 11, 12, 13, 14});
  ExpectSameOrder(store, {0, 1, 2, 3, 4});
  EXPECT_EQ(store[3], 13);
  // After Assign, ids equal positions. Row 1 sits before row 4, so Compare gives -1 one way and 1
  // the other, and an id compared with itself gives 0.
  EXPECT_EQ(store.Compare(1, 4), -1);
  EXPECT_EQ(store.Compare(4, 1), 1);
  EXPECT_EQ(store.Compare(2, 2), 0);
}

TEST(RowStoreTest, IdsStayValidAcrossInsertsAndErases) {
  RowStore<int> store;
  store.Assign({0, 1, 2});
  // InsertAt takes a position and returns the new row's id. Inserting 100 at 0 gives
  // {front,0,1,2}, and 101 at position 2 then lands between rows 0 and 1.
  const RowId front = store.InsertAt(0, 100);
  const RowId middle = store.InsertAt(2, 101);
  const RowId back = store.Append(102);
  ExpectSameOrder(store, {front, 0, middle, 1, 2, back});
  // Erase takes an id, not a position. This removes the row assigned as 1, which sits at position
  // 3 here.
  store.Erase(1);
  store.Erase(front);
  EXPECT_FALSE(store.Contains(1));
  EXPECT_FALSE(store.Contains(front));
  EXPECT_TRUE(store.Contains(middle));
  ExpectSameOrder(store, {0, middle, 2, back});
  EXPECT_EQ(store[middle], 101);
  // An erased id is never handed out again.
  const RowId fresh = store.InsertAt(1, 103);
  EXPECT_NE(fresh, 1u);
  EXPECT_NE(fresh, front);
  ExpectSameOrder(store, {0, fresh, middle, 2, back});
}

TEST(RowStoreTest, RandomOperationsMatchAPlainVector) {
  std::mt19937 random(7);
  RowStore<int> store;
  std::vector<RowId> model;
  // Fifty assigned rows get ids 0…49, and the model mirrors them in order.
  store.Assign(std::vector<int>(50, 0));
  for (RowId id = 0; id < 50; ++id) model.push_back(id);
  for (int step = 0; step < 3000; ++step) {
    // About two steps in three insert, so the store tends to grow. An empty model forces an insert
    // because there is no row to erase.
    if (model.empty() || random() % 3 != 0) {
      // There are size()+1 choices, so inserting after the last row is tried too.
      const std::size_t position = random() % (model.size() + 1);
      model.insert(model.begin() + position, store.InsertAt(position, step));
    } else {
      const std::size_t position = random() % model.size();
      store.Erase(model[position]);
      model.erase(model.begin() + position);
    }
    // A full comparison every 250 steps keeps the 3000-step run cheap while still catching a drift
    // close to where it began.
    if (step % 250 == 0) ExpectSameOrder(store, model);
  }
  ExpectSameOrder(store, model);
}

TEST(RowStoreTest, ManyInsertsAtTheSamePositionStayBalanced) {
  // A table component inserts every new row before the current one; the tree must not degrade
  // into a list (that would show as a deep recursion or a very slow test).
  RowStore<int> store;
  for (int i = 0; i < 200000; ++i) store.InsertAt(0, i);
  EXPECT_EQ(store.size(), 200000u);
  // Each insert at 0 pushes the earlier rows back, so the last value, 199999, ends first. The
  // first row inserted, id 0 holding 0, ends last at position 199999.
  EXPECT_EQ(store[store.IdAt(0)], 199999);
  EXPECT_EQ(store[store.IdAt(199999)], 0);
  EXPECT_EQ(store.PositionOf(0), 199999u);
}

TEST(RowStoreTest, AFilledStoreStaysBalancedUnderInsertsAndErases) {
  // An opened dataset is filled in one go; edits then insert and erase in one place of it.
  RowStore<int> store;
  store.Assign(std::vector<int>(100000, -1));
  // Each round inserts at the middle and erases filled row i by its id, and odd rounds also erase
  // the row just inserted. After 100000 rounds every filled row is gone, and only the even rounds'
  // rows remain, holding 0, 2, …, 99998: 50000 rows.
  for (int i = 0; i < 100000; ++i) {
    const RowId id = store.InsertAt(50000, i);
    if (i % 2 == 1) store.Erase(id);
    store.Erase(static_cast<RowId>(i));  // a filled row
  }
  ASSERT_EQ(store.size(), 50000u);
  std::vector<int> kept;
  store.ForEach([&](RowId id) { kept.push_back(store[id]); });
  // Checking every 997th position tests the id/position mapping without a full pass over 50000
  // rows.
  for (std::size_t position = 0; position < kept.size(); position += 997) {
    EXPECT_EQ(store.PositionOf(store.IdAt(position)), position);
  }
  // Their order is not checked, so the values are sorted, after which the i-th must be 2*i.
  std::sort(kept.begin(), kept.end());
  for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], static_cast<int>(2 * i));
}

TEST(RowStoreTest, EraseDownToEmptyAndGrowAgain) {
  RowStore<int> store;
  store.Assign({1, 2});
  // Erasing both rows empties the store. Append must then work from empty, while First reports
  // kNoRow.
  store.Erase(0);
  store.Erase(1);
  EXPECT_TRUE(store.empty());
  EXPECT_EQ(store.First(), kNoRow);
  const RowId id = store.Append(3);
  ExpectSameOrder(store, {id});
}

}  // namespace
