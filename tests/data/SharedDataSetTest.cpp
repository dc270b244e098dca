// The data components over each engine: what a view shows, how its edits reach the table, and
// that a row another session changed is never overwritten.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/AdoCommand.h"
#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/Initialization.h"
#include "support/TestDatabase.h"

namespace {

using testing_support::Engine;
using Rows = std::vector<std::string>;

// Runs once per engine. SetUp creates a fresh database for GetParam(), runs the initialization
// hooks, and builds a connection and a query with owner_ as their owner; they are never deleted
// here. The connection is opened only by the tests themselves.
class AnyEngineDataSetTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    RECORDCOPY_CREATE_DATABASE(db_, GetParam());
    RunInitializationHooks();
    connection_ = new TADOConnection(&owner_);
    connection_->SetConnectionString(db_->ConnectionString());
    query_ = new TADOQuery(&owner_);
    query_->SetName("ADOQuery1");
    query_->SetConnection(connection_);
    query_->SetParamCheck(false);
  }

  // The connection is opened before the SQL is set and the query opened on it. The query is
  // returned so a test can use the call's result directly.
  TADOQuery* OpenQuery(const std::string& sql) {
    connection_->Open();
    query_->SetSQL(sql);
    query_->Open();
    return query_;
  }

  Rows OldTable() {
    return db_->Rows(
        "select \"OldTableID\", \"OldTable_Name\", \"Price\" from \"OldTable\" order by 1");
  }

  // db_ is declared before owner_, so owner_ and the components it owns are destroyed before the
  // database.
  std::unique_ptr<testing_support::TestDatabase> db_;
  TComponent owner_{nullptr};
  TADOConnection* connection_ = nullptr;
  TADOQuery* query_ = nullptr;
};

TEST_P(AnyEngineDataSetTest, AViewShowsTheStoredNamesTypesAndRows) {
  db_->CreateOldTable(3);
  db_->Exec(
      "update \"OldTable\" set \"OldTable_Name\" = 'Один', \"Price\" = null "
      "where \"OldTableID\" = 2");
  // The SQL names are unquoted and in a different case, yet each field comes back with the table's
  // own spelling.
  OpenQuery("Select * From OldTable Order By OldTableID");
  ASSERT_EQ(query_->FieldCount(), 3);
  EXPECT_EQ(query_->Fields(0)->FieldName(), "OldTableID");
  EXPECT_EQ(query_->Fields(0)->DataType(), ftInteger);
  EXPECT_EQ(query_->Fields(1)->FieldName(), "OldTable_Name");
  EXPECT_EQ(query_->Fields(1)->DataType(), ftString);
  EXPECT_EQ(query_->Fields(1)->Size(), 40);
  EXPECT_EQ(query_->Fields(2)->DataType(), ftFloat);
  EXPECT_EQ(query_->RecordCount(), 3);
  EXPECT_TRUE(query_->CanModify());
  query_->SetRecNo(2);
  // Record 2 in id order is the row updated above. FindField matches names without regard to case,
  // so the lowercase and uppercase spellings both find their columns.
  EXPECT_EQ(query_->FindField("oldtable_name")->AsString(), "Один");
  EXPECT_TRUE(query_->FindField("PRICE")->IsNull());
}

TEST_P(AnyEngineDataSetTest, EditsInsertsAndDeletesReachTheTable) {
  db_->CreateOldTable(3);
  OpenQuery("Select * From OldTable");
  query_->SetRecNo(3);
  const TBookmark third = query_->GetBookmark();
  query_->First();
  query_->Edit();
  query_->FieldByName("OldTable_Name")->SetValue(Variant("Edited"));
  query_->FieldByName("Price")->SetValue(Variant());
  query_->GotoBookmark(third);  // settles the edit
  query_->Insert();
  query_->FieldByName("OldTableID")->SetValue(Variant(10));
  query_->FieldByName("OldTable_Name")->SetValue(Variant("New"));
  query_->Post();
  query_->SetRecNo(2);
  query_->Delete();
  // Row 1 was edited, row 10 inserted with no price, and the row deleted at position 2 was id 2.
  EXPECT_EQ(OldTable(), (Rows{"1|Edited|NULL", "3|Name 3|4.5", "10|New|NULL"}));
  // A row whose value was null is found by that null.
  query_->First();
  query_->Edit();
  query_->FieldByName("Price")->SetValue(Variant(2.25));
  query_->Post();
  EXPECT_EQ(OldTable().front(), "1|Edited|2.25");
}

