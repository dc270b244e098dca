// The hooks long work is shown and stopped through: the connection's progress handler, which
// outlives a reconnection, and the rows a dataset has read while it opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/Initialization.h"
#include "support/TempDatabase.h"

namespace {

using testing_support::TempDatabase;

class ReadProgressTest : public ::testing::Test {
 protected:
  ReadProgressTest() {
    RunInitializationHooks();
    db_.CreateOldTable(5000);
    connection_ = new TADOConnection(&owner_);
    connection_->SetConnectionString(testing_support::JetConnectionString(db_.path()));
    query_ = new TADOQuery(&owner_);
    query_->SetConnection(connection_);
    query_->SetSQL("Select * From OldTable");
  }

  TempDatabase db_;
  TComponent owner_{nullptr};
  TADOConnection* connection_ = nullptr;
  TADOQuery* query_ = nullptr;
};

TEST_F(ReadProgressTest, TheHandlerSeesTheRowsBeingReadAcrossAReconnection) {
  std::vector<int> seen;
  connection_->SetProgressHandler([&] {
    seen.push_back(query_->RowsRead());
    return true;
  });
  connection_->Open();
  connection_->Close();
  connection_->Open();  // as "Open / Refresh" does before it reads

  query_->Open();

  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LT(seen.front(), seen.back());
  EXPECT_LE(seen.back(), 5000);
  EXPECT_EQ(query_->RowsRead(), 5000);
  EXPECT_EQ(query_->RecordCount(), 5000);
}

TEST_F(ReadProgressTest, AnInterruptedOpeningLeavesTheDatasetClosedAndCanBeRetried) {
  int calls = 0;
  connection_->SetProgressHandler([&] { return ++calls < 3; });
  connection_->Open();

  try {
    query_->Open();
    FAIL() << "the opening was not interrupted";
  } catch (const engine::EngineError& error) {
    EXPECT_EQ(error.kind(), engine::EngineError::Kind::Interrupted) << error.what();
  }
  EXPECT_FALSE(query_->Active());
  EXPECT_EQ(query_->RecordCount(), 0);
  EXPECT_GT(query_->RowsRead(), 0);  // it had read some before it was stopped

  connection_->SetProgressHandler(nullptr);
  query_->Open();
  EXPECT_EQ(query_->RecordCount(), 5000);
  EXPECT_TRUE(query_->CanModify());  // the table behind it was described as usual
}

}  // namespace
