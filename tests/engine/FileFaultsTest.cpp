// The database file under faults: moved or replaced while open, damaged, on a full or failing
// disk, and the work lock across connections and processes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "engine/sqlite/SqliteConnection.h"
#include "support/FaultVfs.h"
#include "support/LockHolder.h"
#include "support/OrdinaryUser.h"
#include "support/OtherProcess.h"
#include "support/TempDatabase.h"

namespace {

namespace fs = std::filesystem;
using engine::ConnectionString;
using engine::EngineError;
using engine_testing::CaughtEngineError;
using engine_testing::KindName;
using testing_support::CheckedRows;
using testing_support::FaultVfs;
using testing_support::JetConnectionString;
using testing_support::ReadFile;
using testing_support::RunSqlInAnotherProcess;
using testing_support::TempDatabase;
using Kind = EngineError::Kind;
using testing_support::kCreateNewTable;
using Rows = std::vector<std::string>;

std::unique_ptr<engine::Connection> ConnectTo(const fs::path& path) {
  // Connects with the same kind of string the parsing test checks, built around the given path.
  return engine::Connect(ConnectionString::Parse(JetConnectionString(path)));
}

// A database of its own, closed, beside the one under test.
fs::path OtherDatabase(const fs::path& folder) {
  // Built with the SQLite API directly and closed before returning, so no handle on it is open
  // when a test moves it onto the path.
  const fs::path path = folder / "other.db";
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // These three rows are what the "ReplacedByAnotherDatabase" check and the reopening count of 3
  // look for.
  sqlite3_exec(db, "create table Other (x); insert into Other values (1), (2), (3);", nullptr,
               nullptr, nullptr);
  sqlite3_close_v2(db);
  return path;
}

// Plain text, so reopening the path after it is written is expected to report "is not a SQLite
// database".
const std::string kText = "Meeting notes\nnothing to do with any database\n";

// One way the database at the path is lost while a connection is open: the action, a check of the
// path run both before and after reopening, and the error reopening must give.
struct Move {
  const char* name;
  // Does to the database at `path` what the user did, with `other` a database of its own.
  std::function<void(const fs::path& path, const fs::path& other)> act;
  // Checks what the path holds afterwards.
  std::function<void(const fs::path& path)> check;
  const char* reopening_says;  // the error when connecting again, "" when it opens
};

void NothingAt(const fs::path& path) {
  // The database and both of its companion files must be absent, so closing the old connection
  // recreated nothing at the old path.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path.string() + "-wal"));
  EXPECT_FALSE(fs::exists(path.string() + "-shm"));
}

// Deleted and Renamed leave nothing at the path and reopening says "does not exist"; a database
// put in its place opens normally; text written over it cannot be opened.
const Move kMoves[] = {
    {"Deleted", [](const fs::path& path, const fs::path&) { fs::remove(path); }, NothingAt,
     "does not exist"},
    {"Renamed",
     [](const fs::path& path, const fs::path&) {
       // Only the main file moves; row 4 was then only in the log.
       fs::rename(path, path.parent_path() / "moved.db");
     },
     [](const fs::path& path) {
       NothingAt(path);
       // The renamed file keeps everything committed to it, its last row too.
       EXPECT_EQ(CheckedRows(path.parent_path() / "moved.db", "select OldTableID from OldTable"),
                 (Rows{"1", "2", "3", "4"}));
     },
     "does not exist"},
    {"ReplacedByAnotherDatabase",
     [](const fs::path& path, const fs::path& other) { fs::rename(other, path); },
     [](const fs::path& path) {
       EXPECT_FALSE(fs::exists(path.string() + "-wal"));
       // The replacing database must be untouched: its own three rows and no OldTable, which would
       // appear if the old connection's log had been written into it.
       EXPECT_EQ(CheckedRows(path, "select x from Other"), (Rows{"1", "2", "3"}));
       EXPECT_EQ(CheckedRows(path, "select count(*) from sqlite_master where name = 'OldTable'"),
                 Rows{"0"});
     },
     ""},
    {"OverwrittenInPlaceByText",
     [](const fs::path& path, const fs::path&) {
       // Truncates and rewrites the same file in place, unlike the other cases, which change which
       // file the path names.
       std::ofstream(path, std::ios::binary | std::ios::trunc) << kText;
     },
     [](const fs::path& path) {
       EXPECT_EQ(ReadFile(path), kText);
       EXPECT_FALSE(fs::exists(path.string() + "-wal"));
       EXPECT_FALSE(fs::exists(path.string() + "-shm"));
     },
     "is not a SQLite database"},
};

class MovedWhileOpen : public ::testing::TestWithParam<Move> {};

TEST_P(MovedWhileOpen, ChangesFailAndNothingOfTheOldFileReachesThePath) {
  TempDatabase db;
  db.CreateOldTable(3);
  const fs::path other = OtherDatabase(db.folder().path());
  auto connection = ConnectTo(db.path());
  // Committed to the write-ahead log, not yet to the database file.
  connection->Execute("insert into OldTable values (4, 'Name 4', 6.0)");
  // The committed row must still be only in the log, since that log is what could reach the path
  // later.
  ASSERT_TRUE(fs::exists(db.path().string() + "-wal"));

  GetParam().act(db.path(), other);
  // A data change, a schema change and a delete must each fail as ConnectionLost with a message
  // naming the path.
  for (const char* change :
       {"insert into OldTable values (5, 'Name 5', 7.5)",
        "Create table NewTable (oldtableID integer)", "delete from OldTable"}) {
    const EngineError error = CaughtEngineError([&] { connection->Execute(change); });
    EXPECT_EQ(error.kind(), Kind::ConnectionLost) << KindName(error.kind()) << " " << change;
    EXPECT_NE(error.Message().find("The database file \"" + db.path().string() +
                                   "\" was moved or replaced while it was open"),
              std::string::npos)
        << error.Message();
  }
  // Taking the work lock is refused the same way once the file is gone.
  const EngineError lock = CaughtEngineError([&] { connection->TryLockWork("NewTable"); });
  EXPECT_EQ(lock.kind(), Kind::ConnectionLost) << lock.Message();

  // Closing is when the old log could be written into whatever now sits at the path, so the check
  // runs right after.
  connection.reset();
  GetParam().check(db.path());
  // An empty expected error means reopening must succeed; the path then holds the other database
  // with its three rows.
  if (*GetParam().reopening_says == '\0') {
    auto again = ConnectTo(db.path());
    auto select = again->Prepare("select count(*) from Other");
    ASSERT_TRUE(select->Step());
    EXPECT_EQ(select->ColumnInteger(0), 3);
  } else {
    const EngineError error = CaughtEngineError([&] { ConnectTo(db.path()); });
    EXPECT_EQ(error.kind(), Kind::CannotOpen) << error.Message();
    EXPECT_NE(error.Message().find(GetParam().reopening_says), std::string::npos)
        << error.Message();
  }
  // Checked again after the reopened connection has closed, so reopening changed nothing either.
  GetParam().check(db.path());
}

INSTANTIATE_TEST_SUITE_P(Cases, MovedWhileOpen, ::testing::ValuesIn(kMoves),
                         [](const ::testing::TestParamInfo<Move>& info) {
                           return info.param.name;
                         });

struct LogLoss {
  const char* name;
  // Does to the write-ahead log and index of the database at `path` what another program did.
  std::function<void(const std::string& path)> act;
};

// Copy, delete, rename: a new file with the same bytes takes the path, so it is no longer the file
// the connection opened.
void ReplaceByCopy(const std::string& file) {
  fs::copy_file(file, file + ".copy");
  fs::remove(file);
  fs::rename(file + ".copy", file);
}

// The log and its index are deleted together, the index alone, or both replaced by copies.
const LogLoss kLogLosses[] = {
    {"LogAndIndexDeleted",
     [](const std::string& path) {
       fs::remove(path + "-wal");
       fs::remove(path + "-shm");
     }},
    {"IndexDeleted", [](const std::string& path) { fs::remove(path + "-shm"); }},
    {"LogAndIndexReplacedByCopies",
     [](const std::string& path) {
       ReplaceByCopy(path + "-wal");
       ReplaceByCopy(path + "-shm");
     }},
};

class LogLostWhileOpen : public ::testing::TestWithParam<LogLoss> {};

// Another program that finds no log (or a log and index of its own) commits where this
// connection never looks; this connection's log, copied into the file, would undo those commits.
TEST_P(LogLostWhileOpen, ChangesFailAndWhatAnotherProgramCommittedSurvivesTheClose) {
  TempDatabase db;
  db.CreateOldTable(3);
  auto connection = ConnectTo(db.path());
  connection->Execute("insert into OldTable values (4, 'Name 4', 6.0)");
  ASSERT_TRUE(fs::exists(db.path().string() + "-wal"));

  GetParam().act(db.path().string());
  // Another process commits an update and a 20000-row table; the helper's empty result is what the
  // test takes as success.
  ASSERT_EQ(RunSqlInAnotherProcess(
                db.path(),
                "update OldTable set OldTable_Name = 'changed elsewhere' where OldTableID = 1;"
                "create table Big as with recursive n(i) as "
                "(select 1 union all select i + 1 from n where i < 20000) select i from n;"),
            "");
  // Both changes must fail as ConnectionLost, and the message must give both the cause and the
  // advice to reopen.
  for (const char* change : {"insert into OldTable values (5, 'Name 5', 7.5)",
                             "Create table NewTable (oldtableID integer)"}) {
    const EngineError error = CaughtEngineError([&] { connection->Execute(change); });
    EXPECT_EQ(error.kind(), Kind::ConnectionLost) << KindName(error.kind()) << " " << change;
    EXPECT_NE(
        error.Message().find("The write-ahead log of the database file \"" + db.path().string() +
                             "\" was deleted or replaced by another program while the "
                             "database was open"),
        std::string::npos)
        << error.Message();
    EXPECT_NE(error.Message().find("the changes this window saved since the log was replaced may "
                                   "be lost; open the database again to start afresh"),
              std::string::npos)
        << error.Message();
  }
  const EngineError lock = CaughtEngineError([&] { connection->TryLockWork("NewTable"); });
  EXPECT_EQ(lock.kind(), Kind::ConnectionLost) << lock.Message();
  // Closing is where this connection's log could overwrite the other process's commits; the checks
  // below show it did not.
  connection.reset();

  // The file must be intact and hold the other process's table and update, and none of this
  // connection's failed insert of row 5 or its NewTable.
  EXPECT_EQ(CheckedRows(db.path(), "pragma integrity_check"), Rows{"ok"});
  EXPECT_EQ(CheckedRows(db.path(), "select count(*) from Big"), Rows{"20000"});
  EXPECT_EQ(CheckedRows(db.path(), "select OldTable_Name from OldTable where OldTableID = 1"),
            Rows{"changed elsewhere"});
  EXPECT_EQ(CheckedRows(db.path(), "select count(*) from OldTable where OldTableID = 5"),
            Rows{"0"});
  EXPECT_EQ(CheckedRows(db.path(), "select count(*) from sqlite_master where name = 'NewTable'"),
            Rows{"0"});
}

INSTANTIATE_TEST_SUITE_P(Cases, LogLostWhileOpen, ::testing::ValuesIn(kLogLosses),
                         [](const ::testing::TestParamInfo<LogLoss>& info) {
                           return info.param.name;
                         });

TEST(FileFaultsTest, AFileLeftInPlaceStaysUsableAndIsCheckpointedOnClose) {
  TempDatabase db;
  db.CreateOldTable(1);
  {
    // The file is left alone, so the insert succeeds and the connection closes at the end of this
    // block.
    auto connection = ConnectTo(db.path());
    connection->Execute("insert into OldTable values (2, 'b', 1.0)");
  }
  // No log remains after the close, and both rows are read from the database file itself.
  EXPECT_FALSE(fs::exists(db.path().string() + "-wal"));
  EXPECT_EQ(CheckedRows(db.path(), "select OldTableID from OldTable"), (Rows{"1", "2"}));
}

// A table of several pages whose root page is then overwritten, as a failing disk would.
void DamageTable(TempDatabase& db, const std::string& table) {
  // 40 rows of 500-character zero-padded numbers make the table span several pages, so damaging
  // its root page leaves the other tables readable.
  db.Exec("create table " + table + " (x); insert into " + table +
          " with recursive n(i) as (select 1 union all select i + 1 from n where i < 40) "
          "select printf('%0500d', i) from n;");
  const int root =
      std::stoi(db.Rows("select rootpage from sqlite_master where name = '" + table + "'").at(0));
  const int page = std::stoi(db.Rows("pragma page_size").at(0));
  std::fstream file(db.path(), std::ios::in | std::ios::out | std::ios::binary);
  // Pages are numbered from 1, so the root page starts at (root - 1) * page; for example, root 3
  // with 4096-byte pages starts at byte 8192.
  file.seekp(static_cast<std::streamoff>(root - 1) * page);
  // 64 filler bytes are written over the start of the root page.
  const std::string garbage(64, '\x55');
  file.write(garbage.data(), garbage.size());
}

TEST(FileFaultsTest, ADamagedPageNamesTheFileAndAsksForABackup) {
  TempDatabase db;
  db.CreateOldTable(2);
  DamageTable(db, "NewTable");
  auto connection = ConnectTo(db.path());
  // Reading the damaged table and dropping it must both fail as Damaged, with the exact message
  // ending in the statement that hit the damage.
  for (const char* sql : {"Select * From NewTable", "Drop table NewTable"}) {
    const EngineError error = CaughtEngineError([&] { connection->Execute(sql); });
    EXPECT_EQ(error.kind(), Kind::Damaged) << KindName(error.kind()) << " " << error.Message();
    EXPECT_EQ(error.Message(), "The database file \"" + db.path().string() +
                                   "\" is damaged (database disk image is malformed) and needs to "
                                   "be repaired from a backup.\n(in the statement: " +
                                   sql + ")");
  }
  auto select = connection->Prepare("select count(*) from OldTable");  // the rest still reads
  ASSERT_TRUE(select->Step());
  EXPECT_EQ(select->ColumnInteger(0), 2);
}

// A fault case: which file operation fails, the SQLite code it fails with, and the error kind and
// message text the engine must turn it into.
struct DiskFault {
  const char* name;
  FaultVfs::Operation operation;
  int code;
  Kind kind;
  const char* says;
};

class OnAFailingDisk : public ::testing::TestWithParam<DiskFault> {};

TEST_P(OnAFailingDisk, AChangeFailsNamingTheFileAndWorksOnceTheDiskDoes) {
  TempDatabase db;
  db.CreateOldTable(2);
  // The FaultVfs exists before the connection is opened, as in the work-lock test below.
  FaultVfs vfs;
  auto connection = ConnectTo(db.path());
  // Syncs come with checkpoints; a small log makes every commit one.
  connection->Execute("PRAGMA wal_autocheckpoint=1");
  // From here the chosen operation fails with the case's SQLite code.
  vfs.FailFrom(GetParam().operation, 1, GetParam().code);
  const EngineError error =
      CaughtEngineError([&] { connection->Execute("insert into OldTable values (3, 'c', 1.0)"); });
  EXPECT_EQ(error.kind(), GetParam().kind) << KindName(error.kind()) << " " << error.Message();
  // The message must name the database file in quotes as well as the case's reason.
  EXPECT_NE(error.Message().find("\"" + db.path().string() + "\""), std::string::npos)
      << error.Message();
  EXPECT_NE(error.Message().find(GetParam().says), std::string::npos) << error.Message();
  // Once the faults stop, the same connection must accept an insert, so the failure left it
  // usable.
  vfs.Stop();
  connection->Execute("insert into OldTable values (4, 'd', 1.0)");
  connection.reset();
  const Rows kept = CheckedRows(db.path(), "select OldTableID from OldTable");
  // A failed sync comes after the log was written: that commit may or may not have held.
  if (GetParam().operation == FaultVfs::Operation::Write) {
    // A failed write loses row 3 for certain.
    EXPECT_EQ(kept, (Rows{"1", "2", "4"}));
  } else {
    EXPECT_TRUE(kept == (Rows{"1", "2", "4"}) || kept == (Rows{"1", "2", "3", "4"}))
        << ::testing::PrintToString(kept);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnAFailingDisk,
    ::testing::Values(DiskFault{"WriteOnAFullDisk", FaultVfs::Operation::Write, SQLITE_FULL,
                                Kind::DiskFull, "is full"},
                      DiskFault{"FailingWrite", FaultVfs::Operation::Write, SQLITE_IOERR_WRITE,
                                Kind::General, "could not be read or written (disk I/O error)"},
                      DiskFault{"FailingSync", FaultVfs::Operation::Sync, SQLITE_IOERR_FSYNC,
                                Kind::General, "could not be read or written (disk I/O error)"}),
    [](const ::testing::TestParamInfo<DiskFault>& info) { return info.param.name; });

std::string WithNul(int before, int after) {
  // Gives before + after + 1 characters; for example, WithNul(10, 40) is 51 characters with the
  // NUL as the 11th.
  return std::string(before, 'a') + std::string(1, '\0') + std::string(after, 'b');
}

// A statement with its values in binding order and the exact refusal message, or "" when the row
// must be stored.
struct Misfit {
  const char* name;
  const char* sql;
  std::vector<engine::Value> values;
  std::string message;  // "" when the row is stored
};

class ValuesThatDoNotFit : public ::testing::TestWithParam<Misfit> {};

TEST_P(ValuesThatDoNotFit, AreRefusedNamingTheValueWhereTheStatementBindsIt) {
  TempDatabase db;
  db.CreateOldTable(1);
  auto connection = ConnectTo(db.path());
  connection->Execute(kCreateNewTable);
  // NewTable starts with one row whose name is three bytes, which is what the check after a
  // refusal expects to find unchanged.
  connection->Execute("insert into NewTable values (1, 'one', 1.0)");
  auto statement = connection->Prepare(GetParam().sql);
  for (std::size_t i = 0; i < GetParam().values.size(); ++i) {
    // Bind takes 0-based indexes: in KeyTooSmallByNumber the first value, -2147483649, goes to ?1,
    // which the SQL places in oldtableID, and that is the value the message names.
    statement->Bind(static_cast<int>(i), GetParam().values[i]);
  }
  if (GetParam().message.empty()) {
    // An accepted insert yields no rows, so Step returns false.
    EXPECT_FALSE(statement->Step());
    return;
  }
  const EngineError error = CaughtEngineError([&] { statement->Step(); });
  EXPECT_EQ(error.kind(), Kind::Constraint) << KindName(error.kind());
  EXPECT_EQ(error.Message(), GetParam().message);
  // A refused statement leaves NewTable as it was, with only row 1 and its 3-byte name.
  EXPECT_EQ(db.Rows("select oldtableID, length(cast(oldtable_Name as blob)) from NewTable"),
            Rows{"1|3"});
}

const std::string kIdRange =
    " for column \"oldtableID\" of table \"NewTable\" does not fit its type integer: it holds "
    "whole numbers from -2147483648 to 2147483647.";
const std::string kNameSize =
    " for column \"oldtable_Name\" of table \"NewTable\" does not fit its type text(40): it holds "
    "text of at most 40 characters.";
const char* kInsert = "Insert Into NewTable (oldtableID, oldtable_Name, price) Values (?, ?, ?)";

// KeyTooLarge is 2147483648, one past the top of the range. WithNul(10, 40) is 51 characters; the
// message shows 40 of them (10 a's, the NUL written as \0, 29 b's) and then "...". In WithNul(40,
// 0) the NUL is the 41st character and is cut from what is shown. WithNul(10, 29) is exactly 40
// characters and is stored. With "? + 1" the out-of-range value is computed, not bound, so the
// message gives no value.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValuesThatDoNotFit,
    ::testing::Values(
        Misfit{"KeyTooLarge",
               kInsert,
               {std::int64_t{2147483648}, "x", 1.0},
               "The value 2147483648" + kIdRange},
        Misfit{"KeyTooSmallByNumber",
               "Insert Into NewTable (price, oldtableID) Values (?2, ?1)",
               {-std::int64_t{2147483649}, 1.0},
               "The value -2147483649" + kIdRange},
        Misfit{"KeyAsFraction", kInsert, {2.5, "x", 1.0}, "The value 2.5" + kIdRange},
        Misfit{"UpdatedKey",
               "Update NewTable Set oldtable_Name = ?, oldtableID = ? Where oldtableID = ?",
               {"y", std::int64_t{4294967296}, std::int64_t{1}},
               "The value 4294967296" + kIdRange},
        Misfit{"LongName",
               kInsert,
               {std::int64_t{2}, std::string(41, 'n'), 1.0},
               "The value '" + std::string(40, 'n') + "...' (41 characters)" + kNameSize},
        Misfit{
            "NulInsideALongName",
            kInsert,
            {std::int64_t{2}, WithNul(10, 40), 1.0},
            "The value 'aaaaaaaaaa\\0" + std::string(29, 'b') + "...' (51 characters)" + kNameSize},
        Misfit{"NulAtTheEndOfALongName",
               kInsert,
               {std::int64_t{2}, WithNul(40, 0), 1.0},
               "The value '" + std::string(40, 'a') + "...' (41 characters)" + kNameSize},
        Misfit{"NulInsideANameThatFits", kInsert, {std::int64_t{2}, WithNul(10, 29), 1.0}, ""},
        Misfit{"AnExpressionNamesNoValue",
               "Insert Into NewTable (oldtableID, oldtable_Name, price) Values (? + 1, ?, ?)",
               {std::int64_t{2147483647}, "x", 1.0},
               "The value" + kIdRange}),
    [](const ::testing::TestParamInfo<Misfit>& info) { return info.param.name; });

TEST(FileFaultsTest, ANulInsideANameCopiedByTheDatabaseCountsEveryCharacter) {
  TempDatabase db;
  db.CreateOldTable(2);
  // The database itself stores a 51-character name: 10 a's, a NUL and 40 b's.
  db.Exec("update OldTable set OldTable_Name = 'aaaaaaaaaa' || char(0) || '" +
          std::string(40, 'b') + "' where OldTableID = 2");
  auto connection = ConnectTo(db.path());
  connection->Execute(kCreateNewTable);
  // The name is copied by insert-select rather than bound, so the message names no value.
  const EngineError error = CaughtEngineError([&] {
    connection->Execute(
        "Insert Into NewTable Select OldTableID, OldTable_Name, Price From OldTable");
  });
  EXPECT_EQ(error.Message(), "The value" + kNameSize);
  // The refused insert stores no row at all, not even the row whose name fits.
  EXPECT_TRUE(db.Rows("select * from NewTable").empty());
}

TEST(WorkLockTest, IsHeldOnceAcrossConnectionsAndProcessesAndDiesWithItsHolder) {
  TempDatabase db;
  db.CreateOldTable(2);
  // The same checks run plainly and again with a FaultVfs in place.
  for (const bool through_shim : {false, true}) {
    SCOPED_TRACE(through_shim ? "through the fault shim" : "plain");
    std::optional<FaultVfs> vfs;
    if (through_shim) vfs.emplace();
    auto first = ConnectTo(db.path());
    auto second = ConnectTo(db.path());
    {
      // Locks are per name: the same name is refused to the other connection and to its own
      // holder, while a different name is granted.
      auto held = first->TryLockWork("NewTable");
      ASSERT_NE(held, nullptr);
      EXPECT_EQ(second->TryLockWork("NewTable"), nullptr);
      EXPECT_EQ(first->TryLockWork("NewTable"), nullptr);  // one piece of work at a time, here too
      EXPECT_NE(second->TryLockWork("OtherWork"), nullptr);
      // Readers and writers that do not ask for the lock go on.
      second->Execute("insert into OldTable values (10, 'x', 1.0)");
      second->Execute("delete from OldTable where OldTableID = 10");
      auto select = second->Prepare("select count(*) from OldTable");
      ASSERT_TRUE(select->Step());
      EXPECT_EQ(select->ColumnInteger(0), 2);
    }
    EXPECT_NE(second->TryLockWork("NewTable"), nullptr);  // released when it ends

    // A holder in another process blocks the name as well, but this connection's writes still go
    // through.
    testing_support::LockHolder other(db.path(), "NewTable");
    EXPECT_EQ(first->TryLockWork("NewTable"), nullptr);
    first->Execute("insert into OldTable values (11, 'y', 1.0)");
    other.Kill();
    EXPECT_NE(first->TryLockWork("NewTable"), nullptr);  // released when its process died
    first->Execute("delete from OldTable where OldTableID = 11");
  }
}

TEST(WorkLockTest, ClosingTheConnectionReleasesTheLock) {
  TempDatabase db;
  db.CreateOldTable(1);
  auto second = ConnectTo(db.path());
  // Kept past the end of its connection's scope, to show that closing the connection frees the
  // name by itself.
  std::unique_ptr<engine::WorkLock> outlived;
  {
    auto first = ConnectTo(db.path());
    outlived = first->TryLockWork("NewTable");
    ASSERT_NE(outlived, nullptr);
  }
  EXPECT_NE(second->TryLockWork("NewTable"), nullptr);
  outlived.reset();  // after its connection: touches nothing
}

// The lock lives in a file beside the database while some connection holds a lock in it, and in
// no other file, whatever path a connection opened the database by.
TEST(WorkLockTest, ItsFileIsBesideTheDatabaseOnlyWhileALockIsHeld) {
  TempDatabase db;
  db.CreateOldTable(1);
  testing_support::TempFolder elsewhere;
  // A second path, through a symlink in another folder, to the same database file.
  const fs::path alias = elsewhere / "alias.db";
  fs::create_symlink(db.path(), alias);
  // The lock file sits beside the real database path, named with a "-worklock" suffix.
  const fs::path lock_file = db.path().string() + "-worklock";
  auto first = ConnectTo(db.path());
  auto second = ConnectTo(alias);
  EXPECT_FALSE(fs::exists(lock_file));  // connecting makes none
  {
    auto held = first->TryLockWork("NewTable");
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(fs::exists(lock_file));
    EXPECT_EQ(second->TryLockWork("NewTable"), nullptr);  // another path, the same database
    auto other = second->TryLockWork("OtherWork");
    ASSERT_NE(other, nullptr);
    held.reset();
    EXPECT_TRUE(fs::exists(lock_file));  // still in use by the other connection
  }
  // The file is removed when the last lock in it is released, and none was ever made beside the
  // alias.
  EXPECT_FALSE(fs::exists(lock_file));
  EXPECT_FALSE(fs::exists(alias.string() + "-worklock"));

  // A holder that dies leaves its file, empty and holding nothing; the next release removes it.
  {
    testing_support::LockHolder holder(db.path(), "NewTable");
    EXPECT_EQ(first->TryLockWork("NewTable"), nullptr);
    holder.Kill();
  }
  // The dead holder's file remains, empty, until the next lock on it is taken and released.
  EXPECT_TRUE(fs::exists(lock_file));
  EXPECT_EQ(fs::file_size(lock_file), 0u);
  auto after = first->TryLockWork("NewTable");
  ASSERT_NE(after, nullptr);
  after.reset();
  EXPECT_FALSE(fs::exists(lock_file));
}

// A folder that cannot be written holds no lock file: the lock is refused with the reason, and
// the database is as it was; once the folder can be written again, the same connection locks.
TEST(WorkLockTest, AFolderThatCannotBeWrittenRefusesTheLockSayingWhy) {
  // Removing the owner's write bit denies only a user without override rights, so the body runs as
  // an ordinary user.
  testing_support::RunAsOrdinaryUser([] {
    TempDatabase db;
    db.CreateOldTable(1);
    auto writer = ConnectTo(db.path());
    // A read-only connection asks for the lock too, and is refused and later granted the same way
    // as the writer.
    auto reader = engine::Connect(ConnectionString::Parse(
        "Provider=Microsoft.Jet.OLEDB.4.0;Mode=Read;Data Source=" + db.path().string()));
    const fs::path folder = db.folder().path();
    // Without write access to the folder, the lock file cannot be made beside the database.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    for (engine::Connection* connection : {writer.get(), reader.get()}) {
      const EngineError error = CaughtEngineError([&] { connection->TryLockWork("NewTable"); });
      EXPECT_EQ(error.kind(), Kind::General) << KindName(error.kind());
      EXPECT_EQ(error.Message(), "The database \"" + db.path().string() +
                                     "\" cannot be locked for this work: its lock file \"" +
                                     db.path().string() +
                                     "-worklock\" cannot be made or opened (Permission denied).");
    }
    // The refused locks left the data unchanged.
    EXPECT_EQ(db.Rows("select count(*) from OldTable"), Rows{"1"});
    // With write access back, the same two connections lock without reconnecting.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_NE(writer->TryLockWork("NewTable"), nullptr);
    EXPECT_NE(reader->TryLockWork("OtherWork"), nullptr);
  });
}

