// The program over a database under faults, as a user meets them: another process's lock, a
// full disk, a damaged page, the file moved or replaced while the window is open, two copies at
// once, and values the engine refuses. Each gives one clear message and leaves every file whole.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "engine/sqlite/SqliteConnection.h"
#include "support/FaultVfs.h"
#include "support/LockHolder.h"

namespace app_testing {
namespace {

namespace fs = std::filesystem;
using testing_support::CheckedRows;
using testing_support::FaultVfs;
using testing_support::ReadFile;
using Rows = std::vector<std::string>;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class FileFaultsTest : public AppTest {
 protected:
  // OldTable of five rows and a NewTable of one row left from before; the window open on them
  // with rows 2 and 4 selected.
  void OpenWithSelection() {
    db_.CreateOldTable(5);
    db_.Exec(
        "create table NewTable (oldtableID integer, oldtable_Name text(40), price float);"
        "insert into NewTable values (99, 'left from before', 0);");
    CreateForm();
    Open();
    ClickRow(form_->DBGrid1, 1);
    ClickRow(form_->DBGrid1, 3, Qt::ControlModifier);
    ASSERT_EQ(form_->DBGrid1->SelectedRows()->Count(), 2);
    watcher_->clear();
  }
  engine::sqlite::SqliteConnection& Engine() {
    return dynamic_cast<engine::sqlite::SqliteConnection&>(form_->ADOConnection1->Engine());
  }
  std::string Quoted() const {
    const std::string path = db_.path().string();
    return "\"" + path + "\"";
  }
  // The one message shown since the last clear; a failure when there is not exactly one.
  std::string OnlyMessage() {
    const std::vector<std::string> shown = Messages();
    EXPECT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
    return shown.empty() ? std::string() : shown.back();
  }
  TBitBtn* CopyButtons(int i) {
    TBitBtn* buttons[] = {form_->Bt_ClonePSQL, form_->Bt_CloneInsert, form_->Bt_ClonePK};
    return buttons[i];
  }
};

const Rows kBefore = {"99|left from before|0.0"};
const Rows kCopied = {"2|Name 2|3.0", "4|Name 4|6.0"};

TEST_F(FileFaultsTest, AWriteLockOfAnotherProcessIsReportedAfterOneWait) {
  FaultVfs vfs;  // counts the busy handler's waits
  OpenWithSelection();
  Engine().SetLockWait(std::chrono::milliseconds(50));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    testing_support::LockHolder writer(db_.path(), testing_support::LockHolder::kWriteLock);
    vfs.ResetCounts();
    watcher_->clear();
    Click(CopyButtons(i));
    EXPECT_EQ(vfs.Waits(), 1);
    EXPECT_EQ(OnlyMessage(), "The database " + Quoted() +
                                 " is locked by another process; try again when it is free.");
    writer.Kill();
    EXPECT_EQ(NewTableRows(), kBefore);
    watcher_->clear();
    Click(CopyButtons(i));  // once the lock is gone, the copy goes through
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(NewTableRows(), kCopied);
    db_.Exec("delete from NewTable; insert into NewTable values (99, 'left from before', 0);");
  }
}

TEST_F(FileFaultsTest, AFullDiskIsReportedAsSuchAndTheCopyWorksOnceThereIsRoom) {
  FaultVfs vfs;
  OpenWithSelection();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    watcher_->clear();
    vfs.FailFrom(FaultVfs::Operation::Write, 1, SQLITE_FULL);
    Click(CopyButtons(i));
    vfs.Stop();
    const std::string message = OnlyMessage();
    EXPECT_TRUE(Has(message, "The disk that holds the database file " + Quoted() + " is full"))
        << message;
    EXPECT_FALSE(Has(message, "already exists")) << message;
    EXPECT_EQ(NewTableRows(), i == 0 ? kBefore : kCopied);  // the DROP did not happen
    watcher_->clear();
    Click(CopyButtons(i));
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(NewTableRows(), kCopied);
  }
}