TEST_P(AnyEngineDataSetTest, ARowAnotherSessionChangedIsNotOverwritten) {
  db_->CreateOldTable(2);
  db_->Exec("update \"OldTable\" set \"Price\" = null where \"OldTableID\" = 2");
  OpenQuery("Select * From OldTable");
  query_->Edit();
  query_->FieldByName("OldTable_Name")->SetValue(Variant("Mine"));
  // Another session changes a column this edit never touched. Post must still refuse, because the
  // row no longer matches what was read.
  db_->Exec("update \"OldTable\" set \"Price\" = 99 where \"OldTableID\" = 1");
  EXPECT_THROW(query_->Post(), EDatabaseError);
  // A refused post leaves the dataset in edit mode with the change pending, so the caller decides
  // whether to Cancel.
  EXPECT_EQ(query_->State(), dsEdit);
  query_->Cancel();
  query_->Last();  // its price was null when read
  query_->Edit();
  query_->FieldByName("OldTable_Name")->SetValue(Variant("Mine too"));
  // This row's price was NULL when read and becomes 1 elsewhere, so the check must also notice a
  // NULL turning into a value.
  db_->Exec("update \"OldTable\" set \"Price\" = 1 where \"OldTableID\" = 2");
  EXPECT_THROW(query_->Post(), EDatabaseError);
  query_->Cancel();
  // Both outside updates stand, and neither name was overwritten.
  EXPECT_EQ(OldTable(), (Rows{"1|Name 1|99.0", "2|Name 2|1.0"}));
}

// The server's types that have no `=` (json, xml, point, ...) or one that does not tell values
// apart (path compares its points' count, box and circle their areas, interval its length): a row
// holding one is saved when nobody changed it, and refused when another session changed that
// value to one such an `=` would take for the same.
TEST_P(AnyEngineDataSetTest, ARowOfAnyServerTypeIsSavedAndItsChangeElsewhereSeen) {
  // These column types exist only on the Postgres engine, so every other engine skips the test.
  if (GetParam() != Engine::Postgres) GTEST_SKIP() << "the server's own types";
  struct Case {
    const char* type;
    const char* value;
    const char* changed_elsewhere;
  };
  const Case cases[] = {
      {"json", "{\"a\": 1}", "{\"a\": 2}"},
      {"xml", "<a>1</a>", "<a>2</a>"},
      {"point", "(1,2)", "(2,1)"},
      {"line", "{1,-1,0}", "{1,-1,1}"},
      {"lseg", "[(0,0),(1,1)]", "[(0,0),(2,2)]"},
      {"path", "((0,0),(1,1),(2,0))", "((0,0),(1,1),(3,0))"},
      {"polygon", "((0,0),(1,1),(2,0))", "((0,0),(1,1),(3,0))"},
      {"box", "(1,1),(0,0)", "(3,3),(2,2)"},
      {"circle", "<(0,0),1>", "<(5,5),1>"},
      {"pg_snapshot", "10:20:10,14,15", "10:20:11"},
      {"txid_snapshot", "10:20:10,14,15", "10:20:11"},
      {"jsonpath", "$.a", "$.b"},
      {"refcursor", "c1", "c2"},
      {"interval", "1 day", "24:00:00"},
  };
  connection_->Open();
  for (const Case& c : cases) {
    // Each type gets its own table, so the row left by one case cannot affect the next.
    const std::string table = std::string("odd_") + c.type;
    // Values are spliced into the SQL as quoted literals, which works because none of them holds a
    // quote.
    db_->Exec("create table " + table + " (id integer primary key, v " + c.type +
              ", name text); insert into " + table + " values (1, '" + c.value + "', 'before')");
    OpenQuery("select * from " + table);
    query_->Edit();
    query_->FieldByName("name")->SetValue(Variant("after"));
    // No one else has touched the row yet, so the first post must succeed even though the type's
    // own = cannot find it.
    EXPECT_NO_THROW(query_->Post()) << c.type;
    EXPECT_EQ(db_->Rows("select name from " + table), Rows{"after"}) << c.type;

    query_->Edit();
    query_->FieldByName("name")->SetValue(Variant("overwritten"));
    // Only the odd-typed column changes elsewhere, so the refusal can come only from noticing that
    // value.
    db_->Exec("update " + table + " set v = '" + c.changed_elsewhere + "'");
    EXPECT_THROW(query_->Post(), EDatabaseError) << c.type;
    query_->Cancel();
    EXPECT_EQ(db_->Rows("select name from " + table), Rows{"after"}) << c.type;
    // The query is closed before the next case so OpenQuery can open it on the next table.
    query_->Close();
  }
}