// Texts of exactly 40 characters whose bytes, escapes or NULs could make them look longer or
// shorter than they are.
struct Forty {
  const char* name;
  // Worked counts: "abcde" of 5 is repeated 8 times; "Mixed" holds 9 bytes counted as 8
  // characters, so 5 copies; "FourBytes" is one character of 4 bytes, so 40 copies make 160 bytes.
  std::string unit;  // repeated to 40 characters; its character count is `unit_characters`
  int unit_characters;
};

class FortyCharacters : public ::testing::TestWithParam<Forty> {};

TEST_P(FortyCharacters, FitTextOfFortyAndOneMoreDoesNot) {
  TempDatabase db;
  db.CreateOldTable(1);
  auto connection = ConnectTo(db.path());
  connection->Execute(kCreateNewTable);
  auto insert = connection->Prepare("insert into NewTable (oldtable_Name) values (?)");
  std::string text;
  // Copies are added until the character count reaches 40; each unit_characters divides 40, so it
  // lands exactly on 40.
  for (int n = 0; n < 40; n += GetParam().unit_characters) text += GetParam().unit;
  insert->Bind(0, text);
  EXPECT_FALSE(insert->Step());
  // The stored text is kept byte for byte: its blob length equals the bytes bound.
  EXPECT_EQ(db.Rows("select length(cast(oldtable_Name as blob)) = " + std::to_string(text.size()) +
                    " from NewTable"),
            Rows{"1"});
  // One more character than 40 is refused.
  insert->Bind(0, text + "x");
  EXPECT_EQ(CaughtEngineError([&] { insert->Step(); }).kind(), Kind::Constraint);
  // A leading NUL counts as a character and does not end the text, so 41 characters are refused
  // too.
  insert->Bind(0, std::string(1, '\0') + text);
  EXPECT_EQ(CaughtEngineError([&] { insert->Step(); }).kind(), Kind::Constraint);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FortyCharacters,
    ::testing::Values(Forty{"Letters", "abcde", 5}, Forty{"Nuls", std::string(4, '\0'), 4},
                      Forty{"Quotes", "\"'", 2}, Forty{"Backslashes", "\\\\", 2},
                      Forty{"EscapesWritten", "\\u0000\\u", 8}, Forty{"LineBreaks", "\n\r\t\f", 4},
                      Forty{"ControlCharacters", "\x01\x1f", 2},
                      Forty{"Cyrillic", "\xd0\x96\xd0\xb8", 2},
                      Forty{"Mixed", std::string("a\0\"\\\n\xc3\xa9\x01\\u", 9), 8},
                      Forty{"FourBytes", "\xf0\x9f\x98\x80", 1}),
    [](const ::testing::TestParamInfo<Forty>& info) { return info.param.name; });

}  // namespace
