// What only the PostgreSQL engine does: reading server addresses, folding names, waiting for
// other sessions' locks, losing the server, and the rights of a user who may only read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "engine/postgresql/PostgresConnection.h"
#include "support/PostgresDatabase.h"
#include "support/TempDatabase.h"

namespace {

using engine::ConnectionString;
using engine::EngineError;
using engine_testing::CaughtEngineError;
using engine_testing::KindName;
using testing_support::JetConnectionString;
using testing_support::PostgresDatabase;
using Kind = EngineError::Kind;
using Rows = std::vector<std::string>;

std::unique_ptr<engine::Connection> ConnectTo(const std::string& data_source) {
  return engine::Connect(ConnectionString::Parse(JetConnectionString(data_source)));
}

class PostgresEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    db_ = PostgresDatabase::Create(&why);
    if (!db_) {
      if (testing_support::MustRunEveryEngine()) FAIL() << why;
      GTEST_SKIP() << why;
    }
  }

  std::unique_ptr<PostgresDatabase> db_;
};

struct Refused {
  const char* address;
  const char* says;
};

TEST_F(PostgresEngineTest, AnAddressThatCannotServeIsRefusedWithoutShowingItsPassword) {
  const std::string folder = testing_support::PostgresServer::Folder();
  const Refused cases[] = {
      {"postgresql://recordcopy:Secret1@localhost/x", "holds a password"},
      {"postgres://recordcopy:@localhost/x", "holds a password"},
      {"postgresql://recordcopy@localhost/x?sslmode=disable&password=Secret1", "holds a password"},
      {"postgresql://recordcopy@localhost/x?Password=Secret1", "holds a password"},
      {"postgresql://recordcopy@localhost:notaport/x", "invalid integer value \"notaport\""},
      {"postgresql://recordcopy@localhost/x?nosuchsetting=1", "not a valid PostgreSQL address"},
  };
  for (const Refused& refused : cases) {
    const EngineError error = CaughtEngineError([&] { ConnectTo(refused.address); });
    EXPECT_EQ(error.kind(), Kind::CannotOpen) << refused.address;
    EXPECT_NE(error.Message().find(refused.says), std::string::npos) << error.Message();
    EXPECT_EQ(error.Message().find("Secret1"), std::string::npos) << error.Message();
  }
}

