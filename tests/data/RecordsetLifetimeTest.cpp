// A result handle outlives the statement it came from in every order a program can bring about,
// and releasing it then touches nothing. Run under AddressSanitizer, a handle that still pointed
// at the freed statement fails here.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/AdoCommand.h"
#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/DataSet.h"
#include "data/Initialization.h"
#include "support/TempDatabase.h"

namespace {

using testing_support::JetConnectionString;
using testing_support::TempDatabase;

struct Session {
  Session() {
    RunInitializationHooks();
    db.Exec("create table T (id integer, name text); insert into T values (1, 'a'), (2, 'b');");
    connection = new TADOConnection(&owner);
    connection->SetConnectionString(JetConnectionString(db.path()));
    connection->Open();
    command = new TADOCommand(&owner);
    command->SetConnection(connection);
    query = new TADOQuery(&owner);
    query->SetConnection(connection);
    query->SetSQL("select * from T");
    query->Open();
  }

  TempDatabase db;
  TComponent owner{nullptr};
  TADOConnection* connection;
  TADOCommand* command;
  TADOQuery* query;
};

struct FreeingOrder {
  const char* name;
  std::function<void(Session&)> free_statement;
};

const FreeingOrder kFreeingOrders[] = {
    {"the command text changes",
     [](Session& s) { s.command->SetCommandText("select name from T where id = 2"); }},
    {"the connection closes", [](Session& s) { s.connection->Close(); }},
    {"the connection is destroyed first",
     [](Session& s) {
       delete s.connection;
       s.connection = nullptr;
     }},
    {"the command is destroyed",
     [](Session& s) {
       delete s.command;
       s.command = nullptr;
     }},
};

TEST(RecordsetLifetimeTest, AHandleReleasedAfterItsStatementWasFreedTouchesNothing) {
  for (const FreeingOrder& order : kFreeingOrders) {
    SCOPED_TRACE(order.name);
    Session s;
    s.command->SetCommandText("select id from T order by id");
    TRecordset open_rows = s.command->Execute();
    order.free_statement(s);
    open_rows.Release();
    TRecordset moved = std::move(open_rows);
    moved.Release();

    if (s.connection == nullptr) {
      // Its clients outlive it holding no connection: they say so instead of reaching it.
      EXPECT_FALSE(s.query->Active());
      EXPECT_EQ(s.query->Connection(), nullptr);
      EXPECT_EQ(s.command->Connection(), nullptr);
      EXPECT_THROW(s.command->Execute(), EDatabaseError);
      s.connection = new TADOConnection(&s.owner);
      s.connection->SetConnectionString(JetConnectionString(s.db.path()));
    }

    // What remains works as before: the connection (opened again if it was closed) runs a
    // new command, and the write reaches the file.
    if (!s.connection->Connected()) s.connection->Open();
    auto* writer = new TADOCommand(&s.owner);
    writer->SetConnection(s.connection);
    writer->SetCommandText("insert into T values (3, 'c')");
    writer->Execute().Release();
    EXPECT_EQ(s.db.Rows("select id from T order by id"), (std::vector<std::string>{"1", "2", "3"}));
  }
}

TEST(RecordsetLifetimeTest, AnOlderHandleDoesNotEndALaterRun) {
  Session s;
  s.command->SetCommandText("select id from T order by id");
  TRecordset first = s.command->Execute();
  TRecordset second = s.command->Execute();
  first.Release();
  // The later run still reads the table, so the engine refuses to drop it.
  EXPECT_THROW(s.connection->Engine().Execute("drop table T"), Exception);
  second.Release();
  EXPECT_NO_THROW(s.connection->Engine().Execute("drop table T"));
}

}  // namespace
