// Fault injection the way SQLite tests itself: for every k across the whole run of a copy (each
// method) and of an edit, the k-th write (or sync) fails as a full disk or a failing device
// would. Each time: one clear error naming the file, the database passes its integrity check,
// OldTable is unchanged, NewTable holds a prefix of the selected rows, and once the disk works
// again the same action goes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "support/FaultVfs.h"

namespace app_testing {
namespace {

using testing_support::FaultVfs;
using Rows = std::vector<std::string>;

struct Fault {
  FaultVfs::Operation operation;
  int code;
  const char* says;
};

const Fault kFaults[] = {
    {FaultVfs::Operation::Write, SQLITE_FULL, "is full"},
    {FaultVfs::Operation::Write, SQLITE_IOERR_WRITE, "could not be read or written"},
    {FaultVfs::Operation::Sync, SQLITE_IOERR_FSYNC, "could not be read or written"},
};

class FaultInjectionTest : public AppTest {
 protected:
  void SetUp() override {
    db_.CreateOldTable(6);
    CreateForm();
    Open();
    for (int row : {0, 2, 3, 5}) ClickRow(form_->DBGrid1, row, Qt::ControlModifier);
    ASSERT_EQ(form_->DBGrid1->SelectedRows()->Count(), 4);
    old_table_ = OldTable();
    watcher_->clear();
  }

  // OldTable and NewTable as a fresh connection reads them, after the integrity check.
  Rows OldTable() { return Checked("select * from OldTable order by OldTableID"); }
  Rows NewTable() {
    if (Checked("select count(*) from sqlite_master where name = 'NewTable'") == Rows{"0"}) {
      return {};
    }
    return Checked("select * from NewTable order by rowid");
  }
  Rows Checked(const std::string& sql) { return testing_support::CheckedRows(db_.path(), sql); }
  std::string Quoted() const {
    const std::string path = db_.path().string();
    return "\"" + path + "\"";
  }
  // Syncs come with checkpoints: with one after every commit, every sync of the write-ahead log
  // and the database file is one k. A checkpoint that fails is left for later and reported by
  // nobody: what it was copying is committed in the log already.
  void PrepareFor(const Fault& fault) {
    if (fault.operation == FaultVfs::Operation::Sync) {
      form_->ADOConnection1->Engine().Execute("PRAGMA wal_autocheckpoint=1");
    }
  }

  FaultVfs vfs_;  // made before the window, so the window's connection goes through it
  Rows old_table_;
};

const Rows kSelected = {"1|Name 1|1.5", "3|Name 3|4.5", "4|Name 4|6.0", "6|Name 6|9.0"};

class CopyUnderFaults : public FaultInjectionTest, public ::testing::WithParamInterface<int> {
 protected:
  TBitBtn* Button() {
    TBitBtn* buttons[] = {form_->Bt_ClonePSQL, form_->Bt_CloneInsert, form_->Bt_ClonePK};
    return buttons[GetParam()];
  }
};

TEST_P(CopyUnderFaults, FailsCleanlyAtEveryWriteAndSync) {
  for (const Fault& fault : kFaults) {
    PrepareFor(fault);
    // k runs until the copy ends before reaching its k-th write or sync.
    for (long k = 1;; ++k) {
      ASSERT_LT(k, 1000);
      SCOPED_TRACE("failing from " +
                   std::string(fault.operation == FaultVfs::Operation::Write ? "write " : "sync ") +
                   std::to_string(k) + " with " + std::to_string(fault.code));
      watcher_->clear();
      vfs_.ResetCounts();
      vfs_.FailFrom(fault.operation, k, fault.code);
      Click(Button());
      vfs_.Stop();
      const std::vector<std::string> shown = Messages();
      const Rows copied = NewTable();
      if (vfs_.Count(fault.operation) < k) {  // the whole run went by
        EXPECT_GT(k, 1);
        EXPECT_TRUE(shown.empty()) << shown.front();
        EXPECT_EQ(copied, kSelected);
        break;
      }
      ASSERT_LE(shown.size(), 1u) << ::testing::PrintToString(shown);
      if (shown.empty()) {  // only the checkpoint after the last commit failed
        EXPECT_EQ(fault.operation, FaultVfs::Operation::Sync);
        EXPECT_EQ(copied, kSelected);
      } else {
        EXPECT_NE(shown[0].find(Quoted()), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find(fault.says), std::string::npos) << shown[0];
      }
      EXPECT_EQ(OldTable(), old_table_);
      ASSERT_LE(copied.size(), kSelected.size());
      EXPECT_TRUE(std::equal(copied.begin(), copied.end(), kSelected.begin()))
          << ::testing::PrintToString(copied);

      watcher_->clear();
      Click(Button());  // the disk works again
      ASSERT_TRUE(Messages().empty()) << Messages().front();
      EXPECT_EQ(NewTable(), kSelected);
    }
  }
}

std::string MethodName(const ::testing::TestParamInfo<int>& info) {
  const char* names[] = {"Parametrised", "TableInsert", "KeyList"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Methods, CopyUnderFaults, ::testing::Values(0, 1, 2), MethodName);

TEST_F(FaultInjectionTest, AnEditFailsCleanlyAtEveryWriteAndSync) {
  int edits = 0;
  const auto edit = [&] {
    form_->ADOQuery1->First();
    form_->ADOQuery1->Edit();
    form_->ADOQuery1->FieldByName("OldTable_Name")
        ->SetValue(Variant("Edited " + std::to_string(++edits)));
    form_->ADOQuery1->Post();
  };
  for (const Fault& fault : kFaults) {
    PrepareFor(fault);
    old_table_ = OldTable();
    for (long k = 1;; ++k) {
      ASSERT_LT(k, 1000);
      SCOPED_TRACE("failing from k = " + std::to_string(k) + " with " + std::to_string(fault.code));
      vfs_.ResetCounts();
      vfs_.FailFrom(fault.operation, k, fault.code);
      std::string error;
      try {
        edit();
      } catch (const Exception& caught) {
        error = caught.Message();
      }
      vfs_.Stop();
      if (vfs_.Count(fault.operation) < k) {  // the whole run went by
        EXPECT_GT(k, 1);
        EXPECT_EQ(error, "");
        EXPECT_EQ(OldTable()[0], "1|Edited " + std::to_string(edits) + "|1.5");
        break;
      }
      // Only a failed checkpoint after the commit goes unreported (checked below).
      if (!error.empty() || fault.operation == FaultVfs::Operation::Write) {
        EXPECT_NE(error.find(Quoted()), std::string::npos) << error;
        EXPECT_NE(error.find(fault.says), std::string::npos) << error;
      }
      if (form_->ADOQuery1->State() != dsBrowse) form_->ADOQuery1->Cancel();
      // The edit took effect whole or not at all (a failed sync can come after its commit).
      Rows expected = old_table_;
      const Rows now = OldTable();
      if (now != old_table_ || error.empty()) {
        expected[0] = "1|Edited " + std::to_string(edits) + "|1.5";
        EXPECT_EQ(fault.operation, FaultVfs::Operation::Sync);
      }
      EXPECT_EQ(now, expected);

      edit();  // the disk works again
      old_table_ = OldTable();
      EXPECT_EQ(old_table_[0], "1|Edited " + std::to_string(edits) + "|1.5");
    }
  }
}

}  // namespace
}  // namespace app_testing