TEST_F(PostgresEngineTest, APasswordFileNamedInTheAddressIsWhereThePasswordMayBe) {
  const testing_support::TempFolder folder;
  const std::string passfile = (folder / "pgpass").string();
  std::ofstream(passfile) << "*:*:*:recordcopy:Secret1\n";
  std::filesystem::permissions(
      passfile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The scheme in capitals is still a server's address, read as libpq reads the usual one.
  const std::string capitals =
      "POSTGRESQL" + db_->DataSource().substr(std::string("postgresql").size());
  for (const std::string& address : {db_->DataSource() + "?passfile=" + passfile, capitals}) {
    auto connection = ConnectTo(address);
    auto user = connection->Prepare("select current_user");
    ASSERT_TRUE(user->Step()) << address;
    EXPECT_EQ(user->ColumnText(0), "recordcopy");
  }
}

TEST_F(PostgresEngineTest, AFailedConnectNamesHostPortAndDatabaseAndSaysWhy) {
  const std::string folder = testing_support::PostgresServer::Folder();
  const struct {
    std::string address;
    std::vector<std::string> says;
  } cases[] = {
      {"postgresql://recordcopy@%2Fnonexistent-socket-folder:5999/stock",
       {"database \"stock\"", "host /nonexistent-socket-folder", "port 5999", "No such file"}},
      {db_->AddressAs("recordcopy") + "_missing", {"_missing\"", "does not exist"}},
      {db_->AddressAs("nobody_here"), {"role \"nobody_here\" does not exist"}},
  };
  for (const auto& c : cases) {
    const EngineError error = CaughtEngineError([&] { ConnectTo(c.address); });
    EXPECT_EQ(error.kind(), Kind::CannotOpen) << KindName(error.kind());
    for (const std::string& part : c.says) {
      EXPECT_NE(error.Message().find(part), std::string::npos) << error.Message();
    }
  }
  // User ID "Admin" in the connection string does not change who connects.
  auto connection = ConnectTo(db_->DataSource());
  auto user = connection->Prepare("select current_user");
  ASSERT_TRUE(user->Step());
  EXPECT_EQ(user->ColumnText(0), "recordcopy");
}

struct Folding {
  const char* create;  // made behind the program's back
  const char* query;   // what the program asks
  Rows columns;        // as the grid shows them
};

TEST_F(PostgresEngineTest, NamesFoldedOrQuotedByOthersAreFoundIgnoringCase) {
  const Folding cases[] = {
      {"create table oldtable (oldtableid integer primary key, oldtable_name varchar(40))",
       "Select * From OldTable",
       {"oldtableid", "oldtable_name"}},
      {"create table OLDTABLE (OldTableID integer, \"Price\" float8)",
       "Select OldTableID, price From OldTable Where OLDTABLEID = 1",
       {"oldtableid", "Price"}},
      {"create table oldtable (oldtableid integer)",
       "With Recent(Id) As (Select OldTableID From OldTable) Select Id From Recent",
       {"id"}},
      {"create table \"OldTable\" (\"OldTableID\" integer, \"Select\" text)",
       "Select o.oldtableid, count(*) As N From oldtable o Group By o.OldTableID",
       {"OldTableID", "N"}},
  };
  for (const Folding& c : cases) {
    db_->Exec("drop table if exists oldtable; drop table if exists \"OldTable\"");
    db_->Exec(c.create);
    auto connection = ConnectTo(db_->DataSource());
    auto statement = connection->Prepare(c.query);
    Rows columns;
    for (int i = 0; i < statement->ColumnCount(); ++i) columns.push_back(statement->Column(i).name);
    EXPECT_EQ(columns, c.columns) << c.query;
    EXPECT_FALSE(statement->Step());
  }
  // A table another session made after this one read the names is found too.
  auto connection = ConnectTo(db_->DataSource());
  connection->Prepare("Select * From OldTable");
  db_->Exec("create table \"Later\" (\"Id\" integer)");
  EXPECT_EQ(connection->Prepare("select id from later")->Column(0).name, "Id");
  db_->Exec("alter table \"Later\" add column \"Note\" text");
  EXPECT_EQ(connection->Prepare("select note from later")->Column(0).name, "Note");
}

TEST_F(PostgresEngineTest, AStatementWaitsForAnotherSessionsLockOnlyAShortWhile) {
  db_->CreateOldTable(1);
  auto connection = ConnectTo(db_->DataSource());
  connection->Execute("Create table NewTable (oldtableID integer)");
  testing_support::PgConnection reader = db_->OtherSession();
  testing_support::ExecOn(reader.get(), "begin; select * from \"NewTable\"");
  static_cast<engine::postgresql::PostgresConnection&>(*connection)
      .SetLockWait(std::chrono::milliseconds(200));
  const EngineError error = CaughtEngineError([&] { connection->Execute("Drop table NewTable"); });
  EXPECT_EQ(error.kind(), Kind::Locked) << KindName(error.kind());
  EXPECT_NE(error.Message().find("locked by another session"), std::string::npos)
      << error.Message();
  testing_support::ExecOn(reader.get(), "commit");
  connection->Execute("Drop table NewTable");
  EXPECT_FALSE(db_->TableExists("NewTable"));
}

TEST_F(PostgresEngineTest, ALostServerFailsTheNextActionUntilConnectedAgain) {
  db_->CreateOldTable(2);
  auto connection = ConnectTo(db_->DataSource());
  auto select = connection->Prepare("Select * From OldTable");
  db_->EndOtherSessions();
  for (int attempt = 0; attempt < 2; ++attempt) {  // and it stays lost: nothing reconnects
    const EngineError error = CaughtEngineError([&] { select->Step(); });
    EXPECT_EQ(error.kind(), Kind::ConnectionLost) << KindName(error.kind()) << error.Message();
    EXPECT_NE(error.Message().find("connection to the database \"" + db_->name() + "\""),
              std::string::npos)
        << error.Message();
    EXPECT_NE(error.Message().find("was lost"), std::string::npos) << error.Message();
  }
  EXPECT_EQ(CaughtEngineError([&] { connection->Prepare("Select * From OldTable"); }).kind(),
            Kind::ConnectionLost);
  select.reset();
  connection = ConnectTo(db_->DataSource());
  auto again = connection->Prepare("Select count(*) From OldTable");
  ASSERT_TRUE(again->Step());
  EXPECT_EQ(again->ColumnInteger(0), 2);
}

TEST_F(PostgresEngineTest, AUserWhoMayOnlyReadOpensTheTablesAndFailsAtCreate) {
  db_->CreateOldTable(2);
  db_->Exec("create table \"NewTable\" (\"oldtableID\" integer)");
  db_->Exec(
      "do $$ begin if not exists (select from pg_roles where rolname = 'reader') then "
      "create role reader login; end if; end $$");
  db_->Exec(
      "revoke create on schema public from public; grant usage on schema public to reader; "
      "grant select on \"OldTable\", \"NewTable\" to reader");
  auto connection = ConnectTo(db_->AddressAs("reader"));
  for (const char* sql : {"Select * From OldTable", "Select * From NewTable"}) {
    auto statement = connection->Prepare(sql);
    while (statement->Step()) {
    }
  }
  EXPECT_EQ(connection->DescribeTable("OldTable").size(), 3u);
  EXPECT_EQ(CaughtEngineError([&] { connection->Execute("Drop table NewTable"); }).kind(),
            Kind::Permission);
  const EngineError error = CaughtEngineError(
      [&] { connection->Execute("Create table NewTable2 (oldtableID integer)"); });
  EXPECT_EQ(error.kind(), Kind::Permission) << KindName(error.kind());
  EXPECT_NE(error.Message().find("The user \"reader\" may not do this: permission denied"),
            std::string::npos)
      << error.Message();
  EXPECT_EQ(db_->Rows("select count(*) from \"OldTable\""), Rows{"2"});
}

TEST_F(PostgresEngineTest, ReadModeMakesTheSessionReadOnly) {
  db_->CreateOldTable(1);
  std::string settings = JetConnectionString(db_->DataSource());
  settings.replace(settings.find("Mode=ReadWrite"), 14, "Mode=Read");
  auto connection = engine::Connect(ConnectionString::Parse(settings));
  const EngineError error = CaughtEngineError([&] { connection->Execute("delete from OldTable"); });
  EXPECT_EQ(error.kind(), Kind::Permission) << KindName(error.kind());
  EXPECT_EQ(db_->Rows("select count(*) from \"OldTable\""), Rows{"1"});
}

// The server's text holds no zero character; a value with one is refused whole rather than
// stored cut short at it.
TEST_F(PostgresEngineTest, TextWithAZeroCharacterIsRefusedNotCutShort) {
  auto connection = ConnectTo(db_->DataSource());
  connection->Execute("create table Names (name text(60))");
  const std::string name = std::string("Ten letter") + '\0' + std::string(40, 'x');
  auto insert = connection->Prepare("insert into Names (name) values (?)");
  insert->Bind(0, engine::Value("whole"));
  insert->Step();
  const EngineError error = CaughtEngineError([&] { insert->Bind(0, engine::Value(name)); });
  EXPECT_EQ(error.kind(), Kind::Constraint) << KindName(error.kind());
  EXPECT_NE(error.Message().find("column \"name\" holds a zero character"), std::string::npos)
      << error.Message();
  EXPECT_EQ(db_->Rows("select name from \"Names\""), Rows{"whole"});
}

}  // namespace