// Whichever write fails, NewTable is never lost: the DROP and the CREATE are one transaction,
// and a failure there leaves the previous NewTable and its rows, and says so.
TEST_F(FileFaultsTest, AFailedReCreationKeepsThePreviousNewTableAndSaysSo) {
  FaultVfs vfs;
  OpenWithSelection();
  int kept = 0;
  for (long k = 1; k <= 12; ++k) {
    SCOPED_TRACE(k);
    watcher_->clear();
    vfs.FailFrom(FaultVfs::Operation::Write, k, SQLITE_FULL);
    Click(form_->Bt_ClonePK);
    vfs.Stop();
    ASSERT_TRUE(db_.TableExists("NewTable"));
    const std::vector<std::string> shown = Messages();
    EXPECT_LE(shown.size(), 1u) << ::testing::PrintToString(shown);
    if (shown.empty()) {
      EXPECT_EQ(NewTableRows(), kCopied);  // every write the copy made was before the k-th
    } else {
      if (shown.back().ends_with("\nNewTable is as it was before this copy.")) {
        ++kept;
        EXPECT_TRUE(Has(shown.back(), "is full")) << shown.back();
        EXPECT_EQ(NewTableRows(), kBefore);
      } else {
        EXPECT_TRUE(Has(shown.back(), "Insert Into NewTable")) << shown.back();
        EXPECT_EQ(NewTableRows(), Rows{});  // re-created, and the copy failed after it
      }
      EXPECT_FALSE(form_->ADOTable2->Active());
      EXPECT_FALSE(form_->ADOQuery2->Active());
    }
    db_.Exec("delete from NewTable; insert into NewTable values (99, 'left from before', 0);");
  }
  EXPECT_GE(kept, 1);
}

