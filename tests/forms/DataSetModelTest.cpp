// The grid's Qt model on its own, with no widget, over a real SQLite file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <string>
#include <vector>

#include "GridFixture.h"
#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/DataSource.h"
#include "data/Initialization.h"
#include "forms/BookmarkList.h"
#include "forms/DataSetModel.h"
#include "support/TempDatabase.h"

namespace {

using testing_support::TempDatabase;

class DataSetModelTest : public ::testing::Test {
 protected:
  DataSetModelTest() {
    RunInitializationHooks();
    db_.CreateOldTable(6);
    const testing_support::QueryOverFile data =
        testing_support::MakeQueryOverFile(owner_, db_.path(), "Select * From OldTable", false);
    connection_ = data.connection;
    query_ = data.query;
    source_ = data.source;
    model_.SetDataSource(source_);
    query_->Open();
  }

  // The names column as the model shows it, top to bottom.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int row = 0; row < model_.rowCount(); ++row) {
      names.push_back(model_.data(model_.index(row, 1), Qt::DisplayRole).toString().toStdString());
    }
    return names;
  }

  // Shows the rows whose key is at most `last_key`, largest key first.
  void ShowDescendingUpTo(long long last_key) {
    query_->ArrangeRows([&](data::RowView& view) {
      std::vector<data::RowId> ids = view.Select(
          [&](data::RowId row) { return query_->ValueOf(row, 0).AsInteger() <= last_key; }, [] {});
      data::RowView::SortByKey(
          ids, [&](data::RowId row) { return query_->ValueOf(row, 0).AsInteger(); },
          [](long long a, long long b) { return a > b; }, [] {});
      view.Show(std::move(ids));
    });
  }

  TempDatabase db_;
  TComponent owner_{nullptr};
  TADOConnection* connection_;
  TADOQuery* query_;
  TDataSource* source_;
  forms::DataSetModel model_;  // no widget shows it
};

TEST_F(DataSetModelTest, ShowsTheRowsOfTheViewInItsOrder) {
  EXPECT_EQ(model_.rowCount(), 6);
  EXPECT_EQ(model_.columnCount(), 3);
  EXPECT_EQ(model_.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "OldTable_Name");
  EXPECT_FALSE(model_.flags(model_.index(0, 0)) & Qt::ItemIsEditable);  // no view, no editing

  QSignalSpy resets(&model_, &QAbstractItemModel::modelReset);
  ShowDescendingUpTo(4);
  EXPECT_EQ(resets.count(), 1);  // at once, not after the event
  EXPECT_EQ(Names(), (std::vector<std::string>{"Name 4", "Name 3", "Name 2", "Name 1"}));
  // The indicator marks the current row where it is shown.
  query_->Last();
  EXPECT_EQ(model_.headerData(3, Qt::Vertical, Qt::DisplayRole).toString(), "\u25B6");
  EXPECT_EQ(model_.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), "");

  // A row inserted in the arranged view reaches Qt as one row, where it stands.
  QSignalSpy inserted(&model_, &QAbstractItemModel::rowsInserted);
  query_->SetRecNo(2);
  query_->Insert();
  query_->FieldByName("OldTableID")->SetValue(Variant(50));
  query_->FieldByName("OldTable_Name")->SetValue(Variant("New"));
  query_->Post();
  model_.Flush();
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Name 4", "New", "Name 3", "Name 2", "Name 1"}));

  query_->ArrangeRows([](data::RowView& view) { view.Reset(); });
  EXPECT_EQ(Names(), (std::vector<std::string>{"Name 1", "Name 2", "New", "Name 3", "Name 4",
                                               "Name 5", "Name 6"}));
}

TEST_F(DataSetModelTest, TheSelectionListKeepsRangesInTheOrderShown) {
  TBookmarkList selected;
  selected.SetDataSet(query_);
  selected.SelectAll();
  EXPECT_EQ(selected.Count(), 6);
  query_->SetRecNo(3);
  selected.Toggle(query_->GetBookmark());
  query_->SetRecNo(5);
  selected.Remove(query_->GetBookmark());
  query_->SetRecNo(3);
  selected.Insert(query_->GetBookmark());  // back in, at its place
  EXPECT_EQ(selected.Count(), 5);
  const auto names = [&] {
    std::vector<std::string> result;
    for (int i = 0; i < selected.Count(); ++i) {
      query_->GotoBookmark(selected.Items(i));
      result.push_back(query_->FieldByName("OldTable_Name")->AsString());
    }
    return result;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Name 1", "Name 2", "Name 3", "Name 4", "Name 6"}));

  // Carried over an arrangement: the hidden rows leave, the rest follow the new order.
  const std::vector<bool> marks = selected.SelectedRows();
  ShowDescendingUpTo(5);
  selected.SelectRows(marks);
  EXPECT_EQ(names(), (std::vector<std::string>{"Name 4", "Name 3", "Name 2", "Name 1"}));
  EXPECT_FALSE(selected.ContainsPosition(0));  // Name 5 was not selected

  // Rows coming and going move the ranges with them.
  selected.RowShownAt(2);  // a row between Name 3 and Name 2, not selected
  EXPECT_FALSE(selected.ContainsPosition(2));
  EXPECT_TRUE(selected.ContainsPosition(3));
  selected.RowGoneAt(2);
  EXPECT_EQ(selected.Count(), 4);
  EXPECT_TRUE(selected.ContainsPosition(2));
  selected.RowGoneAt(1);  // Name 4 (a selected row) goes from the list
  EXPECT_EQ(selected.Count(), 3);
  selected.SelectRange(7, 3);
  EXPECT_EQ(selected.Count(), 2);  // clamped to the five rows shown
}

}  // namespace
