// Two views of one table on one connection hold its rows once when nothing changed between
// their openings, and each still shows the rows of its own moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/Initialization.h"
#include "data/RowView.h"
#include "engine/Engine.h"
#include "support/TempDatabase.h"
#include "support/TestDatabase.h"

namespace {

using testing_support::Engine;
using Rows = std::vector<std::string>;

// The rows a view shows, in the order it shows them.
Rows InOrder(TDataSet& dataset) {
  Rows rows;
  for (int i = 0; i < dataset.RecordCount(); ++i) {
    std::string row;
    for (int j = 0; j < dataset.FieldCount(); ++j) {
      if (j > 0) row += '|';
      row += VarToStr(dataset.ValueAt(i, j));
    }
    rows.push_back(row);
  }
  return rows;
}

// The rows a view shows, sorted: a server keeps no order after a change.
Rows Shown(TDataSet& dataset) {
  Rows rows = InOrder(dataset);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Makes `dataset` show the rows whose first field reads as one of `keys`, in that order.
void ShowKeys(TDataSet& dataset, const Rows& keys) {
  dataset.ArrangeRows([&](data::RowView& view) {
    std::vector<data::RowId> ids;
    for (const std::string& key : keys) {
      const std::vector<data::RowId> found = view.Select(
          [&](data::RowId id) { return VarToStr(dataset.ValueOf(id, 0)) == key; }, [] {});
      ids.insert(ids.end(), found.begin(), found.end());
    }
    view.Show(std::move(ids));
  });
}

class SharedReadingTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    RECORDCOPY_CREATE_DATABASE(db_, GetParam());
    RunInitializationHooks();
    db_->CreateOldTable(3);
    connection_ = new TADOConnection(&owner_);
    connection_->SetConnectionString(db_->ConnectionString());
    connection_->Open();
    connection_->Engine().Execute(testing_support::kCreateNewTable);
    db_->Exec("insert into \"NewTable\" select * from \"OldTable\"");
    query_ = new TADOQuery(&owner_);
    query_->SetConnection(connection_);
    query_->SetSQL("Select * From NewTable");
    table_ = new TADOTable(&owner_);
    table_->SetConnection(connection_);
    table_->SetTableName("NewTable");
  }

  std::unique_ptr<testing_support::TestDatabase> db_;
  TComponent owner_{nullptr};
  TADOConnection* connection_ = nullptr;
  TADOQuery* query_ = nullptr;
  TADOTable* table_ = nullptr;
};

const Rows kThree = {"1|Name 1|1.5", "2|Name 2|3", "3|Name 3|4.5"};

TEST_P(SharedReadingTest, TheSecondViewShowsTheRowsOfItsOwnMoment) {
  query_->Open();
  table_->Open();
  EXPECT_EQ(Shown(*query_), kThree);
  EXPECT_EQ(Shown(*table_), kThree);
  EXPECT_TRUE(table_->CanModify());

  // Changed by another connection, or by this one, between the two openings: read anew.
  struct Change {
    const char* what;
    bool own;
    Rows shown;
  };
  const Change changes[] = {
      {"delete from \"NewTable\" where \"oldtableID\" = 2",
       false,
       {"1|Name 1|1.5", "3|Name 3|4.5"}},
      {"update \"NewTable\" set \"price\" = 9 where \"oldtableID\" = 1",
       true,
       {"1|Name 1|9", "3|Name 3|4.5"}},
  };
  for (const Change& change : changes) {
    table_->Close();
    query_->Close();
    query_->Open();
    if (change.own) {
      connection_->Engine().Execute(change.what);
    } else {
      db_->Exec(change.what);
    }
    table_->Open();
    EXPECT_EQ(Shown(*table_), change.shown) << change.what;
  }
}

