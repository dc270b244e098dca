// The window bound to a PostgreSQL database: a server that is down at start-up, a server lost
// between two actions, and a user who may only read.
#include <gtest/gtest.h>

#include <QTableView>

#include "AnyEngineAppTest.h"
#include "support/PostgresDatabase.h"

namespace app_testing {
namespace {

using Rows = std::vector<std::string>;

int GridRows(TDBGrid* grid) {
  return static_cast<QTableView*>(grid->Widget())->model()->rowCount();
}

class PostgresWindowTest : public AnyEngineAppTest {
 protected:
  void SetUp() override { UseEngine(testing_support::Engine::Postgres); }
  testing_support::PostgresDatabase& server() {
    return static_cast<testing_support::PostgresDatabase&>(*database_);
  }
};

TEST_F(PostgresWindowTest, AServerDownAtStartUpShowsOneErrorAndAnEmptyWindow) {
  CreateFormFor("postgresql://recordcopy@%2Fnonexistent-socket-folder:5999/stock");
  ASSERT_EQ(Messages().size(), 1u);
  for (const char* part : {"database \"stock\"", "/nonexistent-socket-folder", "5999"}) {
    EXPECT_NE(Messages()[0].find(part), std::string::npos) << Messages()[0];
  }
  EXPECT_FALSE(form_->ADOConnection1->Connected());
  EXPECT_EQ(GridRows(form_->DBGrid1), 0);
  EXPECT_EQ(GridRows(form_->DBGrid2), 0);
}

TEST_F(PostgresWindowTest, ALostServerFailsTheNextCopyAndOpenRefreshReconnects) {
  database_->CreateOldTable(3);
  RunProgramSql(
      {"create table NewTable (oldtableID integer, oldtable_Name text(40), price float)"});
  CreateForm();
  Open();
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  ClickRow(form_->DBGrid1, 0);
  server().EndOtherSessions();
  Click(form_->Bt_ClonePSQL);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("was lost"), std::string::npos) << Messages()[0];
  EXPECT_EQ(NewTableRows(), Rows{});  // the copy did not start again on a new connection
  Open();
  EXPECT_EQ(Messages().size(), 1u) << Messages().back();
  EXPECT_EQ(GridRows(form_->DBGrid1), 3);
  ClickRow(form_->DBGrid1, 2);
  Click(form_->Bt_ClonePK);
  EXPECT_EQ(Messages().size(), 1u) << Messages().back();
  EXPECT_EQ(NewTableRows(), Rows{"3|Name 3|4.5"});
}

TEST_F(PostgresWindowTest, AUserWhoMayOnlyReadSeesBothTablesAndEveryCopyFailsAtCreate) {
  database_->CreateOldTable(2);
  RunProgramSql({"create table NewTable (oldtableID integer, oldtable_Name text(40), price float)",
                 "insert into NewTable values (9, 'kept', 1)"});
  database_->Exec(
      "do $$ begin if not exists (select from pg_roles where rolname = 'reader') then "
      "create role reader login; end if; end $$;"
      "revoke create on schema public from public; grant usage on schema public to reader;"
      "grant select on \"OldTable\", \"NewTable\" to reader");
  CreateFormFor(server().AddressAs("reader"));
  Open();
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(GridRows(form_->DBGrid1), 2);
  EXPECT_EQ(GridRows(form_->DBGrid2), 1);
  // NewTable belongs to another user: the copy stops at its DROP, NewTable untouched.
  ClickRow(form_->DBGrid1, 0);
  Click(form_->Bt_ClonePSQL);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages().back().find("The user \"reader\" may not do this"), std::string::npos)
      << Messages().back();
  EXPECT_EQ(NewTableRows(), Rows{"9|kept|1.0"});
  // Without NewTable every copy stops at the CREATE.
  database_->Exec("drop table \"NewTable\"");
  int shown = 1;
  for (TBitBtn* button : {form_->Bt_ClonePSQL, form_->Bt_CloneInsert, form_->Bt_ClonePK}) {
    Open();
    ClickRow(form_->DBGrid1, 0);
    Click(button);
    ASSERT_EQ(Messages().size(), static_cast<std::size_t>(shown += 2));  // Open: no NewTable
    EXPECT_NE(Messages().back().find("The user \"reader\" may not do this: permission denied"),
              std::string::npos)
        << Messages().back();
    EXPECT_NE(Messages().back().find("Create table NewTable"), std::string::npos)
        << Messages().back();
  }
  EXPECT_FALSE(database_->TableExists("NewTable"));
  EXPECT_EQ(database_->Rows("select count(*) from \"OldTable\""), Rows{"2"});
}
}  // namespace
}  // namespace app_testing