TEST_P(AnyEngineDataSetTest, TheTableComponentWritesEachPostedRowAtOnce) {
  connection_->Open();
  TADOCommand command(&owner_);
  command.SetConnection(connection_);
  command.SetCommandText(
      "Create table NewTable   \n(oldtableID    integer  \n,oldtable_Name text(40) \n"
      ",price         float    \n);                      \n");
  command.Execute();
  TADOTable table(&owner_);
  table.SetConnection(connection_);
  table.SetTableName("NewTable");
  table.Open();
  // The table keeps the spelling it was created with, despite the mixed case and padding in the
  // command text.
  EXPECT_EQ(table.Fields(0)->FieldName(), "oldtableID");
  for (int i = 1; i <= 2; ++i) {
    table.Insert();
    // Field lookup ignores case here too, so OLDTABLEID and oldtable_name find their columns.
    table.FieldByName("OLDTABLEID")->SetValue(Variant(i));
    table.FieldByName("oldtable_name")->SetValue(Variant("Row " + std::to_string(i)));
    table.Post();
    // The count is read from the database right after each Post, so a row held back in the
    // component would show as a count lagging behind i.
    EXPECT_EQ(db_->Rows("select count(*) from \"NewTable\""), Rows{std::to_string(i)});
  }
  // A key the column cannot hold fails the post and leaves the row pending.
  table.Insert();
  // 1 << 40 does not fit the integer column, so the post throws and the row stays in insert state.
  table.FieldByName("oldtableID")->SetValue(Variant(std::int64_t{1} << 40));
  EXPECT_THROW(table.Post(), Exception);
  EXPECT_EQ(table.State(), dsInsert);
  table.Cancel();
  // Only the two rows that were posted reached the table.
  EXPECT_EQ(db_->RowsInWriteOrder("\"NewTable\"", "\"oldtableID\", \"oldtable_Name\""),
            (Rows{"1|Row 1", "2|Row 2"}));
}

TEST_P(AnyEngineDataSetTest, AnInsertedRowGetsTheKeyTheEngineNumbers) {
  connection_->Open();
  TADOCommand command(&owner_);
  command.SetConnection(connection_);
  // The counter column is left unset on insert below, so its value must come from the engine.
  command.SetCommandText("create table Items (Id counter, Name text(20))");
  command.Execute();
  command.SetCommandText("insert into Items (Id, Name) values (10, 'ten')");
  command.Execute();
  OpenQuery("select * from items");
  query_->Insert();
  query_->FieldByName("name")->SetValue(Variant("new"));
  query_->Post();
  // After Post, the field holds the key the engine assigned, and looking the row up by that key
  // finds the new name.
  const std::string id = query_->FieldByName("id")->AsString();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(db_->Rows("select \"Name\" from \"Items\" where \"Id\" = " + id), Rows{"new"});
}

TEST_P(AnyEngineDataSetTest, OpeningAMissingTableFailsAndStaysClosed) {
  connection_->Open();
  query_->SetSQL("Select * From NewTable");
  EXPECT_THROW(query_->Open(), Exception);
  // The failed open leaves the query inactive with no fields behind.
  EXPECT_FALSE(query_->Active());
  EXPECT_EQ(query_->FieldCount(), 0);
}

// One instance runs per engine from AllEngines, and EngineParamName puts the engine into each
// test's name.
INSTANTIATE_TEST_SUITE_P(Engines, AnyEngineDataSetTest,
                         ::testing::ValuesIn(testing_support::AllEngines()),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return testing_support::EngineParamName(info.param);
                         });

}  // namespace