TEST_F(FileFaultsTest, ADamagedNewTableIsReportedAsDamageNeedingABackup) {
  db_.CreateOldTable(5);
  db_.Exec(
      "create table NewTable (x); insert into NewTable with recursive n(i) as (select 1 union "
      "all select i + 1 from n where i < 40) select printf('%0500d', i) from n;");
  const int root =
      std::stoi(db_.Rows("select rootpage from sqlite_master where name = 'NewTable'").at(0));
  const int page = std::stoi(db_.Rows("pragma page_size").at(0));
  {
    std::fstream file(db_.path(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(root - 1) * page);
    file.write(std::string(64, '\x55').data(), 64);
  }
  CreateForm();
  Open();  // the lower view cannot be read: one message
  ClickRow(form_->DBGrid1, 0);
  watcher_->clear();
  Click(form_->Bt_ClonePSQL);
  EXPECT_EQ(OnlyMessage(), "The database file " + Quoted() +
                               " is damaged (database disk image is malformed) and needs to be "
                               "repaired from a backup.\n(in the statement: Drop table NewTable)");
  EXPECT_EQ(db_.Rows("select count(*) from OldTable"), Rows{"5"});
}

const std::string kText = "Meeting notes\nnothing to do with any database\n";

struct Move {
  const char* name;
  std::function<void(const fs::path& path)> act;    // what the user did to the open file
  std::function<void(const fs::path& path)> check;  // what the path holds afterwards
  const char* reopening_says;                       // the message of "Open / Refresh" then
};

void NothingLeftAt(const fs::path& path) {
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  EXPECT_FALSE(fs::exists(path.string() + "-shm"));
}

// A database of its own, made beside the one the program has open and moved over it.
void ReplaceWithAnotherDatabase(const fs::path& path) {
  const fs::path other = path.parent_path() / "other.db";
  sqlite3* db = nullptr;
  sqlite3_open_v2(other.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(db,
               "create table OldTable (OldTableID integer primary key, OldTable_Name text(40), "
               "Price float); insert into OldTable values (7, 'Seven', 7.0), (8, 'Eight', 8.0);",
               nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  fs::rename(other, path);
}

const Move kMoves[] = {
    {"Deleted", [](const fs::path& path) { fs::remove(path); }, NothingLeftAt, "does not exist"},
    {"Renamed", [](const fs::path& path) { fs::rename(path, path.parent_path() / "moved.db"); },
     [](const fs::path& path) {
       NothingLeftAt(path);
       EXPECT_EQ(CheckedRows(path.parent_path() / "moved.db",
                             "select oldtableID from NewTable order by rowid"),
                 (Rows{"2", "4"}));
     },
     "does not exist"},
    {"ReplacedByAnotherDatabase", ReplaceWithAnotherDatabase,
     [](const fs::path& path) {
       EXPECT_EQ(CheckedRows(path, "select * from OldTable"), (Rows{"7|Seven|7.0", "8|Eight|8.0"}));
       EXPECT_EQ(CheckedRows(path, "select name from sqlite_master"), Rows{"OldTable"});
     },
     "no such table: NewTable"},
    {"OverwrittenInPlaceByText",
     [](const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::trunc) << kText; },
     [](const fs::path& path) {
       EXPECT_EQ(ReadFile(path), kText);
       EXPECT_FALSE(fs::exists(path.string() + "-wal"));
       EXPECT_FALSE(fs::exists(path.string() + "-shm"));
     },
     "is not a SQLite database"},
};

class MovedWhileOpen : public FileFaultsTest, public ::testing::WithParamInterface<Move> {};

TEST_P(MovedWhileOpen, ACopyOrEditIsRefusedAndThePathKeepsWhatTheUserPutThere) {
  OpenWithSelection();
  Click(form_->Bt_ClonePSQL);  // NewTable's rows are in the write-ahead log now
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  GetParam().act(db_.path());

  const std::string moved =
      "The database file " + Quoted() + " was moved or replaced while it was open";
  for (int i = 0; i < 3; ++i) {
    watcher_->clear();
    Click(CopyButtons(i));
    const std::string message = OnlyMessage();
    EXPECT_TRUE(Has(message, moved)) << message;
    EXPECT_TRUE(Has(message, "Nothing was written to it")) << message;
  }
  // An edit in the upper grid is refused the same way.
  form_->ADOQuery1->Edit();
  form_->ADOQuery1->FieldByName("OldTable_Name")->SetValue(Variant("Edited"));
  try {
    form_->ADOQuery1->Post();
    ADD_FAILURE() << "the edit was posted";
  } catch (const Exception& error) {
    EXPECT_TRUE(Has(error.Message(), moved)) << error.Message();
  }
  form_->ADOQuery1->Cancel();

  watcher_->clear();
  Open();  // opens whatever is at the path now
  const std::vector<std::string> shown = Messages();
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(Has(shown.front(), GetParam().reopening_says)) << shown.front();
  form_->Close();
  form_.reset();
  GetParam().check(db_.path());
}

INSTANTIATE_TEST_SUITE_P(Cases, MovedWhileOpen, ::testing::ValuesIn(kMoves),
                         [](const ::testing::TestParamInfo<Move>& info) {
                           return info.param.name;
                         });

const std::string kAnotherCopy = "Another copy into NewTable is running";

TEST_F(FileFaultsTest, ACopyStartedInASecondWindowDuringACopyIsRefusedBeforeItChangesAnything) {
  FaultVfs vfs;
  OpenWithSelection();
  TForm1* first = form_.get();
  auto second = std::make_unique<TForm1>(nullptr, LayoutFor(db_.path().string()));
  second->Show();
  second->Bt_Open->Click();
  second->DBGrid1->SelectedRows()->SelectAll();
  ASSERT_EQ(second->DBGrid1->SelectedRows()->Count(), 5);
  // A copy as the one below, to count its writes.
  vfs.ResetCounts();
  Click(first->Bt_CloneInsert);
  const long writes = vfs.Count(FaultVfs::Operation::Write);
  ASSERT_GT(writes, 2);
  watcher_->clear();
  // In the middle of the first window's copy, at the writes of its last row, the user presses a
  // copy button of the second window, and then "Open / Refresh" there: it reads on.
  std::vector<std::string> during;
  int second_rows = -1;
  vfs.HookWrite(writes - 1, [&] {
    for (TBitBtn* button : {second->Bt_ClonePSQL, second->Bt_CloneInsert, second->Bt_ClonePK}) {
      button->Click();
    }
    during = Messages();
    second->Bt_Open->Click();
    second_rows = second->ADOQuery1->RecordCount();
  });
  Click(first->Bt_CloneInsert);
  ASSERT_EQ(during.size(), 3u) << ::testing::PrintToString(during);
  for (const std::string& message : during) EXPECT_TRUE(Has(message, kAnotherCopy)) << message;
  EXPECT_EQ(second_rows, 5);
  EXPECT_EQ(second->ADOTable2->RecordCount(), 1);  // the rows committed so far
  EXPECT_EQ(Messages(), during);                   // the first copy ran to its end
  EXPECT_EQ(NewTableRows(), kCopied);

  // Once it has ended, the second window copies.
  watcher_->clear();
  second->DBGrid1->SelectedRows()->SelectAll();
  second->Bt_ClonePSQL->Click();
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(NewTableRows().size(), 5u);
  second->Close();
}

TEST_F(FileFaultsTest, ACopyWhileAnotherProcessCopiesIsRefusedUntilThatProcessEnds) {
  OpenWithSelection();
  testing_support::LockHolder other(db_.path(), "NewTable");
  for (int i = 0; i < 3; ++i) {
    watcher_->clear();
    Click(CopyButtons(i));
    const std::string message = OnlyMessage();
    EXPECT_TRUE(Has(message, kAnotherCopy)) << message;
    EXPECT_EQ(NewTableRows(), kBefore);
  }
  // Readers and editors are not held up.
  watcher_->clear();
  Open();
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  form_->ADOQuery1->Edit();
  form_->ADOQuery1->FieldByName("OldTable_Name")->SetValue(Variant("Edited"));
  form_->ADOQuery1->Post();
  EXPECT_EQ(db_.Rows("select OldTable_Name from OldTable where OldTableID = 1"), Rows{"Edited"});

  other.Kill();  // the lock dies with its process
  ClickRow(form_->DBGrid1, 1);
  Click(form_->Bt_ClonePK);
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(NewTableRows(), Rows{"2|Name 2|3.0"});
}

struct Refusal {
  const char* name;
  std::string setup;  // after OldTable of three rows
  int button;         // 0 parametrised, 1 table insert, 2 key list
  std::string says;
};

class RefusedValues : public FileFaultsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedValues, AreNamedInTheMessageAndNothingOfThemIsStored) {
  db_.CreateOldTable(3);
  db_.Exec(GetParam().setup);
  CreateForm();
  Open();
  watcher_->clear();
  form_->DBGrid1->SelectedRows()->SelectAll();
  Click(CopyButtons(GetParam().button));
  const std::string message = OnlyMessage();
  EXPECT_TRUE(Has(message, GetParam().says)) << message;
  EXPECT_EQ(db_.Rows("select count(*) from NewTable where oldtableID = 2"), Rows{"0"});
}

const std::string kNul = "'aaaaaaaaaa' || char(0) || '" + std::string(40, 'b') + "'";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedValues,
    ::testing::Values(
        Refusal{"KeyTooLargeByParameters",
                "update OldTable set OldTableID = 2147483648 where OldTableID = 2", 0,
                "The value 2147483648 for column \"oldtableID\" of table \"NewTable\" does not "
                "fit its type integer"},
        Refusal{"NulInsideANameByParameters",
                "update OldTable set OldTable_Name = " + kNul + " where OldTableID = 2", 0,
                "The value 'aaaaaaaaaa\\0" + std::string(29, 'b') +
                    "...' (51 characters) for column \"oldtable_Name\""},
        Refusal{"NulInsideANameByTable",
                "update OldTable set OldTable_Name = " + kNul + " where OldTableID = 2", 1,
                "oldtable_Name"},
        Refusal{"NulInsideANameByKeys",
                "update OldTable set OldTable_Name = " + kNul + " where OldTableID = 2", 2,
                "The value 'aaaaaaaaaa\\0" + std::string(29, 'b') +
                    "...' (51 characters) for column \"oldtable_Name\" of table \"NewTable\" "
                    "does not fit its type text(40)"},
        Refusal{"KeyStoredAsText",
                "create table Keys as select * from OldTable; drop table OldTable;"
                "create table OldTable (OldTableID, OldTable_Name text(40), Price float);"
                "insert into OldTable select case OldTableID when 2 then '12' else OldTableID "
                "end, OldTable_Name, Price from Keys; drop table Keys;",
                2,
                "Cannot copy by keys: OldTableID of the selected row 2 is stored as the text "
                "'12', not as a number."}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace
}  // namespace app_testing
