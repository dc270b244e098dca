// What only the PostgreSQL engine does: reading server addresses, folding names, waiting for
// other sessions' locks, losing the server, and the rights of a user who may only read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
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
  // The box adds a full stop after a message that ends in another sign; this one ends in its own.
  const EngineError refused = CaughtEngineError([&] { ConnectTo(cases[0].address); });
  // It ends at its cause: how to go on is the program's to say, in its own terms.
  EXPECT_TRUE(refused.Message().ends_with("?")) << refused.Message();
  EXPECT_EQ(refused.Message().find("Press"), std::string::npos) << refused.Message();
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
    // libpq's lines as lines, each once, then the statement; how to go on is the program's to
    // say.
    EXPECT_TRUE(error.Message().ends_with("\n(in the statement: Select * From OldTable)"))
        << error.Message();
    EXPECT_EQ(error.Message().find("Press"), std::string::npos) << error.Message();
    EXPECT_EQ(error.Message().find(".."), std::string::npos) << error.Message();
    EXPECT_EQ(error.Message().find("  "), std::string::npos) << error.Message();
    EXPECT_EQ(error.Message().find('\t'), std::string::npos) << error.Message();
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

int BackendOf(engine::Connection& connection) {
  auto pid = connection.Prepare("select pg_backend_pid()");
  EXPECT_TRUE(pid->Step());
  return static_cast<int>(pid->ColumnInteger(0));
}

// A server that takes what is sent and answers nothing (its process paused, as a stalled network
// looks): a stop asks it to stop, then gives the connection up half a second later and says so,
// rather than waiting without end; a connection closed meanwhile does not wait for it either.
TEST_F(PostgresEngineTest, AStopOnAServerThatDoesNotAnswerGivesUpTheConnection) {
  db_->CreateOldTable(3);
  auto connection = ConnectTo(db_->DataSource());
  connection->Execute("Create table NewTable (oldtableID integer, oldtable_Name text(40))");
  auto copy = connection->Prepare(
      "Insert Into NewTable Select OldTableID, OldTable_Name From OldTable Where OldTableID in "
      "(1, 2)");
  testing_support::PausedBackend paused(*db_, BackendOf(*connection));
  int calls = 0;
  connection->SetProgressHandler([&] { return ++calls < 3; });
  const EngineError given_up = CaughtEngineError([&] { copy->Step(); });
  EXPECT_EQ(given_up.kind(), Kind::ConnectionLost) << KindName(given_up.kind());
  for (const char* says :
       {"The server did not answer, so the connection to the database", "was given up",
        "may still finish a statement it had already received"}) {
    EXPECT_NE(given_up.Message().find(says), std::string::npos) << given_up.Message();
  }
  // How to go on is the program's to say.
  EXPECT_EQ(given_up.Message().find("Press"), std::string::npos) << given_up.Message();
  // And so it stays, without waiting, until the program connects again.
  const EngineError later =
      CaughtEngineError([&] { connection->Prepare("Select * From OldTable"); });
  EXPECT_EQ(later.kind(), Kind::ConnectionLost) << later.Message();
  EXPECT_NE(later.Message().find("was given up"), std::string::npos) << later.Message();
  paused.Resume();
  EXPECT_TRUE(paused.AwaitEnd());
  EXPECT_EQ(db_->Rows("select count(*) from \"NewTable\""), Rows{"0"});

  // Closing a connection that holds a work lock gives its lock back without waiting for ever.
  auto holder = ConnectTo(db_->DataSource());
  auto lock = holder->TryLockWork("NewTable");
  ASSERT_NE(lock, nullptr);
  testing_support::PausedBackend holder_paused(*db_, BackendOf(*holder));
  lock.reset();
  holder.reset();
  holder_paused.Resume();
  EXPECT_TRUE(holder_paused.AwaitEnd());
  auto next = ConnectTo(db_->DataSource());
  EXPECT_NE(next->TryLockWork("NewTable"), nullptr);
}

