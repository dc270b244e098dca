// A connection's data version stays while nothing changes and moves with every change, its own
// or another connection's.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/Engine.h"
#include "support/TestDatabase.h"

namespace {

using testing_support::Engine;

class DataVersion : public ::testing::TestWithParam<Engine> {
 protected:
  // Each instance gets a fresh database for the engine chosen by its parameter.
  void SetUp() override { RECORDCOPY_CREATE_DATABASE(db_, GetParam()); }
  std::unique_ptr<testing_support::TestDatabase> db_;
};

TEST_P(DataVersion, MovesWithEveryChangeAndOnlyThen) {
  db_->CreateOldTable(3);
  // Two connections to the same database, so the version read through `connection` must also move
  // for work done through `other`.
  auto connection = engine::Connect(engine::ConnectionString::Parse(db_->ConnectionString()));
  auto other = engine::Connect(engine::ConnectionString::Parse(db_->ConnectionString()));
  struct Step {
    const char* what;
    bool changes;
    std::function<void()> run;
  };
  // Each step says whether it must move the version; "an update of no row" is expected to move it
  // even though no row matches.
  const Step steps[] = {
      {"a read", false, [&] { connection->Execute("select * from OldTable"); }},
      {"another connection's read", false, [&] { other->Execute("select * from OldTable"); }},
      {"an update", true,
       [&] { connection->Execute("update OldTable set Price = 1 where OldTableID = 1"); }},
      {"an update of no row", true,
       [&] { connection->Execute("update OldTable set Price = 1 where OldTableID = 99"); }},
      {"another connection's insert", true,
       [&] { other->Execute("insert into OldTable values (9, 'n', 1)"); }},
      {"a table created", true, [&] { connection->Execute("create table T (x integer)"); }},
      {"a table dropped by another", true, [&] { other->Execute("drop table T"); }},
      {"a transaction of its own", true,
       [&] {
         connection->Execute("begin");
         connection->Execute("delete from OldTable where OldTableID = 9");
         connection->Execute("commit");
       }},
  };
  for (const Step& step : steps) {
    if (step.changes) {
      // For a changing step, a single before-and-after read must differ.
      const std::string before = connection->DataVersion();
      step.run();
      EXPECT_NE(connection->DataVersion(), before) << step.what;
      continue;
    }
    // A server's mark also moves with the work of other databases on it (the tests share one):
    // without a change of its own the mark stays, given a quiet moment.
    bool stayed = false;
    // A non-changing step passes as soon as any of up to 50 runs leaves the version equal; it
    // fails only if every run sees it move.
    for (int attempt = 0; attempt < 50 && !stayed; ++attempt) {
      const std::string before = connection->DataVersion();
      step.run();
      stayed = connection->DataVersion() == before;
    }
    EXPECT_TRUE(stayed) << step.what;
  }
}

// Runs the whole suite once for each engine, naming each instance after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, DataVersion, ::testing::ValuesIn(testing_support::AllEngines()),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return testing_support::EngineParamName(info.param);
                         });

}  // namespace
