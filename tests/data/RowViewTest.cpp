/*
 * Tests RowView, which shows some or all rows of a RowStore in an order of its own, and the
 * PackedIds sequence. ExpectShows reads a view in every way it offers: forward and backward walks,
 * ForEach over the whole range, IdAt, PositionOf, and Contains over every id below the store's
 * IdBound. Each test therefore states only the expected ids. A view is arranged by taking ids from
 * Select, ordering them with SortByKey or SortByNumber, and handing them to Show. Store changes
 * are then reported to the view through RowInserted and RowErased, and the tests check that these
 * keep the arrangement as it stands and that Reset shows every row again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "data/RowStore.h"
#include "data/RowView.h"

namespace {

using data::kNoRow;
using data::RowId;
using data::RowStore;
using data::RowView;

// Select and the sort functions take a second callable that they call while working; these tests
// do nothing with those calls.
void NoCheck() {}

// Checks every way of reading the view against the ids it should show, in order.
void ExpectShows(const RowView& view, const std::vector<RowId>& expected) {
  ASSERT_EQ(view.size(), expected.size());
  std::vector<RowId> walked;
  for (RowId id = view.First(); id != kNoRow; id = view.Next(id)) walked.push_back(id);
  ASSERT_EQ(walked, expected);
  std::vector<RowId> backwards;
  for (RowId id = view.Last(); id != kNoRow; id = view.Prior(id)) backwards.push_back(id);
  std::reverse(backwards.begin(), backwards.end());
  ASSERT_EQ(backwards, expected);
  std::vector<RowId> visited;
  view.ForEach(0, view.size(), [&](RowId id) { visited.push_back(id); });
  ASSERT_EQ(visited, expected);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(view.IdAt(i), expected[i]) << "at " << i;
    ASSERT_TRUE(view.Contains(expected[i]));
    ASSERT_EQ(view.PositionOf(expected[i]), i);
  }
  // Every id below the store's IdBound is tried, so any hidden row the view wrongly reports as
  // shown fails here.
  for (RowId id = 0; id < view.Rows().IdBound(); ++id) {
    const bool shown = std::find(expected.begin(), expected.end(), id) != expected.end();
    ASSERT_EQ(view.Contains(id), shown) << "row " << id;
  }
}

// Rows 0 … 7 holding these values; the view shows the odd ones, largest first.
class ArrangedViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.Assign({40, 11, 25, 73, 16, 35, 52, 5});
    // Select keeps the odd values: ids 1, 2, 3, 5 and 7 (11, 25, 73, 35, 5). SortByKey with a >
    // comparison then orders them 73, 35, 25, 11, 5, giving ids 3, 5, 2, 1, 7.
    std::vector<RowId> ids = view_.Select([&](RowId id) { return store_[id] % 2 != 0; }, NoCheck);
    RowView::SortByKey(
        ids, [&](RowId id) { return store_[id]; }, [](int a, int b) { return a > b; }, NoCheck);
    // Show is what makes the view arranged; until it runs, the view shows every row of the store.
    view_.Show(std::move(ids));
  }

  RowStore<int> store_;
  // Members are built in declaration order, so store_ exists before the view is constructed over
  // it.
  RowView view_{store_};
};

TEST(RowViewTest, UnarrangedShowsEveryRowInTheStoresOrder) {
  RowStore<int> store;
  store.Assign({10, 11, 12});
  RowView view(store);
  EXPECT_FALSE(view.Arranged());
  ExpectShows(view, {0, 1, 2});
  const RowId inserted = store.InsertAt(1, 99);
  // The view is told of each store change separately: RowInserted gets the new id and its position
  // in the view, and RowErased gets the id that went.
  view.RowInserted(inserted, 1);
  store.Erase(2);
  view.RowErased(2);
  ExpectShows(view, {0, inserted, 1});
}

TEST_F(ArrangedViewTest, ShowsTheKeptRowsInTheKeysOrder) {
  EXPECT_TRUE(view_.Arranged());
  ExpectShows(view_, {3, 5, 2, 1, 7});  // 73, 35, 25, 11, 5; the even values are hidden
  EXPECT_EQ(store_.size(), 8u);
}

TEST_F(ArrangedViewTest, InsertedAndErasedRowsKeepTheArrangementAsItStands) {
  // A row inserted before the second row shown stays there, though its value sorts elsewhere.
  const RowId inserted = store_.InsertAt(store_.PositionOf(5), 1000);
  // The store position of id 5 is 5, and its view position is 1, so the new row goes before row 5
  // in both.
  view_.RowInserted(inserted, view_.PositionOf(5));
  ExpectShows(view_, {3, inserted, 5, 2, 1, 7});
  store_.Erase(1);
  view_.RowErased(1);
  ExpectShows(view_, {3, inserted, 5, 2, 7});
  // A hidden row that goes changes nothing shown.
  store_.Erase(0);
  view_.RowErased(0);
  ExpectShows(view_, {3, inserted, 5, 2, 7});
  // Value 2 is even, yet the appended row is shown at the end, because the Select filter is not
  // applied again to new rows.
  const RowId appended = store_.Append(2);
  view_.RowInserted(appended, view_.size());
  ExpectShows(view_, {3, inserted, 5, 2, 7, appended});
  // Erasing the first row shown moves every later row up one position.
  store_.Erase(3);
  view_.RowErased(3);
  ExpectShows(view_, {inserted, 5, 2, 7, appended});
}

TEST_F(ArrangedViewTest, ResetShowsEveryRowAgain) {
  // Reset drops the arrangement, so all eight store rows, ids 0…7, show again in store order.
  view_.Reset();
  EXPECT_FALSE(view_.Arranged());
  ExpectShows(view_, {0, 1, 2, 3, 4, 5, 6, 7});
}

TEST(RowViewTest, SortIsStableAndMatchesAPlainStableSort) {
  // Enough rows that the checks run: ties keep the store's order.
  std::mt19937 random(7);
  std::vector<int> values(200'000);
  // Values 0…999 spread over 200000 rows give many ties, so stability is really tested, and
  // roughly half the rows pass the < 500 filter.
  for (int& value : values) value = static_cast<int>(random() % 1000);
  RowStore<int> store;
  store.Assign(std::vector<int>(values));
  RowView view(store);
  int checks = 0;
  std::vector<RowId> ids =
      view.Select([&](RowId id) { return store[id] < 500; }, [&] { ++checks; });
  RowView::SortByKey(
      ids, [&](RowId id) { return store[id]; }, std::less<int>(), [&] { ++checks; });
  view.Show(ids);
  std::vector<RowId> expected;
  for (RowId id = 0; id < values.size(); ++id) {
    if (values[id] < 500) expected.push_back(id);
  }
  // std::stable_sort over the rows in store order is the reference, so equal values must stay in
  // ascending id order.
  std::stable_sort(expected.begin(), expected.end(),
                   [&](RowId a, RowId b) { return values[a] < values[b]; });
  ASSERT_EQ(ids, expected);
  EXPECT_GT(checks, 0);
  // Sampling every 997th position checks IdAt and PositionOf against the sorted order without a
  // full pass.
  for (std::size_t i = 0; i < expected.size(); i += 997) {
    ASSERT_EQ(view.IdAt(i), expected[i]);
    ASSERT_EQ(view.PositionOf(expected[i]), i);
  }
}

TEST(RowViewTest, NumberSortIsStableAndMatchesAPlainStableSort) {
  // Keys that share their high digits and differ in their low ones, and keys that differ
  // everywhere; each with ties, which keep the order given.
  std::mt19937_64 random(11);
  // The first mask keeps only the low 12 bits, so keys share all their high bits and differ in the
  // low ones. The second mask keeps every bit.
  for (const std::uint64_t mask : {std::uint64_t{0xFFF}, ~std::uint64_t{0}}) {
    std::vector<std::uint64_t> keys(150'000);
    for (std::uint64_t& key : keys) key = random() & mask;
    // Every third key copies the key at half its index, which makes ties certain even when keys
    // use all 64 bits.
    for (std::size_t i = 0; i < keys.size(); i += 3) keys[i] = keys[i / 2];
    std::vector<RowId> ids(keys.size());
    // Ids start in descending order, so among equal keys a stable sort must keep the larger id
    // first. A sort that settled ties by id would fail.
    for (RowId id = 0; id < ids.size(); ++id) ids[id] = static_cast<RowId>(ids.size()) - 1 - id;
    std::vector<RowId> expected = ids;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](RowId a, RowId b) { return keys[a] < keys[b]; });
    int checks = 0;
    RowView::SortByNumber(
        ids, [&](RowId id) { return keys[id]; }, [&] { ++checks; });
    ASSERT_EQ(ids, expected) << "mask " << mask;
    EXPECT_GT(checks, 0);
  }
}

TEST(PackedIdsTest, KeepsEveryNumberWhenOneNeedsFourBytes) {
  data::PackedIds ids(std::vector<std::uint32_t>(5, data::PackedIds::kNone), 100);
  const std::vector<std::uint32_t> small = {0, 1, 0xFFFFFE, 70000};
  for (std::size_t i = 0; i < small.size(); ++i) ids.Set(i, small[i]);
  ids.Insert(2, 0xFFFFFF);  // the first that needs four bytes
  ids.Insert(0, 0xFFFFFFFE);
  // Before this, the entries read {0xFFFFFFFE, 0, 1, 0xFFFFFF, 0xFFFFFE, 70000, kNone}. Erasing
  // position 3 removes the 0xFFFFFF inserted above, and the numbers around it must read back
  // intact.
  ids.Erase(3);
  // Resize pads the six remaining entries to eight with kNone.
  ids.Resize(8, data::PackedIds::kNone);
  const std::vector<std::uint32_t> expected = {0xFFFFFFFE,
                                               0,
                                               1,
                                               0xFFFFFE,
                                               70000,
                                               data::PackedIds::kNone,
                                               data::PackedIds::kNone,
                                               data::PackedIds::kNone};
  ASSERT_EQ(ids.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ids[i], expected[i]) << i;
}

}  // namespace