// A database in another encoding than UTF8: a character it cannot hold is named, with the
// encoding, rather than taken for a value that is too long; in SQL_ASCII, where the server counts
// bytes, a text that fits in characters but not in bytes says so.
TEST_F(PostgresEngineTest, AValueTheDatabasesEncodingCannotHoldSaysSo) {
  struct Case {
    const char* encoding;
    std::string value;
    std::vector<std::string> says;
  };
  const std::string cyrillic25 = [] {
    std::string text;
    for (int i = 0; i < 25; ++i) text += "Ж";
    return text;
  }();
  const Case cases[] = {
      {"LATIN1",
       "Жук",
       {"The value 'Жук' for column \"oldtable_Name\" of table \"NewTable\" cannot be stored",
        "the character \"Ж\" has no equivalent in the database's encoding, LATIN1"}},
      {"SQL_ASCII",
       cyrillic25,
       {"column \"oldtable_Name\" of table \"NewTable\" does not fit its type text(40)",
        "This database's encoding is SQL_ASCII, so the server counts bytes, not characters: the "
        "value is 50 bytes long."}},
  };
  for (const Case& c : cases) {
    std::string why;
    const auto db = PostgresDatabase::Create(&why, c.encoding);
    ASSERT_NE(db, nullptr) << why;
    auto connection = ConnectTo(db->DataSource());
    connection->Execute("Create table NewTable (oldtableID integer, oldtable_Name text(40))");
    auto insert =
        connection->Prepare("Insert Into NewTable (oldtableID, oldtable_Name) Values (?, ?)");
    insert->Bind(0, engine::Value(1));
    insert->Bind(1, engine::Value(c.value));
    const EngineError error = CaughtEngineError([&] { insert->Step(); });
    EXPECT_EQ(error.kind(), Kind::Constraint) << c.encoding << ": " << KindName(error.kind());
    for (const std::string& said : c.says) {
      EXPECT_NE(error.Message().find(said), std::string::npos)
          << c.encoding << ": " << error.Message();
    }
    if (std::string(c.encoding) == "LATIN1") {
      EXPECT_EQ(error.Message().find("does not fit"), std::string::npos) << error.Message();
    }
    EXPECT_EQ(db->Rows("select count(*) from \"NewTable\""), Rows{"0"});
  }
}

// A copy as the window makes it: NewTable dropped (missing is fine), created, filled by keys.
void CopyByKeys(engine::Connection& connection, const std::string& keys) {
  try {
    connection.Execute("Drop table NewTable");
  } catch (const EngineError& error) {
    if (error.kind() != Kind::NoSuchTable) throw;
  }
  connection.Execute(
      "Create table NewTable   \n(oldtableID    integer  \n,oldtable_Name text(40) \n"
      ",price         float    \n);                      \n");
  connection.Execute(
      "Insert Into NewTable                     \n Select OldTableID, OldTable_Name, Price \n"
      " From OldTable                           \n Where OldTableID in (" +
      keys + ")   \n");
}

Rows Read(engine::Connection& connection, const std::string& sql) {
  auto statement = connection.Prepare(sql);
  Rows rows;
  while (statement->Step()) {
    std::string row;
    for (int i = 0; i < statement->ColumnCount(); ++i) {
      if (i > 0) row += '|';
      row += statement->ColumnText(i);
    }
    rows.push_back(row);
  }
  return rows;
}

// A database whose own settings would show dates another way and round doubles: values still
// read in the forms the program expects, and a double reads back whole.
TEST_F(PostgresEngineTest, TheServersDateAndFloatSettingsDoNotChangeWhatIsRead) {
  db_->Exec("alter database \"" + db_->name() + "\" set DateStyle = 'SQL, DMY'; alter database \"" +
            db_->name() + "\" set extra_float_digits = 0");
  auto connection = ConnectTo(db_->DataSource());
  auto values = connection->Prepare(
      "select timestamp '2024-01-02 03:04:05', timestamp '2024-01-02 03:04:05.25', 0.1::float8 + "
      "0.2::float8, 12.50::numeric");
  ASSERT_TRUE(values->Step());
  EXPECT_EQ(values->ColumnText(0), "2024-01-02 03:04:05");
  EXPECT_EQ(values->ColumnText(1), "2024-01-02 03:04:05.25");
  EXPECT_EQ(values->ColumnFloat(2), 0.1 + 0.2);
  EXPECT_EQ(values->ColumnType(3), engine::Value::Type::Text);
  EXPECT_EQ(values->ColumnText(3), "12.50");
}

