// What a progress handler may do on the SQLite engine, on a real file: its verdict stops a
// statement, what it throws comes out of the statement once SQLite has returned, and a use of
// its own connection from inside it fails clearly and leaves the connection usable.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "support/TempDatabase.h"

namespace {

using engine::ConnectionString;
using engine::EngineError;
using engine_testing::CaughtEngineError;
using engine_testing::KindName;
using testing_support::JetConnectionString;
using testing_support::TempDatabase;
using Kind = EngineError::Kind;
using Rows = std::vector<std::string>;

constexpr const char* kReentry =
    "The database connection was used from inside its own progress handler, while one of its "
    "statements is running; wait until the statement ends.";

// A copy long enough for the handler to be called many times.
constexpr const char* kCopy = "Insert Into NewTable Select OldTableID From OldTable";

class ProgressHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.CreateOldTable(20000);
    db_.Exec("create table NewTable (id integer)");
    connection_ = engine::Connect(ConnectionString::Parse(JetConnectionString(db_.path())));
    other_ = connection_->Prepare("Select OldTableID From OldTable Where OldTableID = 1");
    ASSERT_TRUE(other_->Step());  // a statement of the same connection, on its row
  }

  // The connection works as before: a statement runs to its end, and another reads its row.
  void ExpectUsable() {
    connection_->SetProgressHandler({});
    connection_->Execute("Delete From NewTable");
    connection_->Execute(kCopy);
    EXPECT_EQ(connection_->ChangedRows(), 20000);
    EXPECT_EQ(db_.Rows("select count(*) from NewTable"), Rows{"20000"});
    other_->Reset();
    ASSERT_TRUE(other_->Step());
    EXPECT_EQ(other_->ColumnInteger(0), 1);
  }

  TempDatabase db_;
  std::unique_ptr<engine::Connection> connection_;
  std::unique_ptr<engine::Statement> other_;
};

// Every way into the connection and its statements, as a handler (or a timer it runs) might try.
const std::vector<
    std::pair<const char*, std::function<void(engine::Connection&, engine::Statement&)>>>
    kReentries = {
        {"Prepare", [](engine::Connection& c, engine::Statement&) { c.Prepare("Select 1"); }},
        {"Execute", [](engine::Connection& c, engine::Statement&) { c.Execute("Select 1"); }},
        {"DescribeTable",
         [](engine::Connection& c, engine::Statement&) { c.DescribeTable("OldTable"); }},
        {"ChangedRows", [](engine::Connection& c, engine::Statement&) { c.ChangedRows(); }},
        {"TryLockWork",
         [](engine::Connection& c, engine::Statement&) { c.TryLockWork("NewTable"); }},
        {"SetProgressHandler",
         [](engine::Connection& c, engine::Statement&) { c.SetProgressHandler({}); }},
        {"Step", [](engine::Connection&, engine::Statement& s) { s.Step(); }},
        {"Bind", [](engine::Connection&, engine::Statement& s) { s.Bind(0, engine::Value()); }},
        {"Reset", [](engine::Connection&, engine::Statement& s) { s.Reset(); }},
        {"ColumnText", [](engine::Connection&, engine::Statement& s) { s.ColumnText(0); }},
};

TEST_F(ProgressHandlerTest, AUseOfItsOwnConnectionFailsClearlyAndTheStatementGoesOn) {
  for (const auto& [name, reenter] : kReentries) {
    SCOPED_TRACE(name);
    std::vector<std::string> refused;
    int calls = 0;
    connection_->SetProgressHandler([&, reenter = reenter] {
      ++calls;
      refused.push_back(CaughtEngineError([&] { reenter(*connection_, *other_); }).Message());
      return true;
    });
    connection_->Execute("Delete From NewTable");
    connection_->Execute(kCopy);  // the handler's verdict was "go on" every time
    EXPECT_GT(calls, 0);
    EXPECT_EQ(refused, std::vector<std::string>(calls, kReentry));
    EXPECT_EQ(db_.Rows("select count(*) from NewTable"), Rows{"20000"});
    ExpectUsable();
  }
}

TEST_F(ProgressHandlerTest, ARefusedUseThatEscapesTheHandlerStopsTheStatementAndComesOutOfIt) {
  connection_->SetProgressHandler([&] {
    connection_->Prepare("Select 1");  // throws through the handler
    return true;
  });
  auto copy = connection_->Prepare(kCopy);
  const EngineError error = CaughtEngineError([&] { copy->Step(); });
  EXPECT_EQ(error.kind(), Kind::General) << KindName(error.kind());
  EXPECT_EQ(error.Message(), kReentry);
  EXPECT_EQ(db_.Rows("select count(*) from NewTable"), Rows{"0"});  // undone, as stopped
  copy.reset();
  ExpectUsable();
}

TEST_F(ProgressHandlerTest, WhatAHandlerThrowsComesOutOfTheStatementInsteadOfInterrupted) {
  int calls = 0;
  connection_->SetProgressHandler([&]() -> bool {
    if (++calls == 3) throw std::runtime_error("the window was closed");
    return true;
  });
  auto copy = connection_->Prepare(kCopy);
  try {
    copy->Step();
    ADD_FAILURE() << "the statement ran to its end";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the window was closed");
    EXPECT_EQ(dynamic_cast<const EngineError*>(&error), nullptr);
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(db_.Rows("select count(*) from NewTable"), Rows{"0"});
  // Kept once: the statement runs again without the old exception.
  calls = 100;
  EXPECT_FALSE(copy->Step());
  EXPECT_EQ(db_.Rows("select count(*) from NewTable"), Rows{"20000"});
  copy.reset();
  ExpectUsable();
}

TEST_F(ProgressHandlerTest, AStopVerdictInterruptsAndUndoesTheStatement) {
  connection_->SetProgressHandler([] { return false; });
  const EngineError error = CaughtEngineError([&] { connection_->Execute(kCopy); });
  EXPECT_EQ(error.kind(), Kind::Interrupted) << KindName(error.kind());
  EXPECT_EQ(error.code(), std::to_string(SQLITE_INTERRUPT));
  EXPECT_EQ(db_.Rows("select count(*) from NewTable"), Rows{"0"});
  ExpectUsable();
}

}  // namespace
