// What only the MariaDB engine does: its own sql_mode whatever the server's, names compared
// ignoring case on a server that stores them exactly, and a table dropped and made again inside
// a transaction, which the server would commit at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "engine/dialect/JetTypes.h"
#include "support/MariaDbDatabase.h"

namespace {

using engine::EngineError;
using engine_testing::CaughtEngineError;
using testing_support::MariaDbDatabase;
using Kind = EngineError::Kind;
using Rows = std::vector<std::string>;

constexpr const char* kCreateNewTable =
    "Create table NewTable (oldtableID integer, oldtable_Name text(40), price float)";

class MariaDbEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    db_ = MariaDbDatabase::Create(&why);
    if (!db_) {
      if (testing_support::MustRunEveryEngine()) FAIL() << why;
      GTEST_SKIP() << why;
    }
  }
  std::unique_ptr<engine::Connection> Connect() {
    return engine::Open(db_->DataSource(), engine::OpenMode::ReadWrite);
  }
  // NewTable with one row, (1, 'old', 1.5).
  void MakeOldNewTable(engine::Connection& connection) {
    connection.Execute(kCreateNewTable);
    connection.Execute("insert into NewTable values (1, 'old', 1.5)");
  }

  std::unique_ptr<MariaDbDatabase> db_;
};

TEST_F(MariaDbEngineTest, TheSessionKeepsItsOwnModeWhateverTheServers) {
  db_->Exec("set global sql_mode = ''");  // the server's own would cut and guess
  auto connection = Connect();
  db_->Exec("set global sql_mode = DEFAULT");
  connection->Execute(kCreateNewTable);
  // 41 characters into text(40): refused, never cut.
  const std::string name41(41, 'x');
  auto insert =
      connection->Prepare("insert into NewTable (oldtableID, oldtable_Name) values (1, ?)");
  insert->Bind(0, engine::Value(name41));
  const EngineError error = CaughtEngineError([&] { insert->Step(); });
  EXPECT_EQ(error.kind(), Kind::Constraint) << error.Message();
  EXPECT_EQ(error.Message(), "The value " + engine::ShownValue(engine::Value(name41)) +
                                 " for column \"oldtable_Name\" of table \"NewTable\" does not "
                                 "fit its type text(40): it holds text of at most 40 characters.");
  insert->Bind(0, engine::Value(std::string(40, 'y')));
  insert->Step();
  // 40 characters beyond ASCII fit: the column counts characters, not bytes.
  insert->Bind(0, engine::Value(std::string("\xd1\x8f").append(std::string(39, 'z'))));
  insert->Step();
  // A backslash in a literal is a backslash; double quotes name.
  connection->Execute("insert into NewTable (oldtableID, oldtable_Name) values (2, 'C:\\new')");
  EXPECT_EQ(db_->Rows("select oldtable_Name from NewTable where oldtableID = 2"), Rows{"C:\\new"});
  EXPECT_EQ(db_->Rows("select count(*) from NewTable"), Rows{"3"});
}

TEST_F(MariaDbEngineTest, ATableMadeInPlainSqlIsFoundInAnySpellingAndTwoAreRefused) {
  db_->Exec("create table newtable (oldtableid integer, name varchar(10))");
  db_->Exec("insert into newtable values (7, 'seven')");
  auto connection = Connect();
  auto select = connection->Prepare("Select OldTableID, Name From NewTable");
  ASSERT_TRUE(select->Step());
  EXPECT_EQ(select->ColumnInteger(0), 7);
  EXPECT_EQ(select->Column(0).name, "oldtableid");
  db_->Exec("create table NEWTABLE (x integer)");
  auto again = Connect();
  const EngineError two = CaughtEngineError([&] { again->Prepare("select * from NewTable"); });
  EXPECT_NE(two.Message().find("\"NEWTABLE\" and \"newtable\""), std::string::npos)
      << two.Message();
}

TEST_F(MariaDbEngineTest, ARecreationInsideATransactionKeepsTheOldTableUntilItIsCommitted) {
  auto connection = Connect();
  MakeOldNewTable(*connection);
  // Rolled back: the old table with its row.
  connection->Execute("BEGIN");
  connection->Execute("Drop table NewTable");
  connection->Execute(kCreateNewTable);
  connection->Execute("ROLLBACK");
  EXPECT_EQ(db_->Rows("select oldtableID, oldtable_Name from NewTable"), Rows{"1|old"});
  // A CREATE that fails: the old table, and nothing left of the new one.
  connection->Execute("BEGIN");
  connection->Execute("Drop table NewTable");
  EXPECT_ANY_THROW(connection->Execute("Create table NewTable (a integer, a integer)"));
  connection->Execute("ROLLBACK");
  EXPECT_EQ(db_->Rows("select oldtableID, oldtable_Name from NewTable"), Rows{"1|old"});
  EXPECT_EQ(db_->Rows("select count(*) from information_schema.tables where table_schema = "
                      "database()"),
            Rows{"1"});
  // Committed: the new table, empty, in the old one's place.
  connection->Execute("BEGIN");
  connection->Execute("Drop table NewTable");
  connection->Execute(kCreateNewTable);
  connection->Execute("COMMIT");
  EXPECT_EQ(db_->Rows("select count(*) from NewTable"), Rows{"0"});
  EXPECT_EQ(db_->Rows("select table_name from information_schema.tables where table_schema = "
                      "database()"),
            Rows{"NewTable"});
}

TEST_F(MariaDbEngineTest, ASwapThatFailsLeavesTheOldTable) {
  auto connection = Connect();
  MakeOldNewTable(*connection);
  // The name the old table would be kept under meanwhile is taken: the RENAME fails whole.
  db_->Exec("create table \"NewTable~rc-old\" (x integer)");
  connection->Execute("BEGIN");
  connection->Execute("Drop table NewTable");
  connection->Execute(kCreateNewTable);
  const EngineError error = CaughtEngineError([&] { connection->Execute("COMMIT"); });
  EXPECT_NE(error.kind(), Kind::Interrupted) << error.Message();
  EXPECT_EQ(db_->Rows("select oldtableID, oldtable_Name from NewTable"), Rows{"1|old"});
  EXPECT_FALSE(db_->TableExists("NewTable~rc-new"));
}

TEST_F(MariaDbEngineTest, APasswordInTheAddressIsRefusedWithoutShowingIt) {
  for (const char* address :
       {"mariadb://root:Secret1@localhost/x", "mariadb://root@localhost/x?password=Secret1",
        "mariadb://localhost/x?PassWord=Secret1"}) {
    const EngineError error =
        CaughtEngineError([&] { engine::Open(address, engine::OpenMode::ReadWrite); });
    EXPECT_EQ(error.kind(), Kind::CannotOpen);
    EXPECT_EQ(error.Message().find("Secret1"), std::string::npos) << error.Message();
    EXPECT_NE(error.Message().find("~/.my.cnf"), std::string::npos) << error.Message();
  }
}

}  // namespace