// The server's floats hold NaN and the infinities; a float or single column the program creates
// refuses them on the server itself, so that a value copied by INSERT ... SELECT, which no client
// check sees, is refused too. Every finite value and null are stored.
TEST_F(PostgresEngineTest, AFloatColumnRefusesWhatIsNoNumberAndKeepsEveryFiniteValue) {
  struct Case {
    const char* column;  // of NewTable, and the source's column of the same type
    const char* value;   // server SQL
    bool stored;
  };
  const Case cases[] = {
      {"d", "1.7976931348623157e308", true},
      {"d", "-1.7976931348623157e308", true},
      {"d", "5e-324", true},
      {"d", "'-0'", true},
      {"d", "null", true},
      {"d", "'Infinity'", false},
      {"d", "'-Infinity'", false},
      {"d", "'NaN'", false},
      {"s", "3.4028235e38", true},
      {"s", "-3.4028235e38", true},
      {"s", "1e-45", true},
      {"s", "null", true},
      {"s", "'Infinity'", false},
      {"s", "'-Infinity'", false},
      {"s", "'NaN'", false},
  };
  db_->Exec("create table \"Source\" (\"d\" double precision, \"s\" real)");
  auto connection = ConnectTo(db_->DataSource());
  connection->Execute("create table NewTable (d float, s single)");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " " + c.value);
    db_->Exec("delete from \"Source\"; delete from \"NewTable\"");
    db_->Exec(std::string("insert into \"Source\" (\"") + c.column + "\") values (" + c.value +
              ")");
    const std::string copy =
        std::string("insert into NewTable (") + c.column + ") select " + c.column + " from Source";
    if (c.stored) {
      connection->Execute(copy);
      EXPECT_EQ(db_->Rows(std::string("select \"") + c.column + "\" = (select \"" + c.column +
                          "\" from \"Source\") or \"" + c.column + "\" is null from \"NewTable\""),
                Rows{"t"});
    } else {
      EXPECT_EQ(CaughtEngineError([&] { connection->Execute(copy); }).kind(), Kind::Constraint);
      EXPECT_EQ(db_->Rows("select count(*) from \"NewTable\""), Rows{"0"});
    }
  }
}

// Rows whose every column has a plain binary form arrive in binary; any other column (numeric
// here) makes the whole row arrive in text. Each value reads the same either way, through every
// accessor, and its text is the server's own.
TEST_F(PostgresEngineTest, AValueReadInBinaryIsTheValueReadInText) {
  const char* const values[] = {
      "true",
      "false",
      "(-32768)::int2",
      "(-2147483648)::int4",
      "9223372036854775807::int8",
      "(-9223372036854775808)::int8",
      "4294967295::oid",
      "0.1::float4",
      "(-3.4e38)::float4",
      "1234567::float4",
      "0.00012::float4",
      "0.1::float8 + 0.2::float8",
      "1000000::float8",
      "1e15::float8",
      "0.0001::float8",
      "1e-5::float8",
      "'-0'::float8",
      "5e-324::float8",
      "'NaN'::float8",
      "'-Infinity'::float8",
      "'\\x00ff10'::bytea",
      "''::bytea",
      "'Чай'::char(5)",
      "'Сок'::varchar(10)",
      "''::text",
      "null::int4",
      "null::text",
  };
  auto connection = ConnectTo(db_->DataSource());
  for (const char* value : values) {
    SCOPED_TRACE(value);
    auto binary = connection->Prepare(std::string("select ") + value + ", 1");
    auto text = connection->Prepare(std::string("select ") + value + ", 1::numeric");
    ASSERT_TRUE(binary->Step());
    ASSERT_TRUE(text->Step());
    const engine::Value::Type type = text->ColumnType(0);
    ASSERT_EQ(binary->ColumnType(0), type);
    EXPECT_EQ(binary->ColumnText(0), text->ColumnText(0));
    const std::span<const std::byte> blob = binary->ColumnBlob(0);
    const std::span<const std::byte> text_blob = text->ColumnBlob(0);
    EXPECT_TRUE(std::equal(blob.begin(), blob.end(), text_blob.begin(), text_blob.end()));
    if (type == engine::Value::Type::Integer) {
      EXPECT_EQ(binary->ColumnInteger(0), text->ColumnInteger(0));
      EXPECT_EQ(binary->ColumnFloat(0), text->ColumnFloat(0));
    }
    if (type == engine::Value::Type::Float) {
      const double read = binary->ColumnFloat(0);
      const double expected = text->ColumnFloat(0);
      EXPECT_TRUE(std::memcmp(&read, &expected, sizeof read) == 0) << read << " " << expected;
    }
  }
}

