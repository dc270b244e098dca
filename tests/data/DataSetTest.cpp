/*
 * Tests the dataset layer over a temporary database: opening a TADOQuery and reading its fields,
 * bookmarks, row arrangements, inserts, edits, posts and deletes with their conflict rules, a
 * TADOTable, a failed load, and the events a TDataSource passes to its links. DataSetTest opens
 * nothing in its constructor; OpenQuery opens the connection and then the query, so a test makes
 * its tables through db_ first. Results are checked through the cursor and also in the file with
 * db_.Rows, whose rows the expected values show as columns joined by '|', with NULL for a null.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/DataSource.h"
#include "data/Initialization.h"
#include "support/TempDatabase.h"

namespace {

using testing_support::JetConnectionString;
using testing_support::TempDatabase;

// A connection and a query over a fresh database, owned by one component as a window would.
class DataSetTest : public ::testing::Test {
 protected:
  DataSetTest() {
    RunInitializationHooks();
    connection_ = new TADOConnection(&owner_);
    connection_->SetConnectionString(JetConnectionString(db_.path()));
    query_ = new TADOQuery(&owner_);
    query_->SetName("ADOQuery1");
    query_->SetConnection(connection_);
    // ParamCheck is off, so SQL text is taken as written, without ':' markers becoming parameters.
    query_->SetParamCheck(false);
  }

  // The connection opens only here, which lets a test create its tables through db_ beforehand.
  TADOQuery* OpenQuery(const std::string& sql) {
    connection_->Open();
    query_->SetSQL(sql);
    query_->Open();
    return query_;
  }

  // The name column of the row under the cursor; tables from CreateOldTable hold "Name k" in row
  // k, as the tests below expect.
  std::string NameOfCurrent() { return query_->FieldByName("OldTable_Name")->AsString(); }

  // owner_ is declared after db_, so it and its components go before the database does.
  TempDatabase db_;
  TComponent owner_{nullptr};
  TADOConnection* connection_;
  TADOQuery* query_;
};

TEST_F(DataSetTest, OpenExposesFieldsAndRows) {
  db_.Exec(
      "create table OldTable (OldTableID integer primary key, OldTable_Name text(40), "
      "Price float, price_note text);"
      "insert into OldTable values (1, 'Один', 1.5, null), (-7, null, null, 'x');");
  OpenQuery("Select * From OldTable");
  ASSERT_EQ(query_->FieldCount(), 4);
  EXPECT_EQ(query_->Fields(0)->FieldName(), "OldTableID");
  // A column declared text(40) gives ftString with Size 40; float gives ftFloat.
  EXPECT_EQ(query_->Fields(0)->DataType(), ftInteger);
  EXPECT_EQ(query_->Fields(1)->DataType(), ftString);
  EXPECT_EQ(query_->Fields(1)->Size(), 40);
  EXPECT_EQ(query_->Fields(2)->DataType(), ftFloat);
  EXPECT_EQ(query_->RecordCount(), 2);
  // Rows come in the statement's order (here: by key).
  EXPECT_EQ(query_->FindField("oldtableid")->AsString(), "-7");
  // The null name of row -7 reads as "" through AsString, so IsNull is what tells null from empty.
  EXPECT_EQ(query_->FindField("OLDTABLE_NAME")->AsString(), "");
  EXPECT_TRUE(query_->FindField("OldTable_Name")->IsNull());
  query_->Next();
  EXPECT_EQ(query_->FindField("OldTableID")->AsString(), "1");
  EXPECT_EQ(query_->FindField("oldtable_name")->AsString(), "Один");
  EXPECT_EQ(query_->FindField("PRICE")->AsString(), "1.5");
  EXPECT_EQ(query_->FindField("Nothing"), nullptr);
}

TEST_F(DataSetTest, FindFieldTakesTheFirstMatchInColumnOrder) {
  db_.Exec("create table t (a integer);");
  OpenQuery("select 1 as Price, 2 as PRICE, 3 as price");
  // The three columns differ only in case; FindField returns column 0, whose value is "1".
  EXPECT_EQ(query_->FindField("price"), query_->Fields(0));
  EXPECT_EQ(query_->FindField("Price")->AsString(), "1");
}

TEST_F(DataSetTest, OpeningFinishesTheStatementAtOnce) {
  db_.CreateOldTable(3);
  OpenQuery("Select * From OldTable");
  // A statement still reading the table would make the engine refuse to drop it.
  connection_->Engine().Execute("Drop table OldTable");
  // The rows were copied at opening, so the count stays 3 after the table is gone.
  EXPECT_EQ(query_->RecordCount(), 3);
}

TEST_F(DataSetTest, OpeningAMissingTableFailsAndStaysClosed) {
  connection_->Open();
  query_->SetSQL("Select * From NewTable");
  EXPECT_THROW(query_->Open(), Exception);
  // Nothing from the failed opening remains: the query is inactive and has no fields.
  EXPECT_FALSE(query_->Active());
  EXPECT_EQ(query_->FieldCount(), 0);
}

TEST_F(DataSetTest, BookmarksSurviveInsertsAndDeletesOfOtherRows) {
  db_.CreateOldTable(5);
  OpenQuery("Select * From OldTable");
  query_->SetRecNo(2);
  const TBookmark second = query_->GetBookmark();
  query_->SetRecNo(4);
  const TBookmark fourth = query_->GetBookmark();

  query_->SetRecNo(3);
  query_->Insert();  // before row 3
  query_->FieldByName("OldTableID")->SetValue(Variant(100));
  query_->FieldByName("OldTable_Name")->SetValue(Variant("Inserted"));
  query_->Post();
  const TBookmark inserted = query_->GetBookmark();
  EXPECT_EQ(query_->RecNo(), 3);
  query_->First();
  // The first row is deleted from the table as well as from the view.
  query_->Delete();

  // The fourth row's position went up by one for the insert before it and back down by one for the
  // deleted row 1: 4 + 1 - 1 = 4.
  query_->GotoBookmark(fourth);
  EXPECT_EQ(NameOfCurrent(), "Name 4");
  EXPECT_EQ(query_->RecNo(), 4);  // rows 2, 3, inserted, 4, 5 after row 1 went
  query_->GotoBookmark(second);
  EXPECT_EQ(NameOfCurrent(), "Name 2");
  // CompareBookmarks compares current positions: -1 when the first comes earlier, 1 when later, 0
  // when they are the same row.
  EXPECT_EQ(query_->CompareBookmarks(second, inserted), -1);
  EXPECT_EQ(query_->CompareBookmarks(fourth, inserted), 1);
  EXPECT_EQ(query_->CompareBookmarks(fourth, fourth), 0);
  // The inserted row is in the table with key 100, and row 1 is gone from it.
  EXPECT_EQ(
      db_.Rows("select OldTableID, OldTable_Name from OldTable order by OldTableID"),
      (std::vector<std::string>{"2|Name 2", "3|Name 3", "4|Name 4", "5|Name 5", "100|Inserted"}));

  // A new opening makes new rows: old bookmarks name nothing.
  query_->Close();
  query_->Open();
  EXPECT_FALSE(query_->BookmarkValid(second));
  // A bookmark from before reopening is invalid, and going to it throws EDatabaseError.
  EXPECT_THROW(query_->GotoBookmark(second), EDatabaseError);
}

// The even keys, largest first.
void ShowEvenKeysDescending(TDataSet& dataset) {
  const int key = dataset.FieldByName("OldTableID")->Index();
  // ArrangeRows hands the callback a RowView: Select keeps the rows whose key is even, SortByKey
  // orders them with the larger key first, and Show makes that list the rows the cursor walks.
  // With keys 1 to 6 the view becomes 6, 4, 2.
  dataset.ArrangeRows([&](data::RowView& view) {
    std::vector<data::RowId> ids = view.Select(
        [&](data::RowId row) { return dataset.ValueOf(row, key).AsInteger() % 2 == 0; }, [] {});
    data::RowView::SortByKey(
        ids, [&](data::RowId row) { return dataset.ValueOf(row, key).AsInteger(); },
        [](long long a, long long b) { return a > b; }, [] {});
    view.Show(std::move(ids));
  });
}

std::vector<std::string> NamesShown(TDataSet& dataset) {
  std::vector<std::string> names;
  // Walks from First until Eof, so it leaves the cursor at Eof.
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    names.push_back(dataset.FieldByName("OldTable_Name")->AsString());
  }
  return names;
}

TEST_F(DataSetTest, TheCursorWalksTheRowsAsArranged) {
  db_.CreateOldTable(6);
  OpenQuery("Select * From OldTable");
  query_->SetRecNo(2);
  const TBookmark second = query_->GetBookmark();
  query_->SetRecNo(3);
  const TBookmark third = query_->GetBookmark();
  ShowEvenKeysDescending(*query_);
  EXPECT_EQ(query_->RecordCount(), 3);
  // RecordCount counts the shown rows (3), TableRecordCount all six that were read.
  EXPECT_EQ(query_->TableRecordCount(), 6);
  EXPECT_EQ(NamesShown(*query_), (std::vector<std::string>{"Name 6", "Name 4", "Name 2"}));
  EXPECT_TRUE(query_->BookmarkValid(second));
  EXPECT_FALSE(query_->BookmarkValid(third));  // hidden: no row to go to
  EXPECT_THROW(query_->GotoBookmark(third), EDatabaseError);
  query_->GotoBookmark(second);
  // The bookmarked second row is still reachable, now third in the order 6, 4, 2.
  EXPECT_EQ(query_->RecNo(), 3);

  // A row inserted before "Name 4" stands there, shown, whatever its key; a deleted one goes.
  query_->SetRecNo(2);
  query_->Insert();
  query_->FieldByName("OldTableID")->SetValue(Variant(7));
  query_->FieldByName("OldTable_Name")->SetValue(Variant("Inserted"));
  query_->Post();
  EXPECT_EQ(query_->RecNo(), 2);
  query_->Last();
  // Deleting the last row removes Name 2, leaving 6, Inserted, 4; TableRecordCount stays 6, as one
  // row came and one went.
  query_->Delete();
  EXPECT_EQ(NamesShown(*query_), (std::vector<std::string>{"Name 6", "Inserted", "Name 4"}));
  EXPECT_EQ(query_->TableRecordCount(), 6);

  // An arrangement given up changes nothing; reset shows every row, in the order read.
  query_->SetRecNo(2);
  EXPECT_THROW(query_->ArrangeRows([](data::RowView&) { throw EDatabaseError("stopped"); }),
               EDatabaseError);
  // The thrown arrangement leaves the position at 2 and the three shown rows as they were.
  EXPECT_EQ(query_->RecNo(), 2);
  EXPECT_EQ(query_->RecordCount(), 3);
  // Reset shows all rows again in read order, the inserted row where it was put, before Name 4,
  // and without the deleted Name 2.
  query_->ArrangeRows([](data::RowView& view) { view.Reset(); });
  EXPECT_EQ(NamesShown(*query_), (std::vector<std::string>{"Name 1", "Name 3", "Inserted", "Name 4",
                                                           "Name 5", "Name 6"}));
  ShowEvenKeysDescending(*query_);
  query_->Close();
  query_->Open();
  EXPECT_EQ(query_->RecordCount(), 6);  // a new opening shows every row
}

TEST_F(DataSetTest, MovingToABookmarkSettlesThePendingChange) {
  db_.CreateOldTable(3);
  OpenQuery("Select * From OldTable");
  query_->SetRecNo(3);
  const TBookmark third = query_->GetBookmark();

  // An edit with changes is saved.
  query_->First();
  query_->Edit();
  query_->FieldByName("OldTable_Name")->SetValue(Variant("Edited"));
  // Moving to a bookmark during an edit with changes posts it: the state is back to dsBrowse and
  // the new name is in the table.
  query_->GotoBookmark(third);
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(db_.Rows("select OldTable_Name from OldTable where OldTableID = 1"),
            std::vector<std::string>{"Edited"});

  // An insert without changes is dropped, and so is an unchanged edit.
  query_->First();
  query_->Insert();
  // The blank inserted row counts while pending (4) and is dropped on moving away (3).
  EXPECT_EQ(query_->RecordCount(), 4);
  query_->GotoBookmark(third);
  EXPECT_EQ(query_->RecordCount(), 3);
  // An edit with no changes simply ends; the table still holds three rows.
  query_->Edit();
  query_->GotoBookmark(third);
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(db_.Rows("select count(*) from OldTable"), std::vector<std::string>{"3"});
}

TEST_F(DataSetTest, ARowChangedByAnotherProgramIsNotOverwritten) {
  db_.CreateOldTable(2);
  OpenQuery("Select * From OldTable");
  query_->Edit();
  query_->FieldByName("OldTable_Name")->SetValue(Variant("Mine"));
  // Another program changes Price of the row being edited; Post throws although the user changed a
  // different column.
  db_.Exec("update OldTable set Price = 99 where OldTableID = 1");
  EXPECT_THROW(query_->Post(), EDatabaseError);
  EXPECT_EQ(query_->State(), dsEdit);  // the user's change is still there to retry or cancel
  EXPECT_EQ(query_->FieldByName("OldTable_Name")->AsString(), "Mine");
  EXPECT_EQ(db_.Rows("select OldTable_Name, Price from OldTable where OldTableID = 1"),
            std::vector<std::string>{"Name 1|99.0"});
  // Cancel discards "Mine" before the next part.
  query_->Cancel();

  // A row removed meanwhile can neither be changed nor deleted.
  query_->Last();
  db_.Exec("delete from OldTable where OldTableID = 2");
  // Deleting row 2, which is already gone from the table, throws, and the view keeps both rows.
  EXPECT_THROW(query_->Delete(), EDatabaseError);
  EXPECT_EQ(query_->RecordCount(), 2);
}

TEST_F(DataSetTest, ATableWithoutKeyChangesOneRowOrNone) {
  db_.Exec(
      "create table Loose (a integer, b text);"
      "insert into Loose values (1, 'x'), (1, 'x'), (2, null);");
  OpenQuery("select * from Loose");
  query_->Last();
  query_->Edit();
  query_->Fields(1)->SetValue(Variant("y"));
  // The row (2, null) matches exactly one stored row, so its change is written.
  query_->Post();
  EXPECT_EQ(db_.Rows("select a, b from Loose where a = 2"), std::vector<std::string>{"2|y"});

  query_->First();
  query_->Edit();
  query_->Fields(1)->SetValue(Variant("z"));
  // The first row is identical to the second, so the change would reach two rows; Post throws and
  // both keep 'x'.
  EXPECT_THROW(query_->Post(), EDatabaseError);
  EXPECT_EQ(db_.Rows("select count(*) from Loose where b = 'x'"), std::vector<std::string>{"2"});
}

TEST_F(DataSetTest, InsertPutsTheRowBeforeTheCurrentOneAndFillsTheKey) {
  db_.Exec(
      "create table Items (id integer primary key, name text);"
      "insert into Items values (10, 'ten');");
  OpenQuery("select * from Items");
  query_->Insert();
  query_->FieldByName("name")->SetValue(Variant("new"));
  query_->Post();
  // The new row goes before 'ten', at position 1, and gets key 11, one past the only key 10.
  EXPECT_EQ(query_->RecNo(), 1);
  EXPECT_EQ(query_->FieldByName("id")->AsString(), "11");
  query_->Next();
  EXPECT_EQ(query_->FieldByName("name")->AsString(), "ten");
  EXPECT_EQ(db_.Rows("select id, name from Items order by id"),
            (std::vector<std::string>{"10|ten", "11|new"}));
}

TEST_F(DataSetTest, AFailedInsertLeavesTheRowPendingAndTheTableUnchanged) {
  db_.Exec("create table Items (id integer primary key, name text not null);");
  OpenQuery("select * from Items");
  query_->Append();
  query_->FieldByName("id")->SetValue(Variant(1));
  // The not-null name is missing, so Post throws; the row stays pending in dsInsert and the table
  // stays empty until Cancel drops it.
  EXPECT_THROW(query_->Post(), Exception);
  EXPECT_EQ(query_->State(), dsInsert);
  EXPECT_EQ(db_.Rows("select count(*) from Items"), std::vector<std::string>{"0"});
  query_->Cancel();
  EXPECT_EQ(query_->RecordCount(), 0);
}

TEST_F(DataSetTest, ViewsOverExpressionsAreReadOnly) {
  db_.CreateOldTable(1);
  OpenQuery("select OldTableID + 1 as Next from OldTable");
  // The only column is an expression, so the query cannot be modified and Edit throws.
  EXPECT_FALSE(query_->CanModify());
  EXPECT_THROW(query_->Edit(), EDatabaseError);
}

TEST_F(DataSetTest, TableComponentOpensItsTableAndClosesWithTheConnection) {
  db_.CreateOldTable(2);
  connection_->Open();
  TADOTable table(&owner_);
  table.SetConnection(connection_);
  table.SetTableName("OldTable");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_TRUE(table.CanModify());
  connection_->Close();
  // Closing the connection deactivates the table along with it.
  EXPECT_FALSE(table.Active());
  connection_->Open();
  table.SetTableName("Missing");
  EXPECT_THROW(table.Open(), Exception);
}

// A dataset fed by the test itself, with one integer field; its first opening fails halfway
// through its second row.
class FailingOnceDataSet : public TDataSet {
 public:
  FailingOnceDataSet() : TDataSet(nullptr) {}

 protected:
  void LoadRows(Loader& loader) override {
    loader.AddField({"n", ftInteger, 0});
    loader.BeginRow().Integer(1);
    loader.EndRow();
    loader.BeginRow().Integer(2);
    // std::exchange returns true and clears fail_, so only the first Open throws, between BeginRow
    // and EndRow of the second row.
    if (std::exchange(fail_, false)) throw EDatabaseError("the statement failed");
    loader.EndRow();
  }

 private:
  bool fail_ = true;
};

TEST(DataSetLoadTest, AFailedOpeningLeavesNothingBehindForTheNext) {
  FailingOnceDataSet dataset;
  EXPECT_THROW(dataset.Open(), EDatabaseError);
  EXPECT_FALSE(dataset.Active());
  // No field is left over from the failed try; the next opening then has one field and exactly two
  // rows.
  EXPECT_EQ(dataset.FieldCount(), 0);
  dataset.Open();
  ASSERT_EQ(dataset.RecordCount(), 2);
  EXPECT_EQ(dataset.Fields(0)->Value(), Variant(1));
  dataset.Next();
  EXPECT_EQ(dataset.Fields(0)->Value(), Variant(2));
}

// Records what a view would hear from its data source.
class RecordingLink : public TDataLink {
 public:
  void DataChanged(const TDataChange& change) override { events.push_back(change.event); }
  std::vector<TDataEvent> events;
};

TEST_F(DataSetTest, DataSourceTellsItsLinksAboutEveryChange) {
  db_.CreateOldTable(2);
  TDataSource source(&owner_);
  RecordingLink link;
  // The link is attached before the source has a dataset and becomes active once the query opens.
  link.SetDataSource(&source);
  source.SetDataSet(query_);
  OpenQuery("Select * From OldTable");
  EXPECT_TRUE(link.Active());
  source.SetAutoEdit(false);
  // With AutoEdit off the source does not start an edit; with it on, Edit returns true and the
  // change below is made in edit mode.
  EXPECT_FALSE(source.Edit());
  source.SetAutoEdit(true);
  EXPECT_TRUE(source.Edit());
  link.events.clear();
  query_->FieldByName("Price")->SetValue(Variant(3));
  query_->Post();
  // The UpdateData between the two RowChanged events arrives while the row is being posted;
  // CancellingLink below reacts to it.
  EXPECT_EQ(link.events,
            (std::vector<TDataEvent>{TDataEvent::RowChanged, TDataEvent::UpdateData,
                                     TDataEvent::RowChanged, TDataEvent::StateChanged}));
  query_->Close();
  EXPECT_FALSE(link.Active());
  // Closing deactivates the link, and ActiveChanged is its last event.
  EXPECT_EQ(link.events.back(), TDataEvent::ActiveChanged);
}

// A view that drops the pending row when asked for its input, as a grid does when an error box
// takes the focus from it.
class CancellingLink : public TDataLink {
 public:
  explicit CancellingLink(TDataSet* dataset) : dataset_(dataset) {}
  void DataChanged(const TDataChange& change) override {
    // UpdateData reaches links in the middle of Post, so this cancels the row while it is being
    // posted.
    if (change.event == TDataEvent::UpdateData) dataset_->Cancel();
  }

 private:
  TDataSet* dataset_;
};

TEST_F(DataSetTest, APendingRowAViewDropsWhileBeingPostedWritesNothing) {
  db_.CreateOldTable(3);
  OpenQuery("Select * From OldTable");
  TDataSource source(&owner_);
  source.SetDataSet(query_);
  CancellingLink link(query_);
  link.SetDataSource(&source);
  // The same check runs for a blank insert and for an edit with a change, both on row 2.
  for (const bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "insert" : "edit");
    query_->SetRecNo(2);
    if (insert) {
      query_->Insert();
    } else {
      query_->Edit();
      query_->FieldByName("OldTable_Name")->SetValue(Variant("Dropped"));
    }
    // Post returns without throwing, and the link's cancel wins: browse state, three rows, the
    // cursor on Name 2 and the table unchanged.
    query_->Post();
    EXPECT_EQ(query_->State(), dsBrowse);
    EXPECT_EQ(query_->RecordCount(), 3);
    EXPECT_EQ(NameOfCurrent(), "Name 2");
    EXPECT_EQ(db_.Rows("select OldTableID, OldTable_Name from OldTable"),
              (std::vector<std::string>{"1|Name 1", "2|Name 2", "3|Name 3"}));
  }
}

TEST_F(DataSetTest, APostedRowHoldsTheValuesAsTheDatabaseStoredThem) {
  // A datetime column takes what reads as a number as that number; a column of no type keeps
  // text as text.
  db_.Exec(
      "create table OldTable (OldTableID integer primary key, Added datetime, Note);"
      "insert into OldTable values (1, '2024-01-05 10:00:00', 'a');");
  OpenQuery("Select * From OldTable");
  query_->Edit();
  // Both columns get the text "1e3": the datetime one stores it as the integer 1000, the typeless
  // one keeps the text.
  query_->FieldByName("Added")->SetValue(Variant("1e3"));
  query_->FieldByName("Note")->SetValue(Variant("1e3"));
  query_->Post();
  query_->Insert();
  // The inserted row sets only Added, to "-0.", which is stored as integer 0; its key is filled as
  // 2 and Note stays NULL.
  query_->FieldByName("Added")->SetValue(Variant("-0."));
  query_->Post();
  query_->Last();
  // After posting, field values are read back as stored: 1000, not "1e3".
  EXPECT_EQ(query_->FieldByName("Added")->Value(), Variant(1000));
  EXPECT_EQ(query_->FieldByName("Note")->Value(), Variant("1e3"));
  query_->First();
  // The insert went before row 1, the current row then, so First finds key 2.
  EXPECT_EQ(query_->FieldByName("OldTableID")->Value(), Variant(2));
  EXPECT_EQ(query_->FieldByName("Added")->Value(), Variant(0));
  EXPECT_EQ(db_.Rows("select OldTableID, typeof(Added), Added, Note from OldTable"),
            (std::vector<std::string>{"1|integer|1000|1e3", "2|integer|0|NULL"}));
}

}  // namespace
