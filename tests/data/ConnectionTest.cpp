/*
 * Checks which access mode a TADOConnection opens with: the Mode property takes effect only when
 * the connection string names no Mode. Each case opens a one-row OldTable and inserts through the
 * engine; a read-only opening makes the insert throw engine::EngineError and leaves one row. There
 * is no fixture, so each case runs the initialization hooks itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/AdoConnection.h"
#include "data/Initialization.h"
#include "support/TempDatabase.h"

namespace {

using testing_support::TempDatabase;

// One case: its name becomes the test's name, property is passed to SetMode, and writes says
// whether the insert should go through.
struct ModeCase {
  const char* name;
  TConnectMode property;
  const char* in_string;  // the connection string's own Mode, or nullptr for none
  bool writes;
};

class ConnectionMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ConnectionMode, ThePropertyAppliesOnlyWhenTheStringHasNoMode) {
  RunInitializationHooks();
  TempDatabase db;
  db.CreateOldTable(1);
  TComponent owner(nullptr);
  auto* connection = new TADOConnection(&owner);
  std::string text = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + db.path().string();
  if (GetParam().in_string != nullptr) text += std::string(";Mode=") + GetParam().in_string;
  connection->SetConnectionString(text);
  // The property is set after the string, so in the last two cases a Mode in the string still wins
  // although it was given first.
  connection->SetMode(GetParam().property);
  connection->Open();

  const char* insert = "insert into OldTable values (2, 'b', 1.0)";
  if (GetParam().writes) {
    connection->Engine().Execute(insert);
    EXPECT_EQ(db.Rows("select count(*) from OldTable"), std::vector<std::string>{"2"});
  } else {
    EXPECT_THROW(connection->Engine().Execute(insert), engine::EngineError);
    EXPECT_EQ(db.Rows("select count(*) from OldTable"), std::vector<std::string>{"1"});
  }
}

// Of the cases with no Mode in the string, only cmRead refuses writes; every other property value,
// cmUnknown included, allows them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionMode,
    ::testing::Values(ModeCase{"Read", cmRead, nullptr, false},
                      ModeCase{"ReadWrite", cmReadWrite, nullptr, true},
                      ModeCase{"Write", cmWrite, nullptr, true},
                      ModeCase{"ShareDenyNone", cmShareDenyNone, nullptr, true},
                      ModeCase{"ShareExclusive", cmShareExclusive, nullptr, true},
                      ModeCase{"Unknown", cmUnknown, nullptr, true},
                      ModeCase{"StringReadWriteWinsOverRead", cmRead, "ReadWrite", true},
                      ModeCase{"StringReadWinsOverReadWrite", cmReadWrite, "Read", false}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

}  // namespace