// libpq skips a password file that others may read and says so only on the standard error; the
// message gives that reason, not only "no password supplied", and never the password.
TEST_F(PostgresEngineTest, APasswordFileLibpqSkipsIsNamedAsTheReason) {
  std::string why;
  const auto server = testing_support::PrivatePostgresServer::Start(&why);
  if (!server) {
    if (testing_support::MustRunEveryEngine()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  {
    std::ofstream hba(server->Folder() + "/data/pg_hba.conf");
    hba << "local all keyholder scram-sha-256\nlocal all all trust\n";
  }
  {
    testing_support::PgConnection admin(PQconnectdb(server->Address().c_str()));
    testing_support::ExecOn(admin.get(),
                            "create role keyholder login password 'Secret1'; "
                            "select pg_reload_conf()");
  }
  const std::string folder = server->Folder() + "/client";
  std::filesystem::create_directory(folder);
  const std::string passfile = folder + "/pgpass";
  std::ofstream(passfile) << "*:*:*:keyholder:Secret1\n";
  std::filesystem::permissions(passfile, std::filesystem::perms(0644));
  const std::string address = server->Address("keyholder") + "?passfile=" + passfile;
  const EngineError error = CaughtEngineError([&] { ConnectTo(address); });
  EXPECT_EQ(error.kind(), Kind::CannotOpen) << KindName(error.kind());
  const std::vector<std::string> parts = {
      "no password supplied", "The password file " + passfile + " was not read: others may read it",
      "chmod 600"};
  for (const std::string& part : parts) {
    EXPECT_NE(error.Message().find(part), std::string::npos) << error.Message();
  }
  EXPECT_EQ(error.Message().find("Secret1"), std::string::npos) << error.Message();
  std::filesystem::permissions(passfile, std::filesystem::perms(0600));
  auto connection = ConnectTo(address);
  auto user = connection->Prepare("select current_user");
  ASSERT_TRUE(user->Step());
  EXPECT_EQ(user->ColumnText(0), "keyholder");
}

// Two windows on one database: each connection's next statement acts on the catalog as it
// stands, whatever the other (or another tool) changed since it read the names.
TEST_F(PostgresEngineTest, EachConnectionActsOnTheCatalogAsItStandsNotAsItWasRead) {
  db_->CreateOldTable(3);
  db_->Exec("create table newtable (oldtableid integer)");  // made in plain SQL, folded
  auto first = ConnectTo(db_->DataSource());
  auto second = ConnectTo(db_->DataSource());
  EXPECT_EQ(Read(*second, "Select * From NewTable"), Rows{});  // its names hold "newtable"

  // Each window's copy drops that table and makes it again under its own spelling, following
  // the other's re-creation of it.
  CopyByKeys(*first, "1");
  EXPECT_EQ(db_->Rows("select * from newtable"), Rows{"1|Name 1|1.5"});
  CopyByKeys(*second, "2,3");
  EXPECT_EQ(db_->Rows("select * from newtable order by 1"), (Rows{"2|Name 2|3.0", "3|Name 3|4.5"}));
  CopyByKeys(*first, "3");
  EXPECT_EQ(Read(*second, "Select * From NewTable"), Rows{"3|Name 3|4.5"});
  EXPECT_FALSE(db_->TableExists("NewTable"));

  // OldTable renamed to its folded name: found again, by the copy and by an edit.
  db_->Exec("alter table \"OldTable\" rename to oldtable");
  CopyByKeys(*second, "1");
  EXPECT_EQ(db_->Rows("select * from newtable"), Rows{"1|Name 1|1.5"});
  auto edit = first->Prepare("UPDATE OldTable SET Price = ? WHERE OldTableID = ?");
  edit->Bind(0, engine::Value(2.5));
  edit->Bind(1, engine::Value(1));
  EXPECT_FALSE(edit->Step());
  EXPECT_EQ(first->ChangedRows(), 1);
  EXPECT_EQ(db_->Rows("select \"Price\" from oldtable where \"OldTableID\" = 1"), Rows{"2.5"});

  // A column dropped: the copy and the edit fail saying so, and change nothing.
  db_->Exec("alter table oldtable drop column \"Price\"");
  for (auto* connection : {first.get(), second.get()}) {
    const EngineError copy = CaughtEngineError([&] { CopyByKeys(*connection, "2"); });
    EXPECT_NE(copy.Message().find("column \"price\" does not exist"), std::string::npos)
        << copy.Message();
    const EngineError update = CaughtEngineError(
        [&] { connection->Execute("UPDATE OldTable SET Price = 1 WHERE OldTableID = 2"); });
    EXPECT_NE(update.Message().find("\"price\""), std::string::npos) << update.Message();
  }
  EXPECT_EQ(db_->Rows("select * from oldtable order by 1"),
            (Rows{"1|Name 1", "2|Name 2", "3|Name 3"}));
}

// Tables whose names differ from NewTable only in letter case: beside the program's own, one is
// never dropped nor taken for it; two that match only so are refused, naming both; and one in
// another schema of the search path is neither dropped nor hidden by the new NewTable.
TEST_F(PostgresEngineTest, ATableWhoseNameDiffersOnlyInCaseIsNeverDroppedNorTakenForNewTable) {
  db_->CreateOldTable(2);
  auto connection = ConnectTo(db_->DataSource());
  CopyByKeys(*connection, "1");
  db_->Exec("create table newtable (other text); insert into newtable values ('theirs')");
  EXPECT_EQ(Read(*connection, "Select * From NewTable"), Rows{"1|Name 1|1.5"});
  CopyByKeys(*connection, "2");
  EXPECT_EQ(db_->Rows("select * from \"NewTable\""), Rows{"2|Name 2|3.0"});
  EXPECT_EQ(db_->Rows("select * from newtable"), Rows{"theirs"});

  // Two that match only ignoring case, and neither exactly: neither is picked by chance.
  db_->Exec("alter table \"NewTable\" rename to \"NEWTABLE\"");
  const EngineError unclear = CaughtEngineError([&] { CopyByKeys(*connection, "1"); });
  EXPECT_NE(unclear.Message().find("matches the tables \"NEWTABLE\" and \"newtable\""),
            std::string::npos)
      << unclear.Message();
  EXPECT_NE(unclear.Message().find("(in the statement: Drop table NewTable)"), std::string::npos)
      << unclear.Message();
  EXPECT_EQ(db_->Rows("select * from \"NEWTABLE\""), Rows{"2|Name 2|3.0"});
  EXPECT_EQ(db_->Rows("select * from newtable"), Rows{"theirs"});

  // In a schema the search path reaches after the one new tables go to.
  db_->Exec(
      "drop table \"NEWTABLE\"; create schema other; alter table newtable set schema other;"
      "alter database " +
      db_->name() + " set search_path = public, other");
  auto later = ConnectTo(db_->DataSource());
  EXPECT_EQ(Read(*later, "Select * From NewTable"), Rows{"theirs"});
  CopyByKeys(*later, "1");
  EXPECT_EQ(db_->Rows("select * from public.\"NewTable\""), Rows{"1|Name 1|1.5"});
  EXPECT_EQ(db_->Rows("select * from other.newtable"), Rows{"theirs"});
  EXPECT_EQ(Read(*later, "Select * From newtable"), Rows{"theirs"});
}

// The progress handler runs while a statement waits for the server. What it tries on the same
// connection is refused, the statement goes on, and the connection serves as before afterwards;
// what it throws stops the statement on the server and comes out once the statement has ended.
TEST_F(PostgresEngineTest, TheProgressHandlerCannotUseItsConnectionAndItsThrowStopsTheStatement) {
  db_->CreateOldTable(2);
  auto connection = ConnectTo(db_->DataSource());
  auto other = connection->Prepare("Select count(*) From OldTable");
  std::vector<std::string> refused;
  const std::vector<std::function<void()>> uses = {
      [&] { connection->Prepare("Select * From OldTable"); },
      [&] { connection->Execute("delete from OldTable"); },
      [&] { other->Step(); },
      [&] { other->Reset(); },
      [&] { connection->DescribeTable("OldTable"); },
      [&] { connection->TryLockWork("NewTable"); },
  };
  int calls = 0;
  connection->SetProgressHandler([&] {
    if (calls < static_cast<int>(uses.size())) {
      const EngineError error = CaughtEngineError(uses[calls]);
      EXPECT_EQ(error.kind(), Kind::General) << KindName(error.kind());
      refused.push_back(error.Message());
    }
    ++calls;
    return true;
  });
  auto sleep = connection->Prepare("select pg_sleep(0.6), 7");
  ASSERT_TRUE(sleep->Step());
  EXPECT_EQ(sleep->ColumnInteger(1), 7);
  EXPECT_FALSE(sleep->Step());
  ASSERT_EQ(refused.size(), uses.size()) << calls;
  for (const std::string& message : refused) {
    EXPECT_NE(message.find("from inside its own progress handler"), std::string::npos) << message;
  }
  ASSERT_TRUE(other->Step());
  EXPECT_EQ(other->ColumnInteger(0), 2);
  EXPECT_EQ(db_->Rows("select count(*) from \"OldTable\""), Rows{"2"});

  struct Closing {};
  for (const char* sql : {"select pg_sleep(60)",
                          "insert into OldTable (OldTableID) select 9 "
                          "from pg_sleep(60)"}) {
    connection->SetProgressHandler([]() -> bool { throw Closing(); });
    auto statement = connection->Prepare(sql);
    EXPECT_THROW(statement->Step(), Closing) << sql;
    connection->SetProgressHandler({});
    // Stopped on the server, which has undone it, and ready to run again.
    auto count = connection->Prepare("Select count(*) From OldTable");
    ASSERT_TRUE(count->Step());
    EXPECT_EQ(count->ColumnInteger(0), 2) << sql;
  }
}

}  // namespace