TEST_P(SharedReadingTest, AChangeThroughOneViewLeavesTheOtherAsItWasRead) {
  query_->Open();
  table_->Open();
  table_->Append();
  table_->FieldByName("oldtableID")->SetValue(Variant(7));
  table_->Post();
  table_->First();
  table_->Delete();
  EXPECT_EQ(Shown(*table_), (Rows{"2|Name 2|3", "3|Name 3|4.5", "7||"}));
  EXPECT_EQ(Shown(*query_), kThree);
  EXPECT_EQ(db_->Rows("select \"oldtableID\" from \"NewTable\" order by 1"), (Rows{"2", "3", "7"}));
  // Closing one leaves the other's rows alone.
  table_->Close();
  EXPECT_EQ(Shown(*query_), kThree);
}

TEST_P(SharedReadingTest, EachViewKeepsItsOwnArrangementOfTheRowsThroughAChange) {
  query_->Open();
  table_->Open();
  ShowKeys(*table_, {"3", "1"});
  ShowKeys(*query_, {"2"});
  EXPECT_EQ(InOrder(*table_), (Rows{"3|Name 3|4.5", "1|Name 1|1.5"}));
  EXPECT_EQ(InOrder(*query_), (Rows{"2|Name 2|3"}));
  EXPECT_EQ(table_->TableRecordCount(), 3);
  EXPECT_EQ(query_->TableRecordCount(), 3);

  // The table view changes its rows: it takes its own copy and keeps showing them as arranged.
  table_->First();
  table_->Edit();
  table_->FieldByName("price")->SetValue(Variant(9));
  table_->Post();
  EXPECT_EQ(InOrder(*table_), (Rows{"3|Name 3|9", "1|Name 1|1.5"}));
  table_->Next();
  EXPECT_EQ(VarToStr(table_->FieldByName("oldtableID")->Value()), "1");
  table_->Delete();
  EXPECT_EQ(InOrder(*table_), (Rows{"3|Name 3|9"}));
  EXPECT_EQ(table_->TableRecordCount(), 2);
  table_->Insert();
  table_->FieldByName("oldtableID")->SetValue(Variant(7));
  table_->Post();
  EXPECT_EQ(InOrder(*table_), (Rows{"7||", "3|Name 3|9"}));
  table_->ArrangeRows([](data::RowView& view) { view.Reset(); });
  EXPECT_EQ(Shown(*table_), (Rows{"2|Name 2|3", "3|Name 3|9", "7||"}));

  // The query view still shows the rows as read, as it arranged them.
  EXPECT_EQ(InOrder(*query_), (Rows{"2|Name 2|3"}));
  EXPECT_EQ(query_->TableRecordCount(), 3);
  query_->ArrangeRows([](data::RowView& view) { view.Reset(); });
  EXPECT_EQ(Shown(*query_), kThree);

  // A view that opens again shows every row it reads, arranged by nothing.
  table_->Close();
  table_->Open();
  EXPECT_EQ(Shown(*table_), (Rows{"2|Name 2|3", "3|Name 3|9", "7||"}));
  EXPECT_EQ(table_->RecordCount(), table_->TableRecordCount());
}

TEST_P(SharedReadingTest, AViewOpenedWhileTheOtherHoldsAnInsertedRowDoesNotSeeIt) {
  table_->Open();
  table_->Append();
  table_->FieldByName("oldtableID")->SetValue(Variant(8));
  query_->Open();
  EXPECT_EQ(Shown(*query_), kThree);
  table_->Cancel();
  EXPECT_EQ(Shown(*table_), kThree);
}

TEST_P(SharedReadingTest, AMissingTableStillFailsTheOpening) {
  db_->Exec("drop table \"NewTable\"");
  EXPECT_ANY_THROW(query_->Open());
  EXPECT_FALSE(query_->Active());
  EXPECT_ANY_THROW(table_->Open());
  EXPECT_FALSE(table_->Active());
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedReadingTest,
                         ::testing::ValuesIn(testing_support::AllEngines()),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return testing_support::EngineParamName(info.param);
                         });

}  // namespace
