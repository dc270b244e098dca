/*
 * Tests how the engine opens databases: engine::Connect from a parsed connection string, and
 * engine::Open or SqliteConnection::Open from a path and mode. Failures are caught with
 * CaughtEngineError and checked for their kind and message. Listing snapshots a folder's names,
 * modes, times and bytes before and after an attempt, which shows a failed open left every file as
 * it was. The cases cover bad files, files or folders that cannot be written, bad settings, the
 * accepted Mode values, the journal mode after connecting, locks held by another process, and
 * CreateIfMissing, including its cleanup on failure and its refusal of a server address.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "engine/sqlite/SqliteConnection.h"
#include "support/FaultVfs.h"
#include "support/OrdinaryUser.h"
#include "support/TempDatabase.h"

namespace {

namespace fs = std::filesystem;
using engine::ConnectionString;
using engine::EngineError;
using engine_testing::CaughtEngineError;
using engine_testing::KindName;
using testing_support::JetConnectionString;
using testing_support::TempDatabase;
using testing_support::TempFolder;
using Kind = EngineError::Kind;

// Builds the tests' usual connection string for path and connects through the public Connect call.
std::unique_ptr<engine::Connection> ConnectTo(const fs::path& path) {
  return engine::Connect(ConnectionString::Parse(JetConnectionString(path)));
}

// Everything in a folder: each entry's name, contents and modification time.
std::map<std::string, std::string> Listing(const fs::path& folder) {
  // std::map keeps entries sorted by relative name, so two listings compare equal whatever order
  // the directory iterator yields.
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    // lstat describes a link itself, not its target. Mode and nanosecond mtime catch a change of
    // permissions or a file rewritten with the same bytes.
    lstat(entry.path().c_str(), &info);
    std::string described = std::to_string(info.st_mode) + " " +
                            std::to_string(info.st_mtim.tv_sec) + "." +
                            std::to_string(info.st_mtim.tv_nsec) + " ";
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      // The whole file is appended, so any change to its bytes changes its entry.
      described.append(std::istreambuf_iterator<char>(in), {});
    }
    entries[fs::relative(entry.path(), folder).string()] = described;
  }
  return entries;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string AccessHeader(const char* signature) {
  // Builds the start of a file in another database format from the given signature, with filler
  // bytes after it. The opener must name that format rather than reporting a damaged file.
  std::string header("\x00\x01\x00\x00", 4);
  header += signature;
  header.append(1, '\0');
  header.append(100, '\x42');
  return header;
}

struct BadFile {
  const char* name;
  std::function<fs::path(const TempFolder&)> make;  // returns the path to open
  const char* says;
};

// Makes a file `name` holding `bytes` in the test's folder.
std::function<fs::path(const TempFolder&)> FileHolding(std::string name, std::string bytes) {
  // name and bytes are moved into the closure, so the returned function owns them and can run
  // after the caller's strings are gone.
  return [name = std::move(name), bytes = std::move(bytes)](const TempFolder& f) {
    WriteFile(f / name, bytes);
    return f / name;
  };
}

class ConnectToBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(ConnectToBadFile, FailsNamingThePathAndLeavesTheFolderAsItWas) {
  TempFolder folder;
  // The file is made before the snapshot, so the comparison shows only what the open attempt
  // itself did.
  const fs::path path = GetParam().make(folder);
  const auto before = Listing(folder.path());
  const EngineError error = CaughtEngineError([&] { ConnectTo(path); });
  EXPECT_EQ(error.kind(), Kind::CannotOpen) << KindName(error.kind());
  // The message must quote the full path in double quotes, so the user can see which file failed.
  EXPECT_NE(error.Message().find("\"" + path.string() + "\""), std::string::npos)
      << error.Message();
  EXPECT_NE(error.Message().find(GetParam().says), std::string::npos) << error.Message();
  EXPECT_EQ(Listing(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectToBadFile,
    ::testing::Values(
        BadFile{"Missing", [](const TempFolder& f) { return f / "missing.db"; }, "does not exist"},
        BadFile{"InMissingFolder", [](const TempFolder& f) { return f / "nowhere" / "x.db"; },
                "does not exist"},
        BadFile{"Folder",
                [](const TempFolder& f) {
                  // A folder that carries a database file name.
                  fs::create_directory(f / "folder.db");
                  return f / "folder.db";
                },
                "is a folder"},
        BadFile{"Empty", FileHolding("empty.db", ""), "is empty, not a database"},
        BadFile{"Text", FileHolding("notes.db", "These are notes, not a database at all.\n"),
                "is not a SQLite database"},
        BadFile{"ShorterThanAHeader", FileHolding("short.db", "SQLite"),
                "is not a SQLite database"},
        BadFile{"Jet", FileHolding("old.mdb", AccessHeader("Standard Jet DB")),
                "is a Microsoft Access database; this program opens SQLite databases"},
        BadFile{"Ace", FileHolding("new.accdb", AccessHeader("Standard ACE DB")),
                "is a Microsoft Access database; this program opens SQLite databases"},
        BadFile{"DamagedAfterTheHeader",
                FileHolding("damaged.db",
                            std::string("SQLite format 3\0", 16) + std::string(4000, '\x7f')),
                "cannot be opened"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

// Permission bits do not stop root, so these cases are shown as an ordinary user.
TEST(ConnectTest, ADatabaseOrFolderThatCannotBeWrittenIsRefusedForReadWriteButOpensForRead) {
  testing_support::RunAsOrdinaryUser([] {
    // One round removes write permission for owner, group and others from the database file, the
    // other from its folder.
    for (const bool lock_folder : {false, true}) {
      TempDatabase db;
      db.CreateOldTable(1);
      const fs::path locked = lock_folder ? db.folder().path() : db.path();
      fs::permissions(locked,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      const auto before = Listing(db.folder().path());
      // The read-write open is refused, and the listing shows that nothing was created or changed
      // next to the database.
      const EngineError error = CaughtEngineError([&] { ConnectTo(db.path()); });
      EXPECT_EQ(error.kind(), Kind::CannotOpen);
      EXPECT_NE(error.Message().find("cannot be written"), std::string::npos) << error.Message();
      EXPECT_NE(error.Message().find(db.path().string()), std::string::npos) << error.Message();
      EXPECT_EQ(Listing(db.folder().path()), before);
      // The same file still opens with Mode=Read and can be queried.
      auto reader = engine::Connect(ConnectionString::Parse(
          "Provider=Microsoft.Jet.OLEDB.4.0;Mode=Read;Data Source=" + db.path().string()));
      auto select = reader->Prepare("select OldTable_Name from OldTable");
      ASSERT_TRUE(select->Step());
      EXPECT_EQ(select->ColumnText(0), "Name 1");
      // Owner write permission is restored so the temporary folder and its files can be removed
      // afterwards.
      fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
    }
  });
}

struct BadSettings {
  const char* name;
  std::string text;
  const char* says;
};

class ConnectWithBadSettings : public ::testing::TestWithParam<BadSettings> {};

TEST_P(ConnectWithBadSettings, FailsWithoutShowingTheStringOrAPassword) {
  const EngineError error =
      CaughtEngineError([&] { engine::Connect(ConnectionString::Parse(GetParam().text)); });
  EXPECT_EQ(error.kind(), Kind::CannotOpen);
  EXPECT_NE(error.Message().find(GetParam().says), std::string::npos) << error.Message();
  // Neither the password nor the Data Source part of the string may appear in the message.
  EXPECT_EQ(error.Message().find("s3cret"), std::string::npos) << error.Message();
  EXPECT_EQ(error.Message().find("Data Source="), std::string::npos) << error.Message();
}

// A valid base string; each case appends one bad setting to it.
const std::string kGood = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/none.db;";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectWithBadSettings,
    ::testing::Values(
        BadSettings{"OtherProvider", "Provider=SQLOLEDB;Data Source=/tmp/x.db;Password=s3cret",
                    "provider \"SQLOLEDB\" is not supported"},
        BadSettings{"NoProvider", "Data Source=/tmp/x.db", "names no Provider"},
        BadSettings{"UnknownMode", kGood + "Mode=Read|Overwrite",
                    "mode \"Overwrite\" is not known"},
        BadSettings{"DatabasePassword", kGood + "Jet OLEDB:Database Password=s3cret",
                    "password-protected databases are not supported"},
        BadSettings{"NewDatabasePassword", kGood + "Jet OLEDB:New Database Password=\"s3cret\"",
                    "password-protected databases are not supported"},
        BadSettings{"NoDataSource", "Provider=Microsoft.Jet.OLEDB.4.0;Mode=ReadWrite",
                    "\"Data Source\" setting is missing or empty"},
        BadSettings{"EmptyDataSource", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"\"",
                    "\"Data Source\" setting is missing or empty"}),
    [](const ::testing::TestParamInfo<BadSettings>& info) { return info.param.name; });

struct GoodMode {
  const char* mode;
  bool writes;
};

class ConnectWithMode : public ::testing::TestWithParam<GoodMode> {};

TEST_P(ConnectWithMode, OpensForReadingAndWritesOnlyWhenAsked) {
  TempDatabase db;
  db.CreateOldTable(1);
  // The provider is written in lowercase, so its name must be matched without regard to case.
  std::unique_ptr<engine::Connection> connection = engine::Connect(
      ConnectionString::Parse("provider=microsoft.jet.oledb.4.0;Data Source=" + db.path().string() +
                              ";Mode=" + GetParam().mode));
  auto select = connection->Prepare("select count(*) from OldTable");
  ASSERT_TRUE(select->Step());
  EXPECT_EQ(select->ColumnInteger(0), 1);
  select.reset();
  if (GetParam().writes) {
    connection->Execute("insert into OldTable values (2, 'b', 1.0)");
    EXPECT_EQ(db.Rows("select count(*) from OldTable"), std::vector<std::string>{"2"});
  } else {
    EXPECT_ANY_THROW(connection->Execute("insert into OldTable values (2, 'b', 1.0)"));
    // A read-only open must leave the journal mode as the file had it, so the test database stays
    // in delete mode rather than switching to wal.
    EXPECT_EQ(db.Rows("pragma journal_mode"), std::vector<std::string>{"delete"});
  }
}

// A mode with Write or ReadWrite writes, and so does a mode that is empty or names only a share
// flag. Read, alone or with a share flag, refuses writes.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectWithMode,
                         ::testing::Values(GoodMode{"ReadWrite", true},
                                           GoodMode{"Read|Write", true}, GoodMode{"Write", true},
                                           GoodMode{"", true}, GoodMode{"Share Deny None", true},
                                           GoodMode{"readwrite|Share Deny Write", true},
                                           GoodMode{"Read", false},
                                           GoodMode{"Read | Share Exclusive", false},
                                           GoodMode{"Read|Share Deny Read", false}));

TEST(ConnectTest, TheDatabaseIsInWriteAheadModeAfterConnecting) {
  TempDatabase db;
  db.CreateOldTable(1);
  auto connection = ConnectTo(db.path());
  sqlite3* fresh = nullptr;  // a connection opened earlier keeps its own view of the mode
  // A separate raw SQLite handle reads the mode as the file now holds it.
  ASSERT_EQ(sqlite3_open_v2(db.path().c_str(), &fresh, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* mode = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(fresh, "pragma journal_mode", -1, &mode, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
  sqlite3_finalize(mode);
  sqlite3_close_v2(fresh);
}

// A short lock wait keeps the locked cases quick.
constexpr std::chrono::milliseconds kShortWait{200};

TEST(ConnectTest, ADatabaseLockedByAnotherProcessWhileConnectingGivesLocked) {
  TempDatabase db;
  db.CreateOldTable(1);
  // The test's own handle holds an exclusive transaction for the whole attempt, and the commit at
  // the end releases it.
  db.Exec("begin exclusive");
  const auto before = Listing(db.folder().path());
  const EngineError error = CaughtEngineError([&] {
    engine::sqlite::SqliteConnection::Open(db.path().string(), engine::OpenMode::ReadWrite,
                                           kShortWait);
  });
  EXPECT_EQ(error.kind(), Kind::Locked) << error.Message();
  // The whole message is checked: the quoted path, the cause and the advice to try again.
  EXPECT_EQ(error.Message(), "The database \"" + db.path().string() +
                                 "\" is locked by another process; try again when it is free.");
  EXPECT_EQ(Listing(db.folder().path()), before);
  db.Exec("commit");
}

TEST(ConnectTest, AWriteBlockedByAnotherProcessGivesLockedAndSucceedsOnceFree) {
  TempDatabase db;
  db.CreateOldTable(1);
  auto connection = ConnectTo(db.path());
  connection->SetLockWait(kShortWait);
  auto insert = connection->Prepare("insert into OldTable values (2, 'b', 1.0)");
  // The insert was prepared before the other handle took its lock, and it meets the lock when it
  // is stepped.
  db.Exec("begin exclusive; insert into OldTable values (3, 'c', 1.0);");
  const EngineError error = CaughtEngineError([&] { insert->Step(); });
  EXPECT_EQ(error.kind(), Kind::Locked) << error.Message();
  EXPECT_NE(error.Message().find("is locked by another process"), std::string::npos);
  db.Exec("commit");
  // After the commit the same statement completes, and Step returns false because an insert
  // produces no row. Rows 1, 2 and 3 are all present.
  EXPECT_FALSE(insert->Step());
  EXPECT_EQ(db.Rows("select OldTableID from OldTable order by 1"),
            (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace

namespace {

// The mode a tool that makes a new database opens it in; the program itself never uses it.
TEST(ConnectTest, CreateIfMissingMakesAnEmptyDatabaseOnlyWhereNothingIs) {
  TempFolder folder;
  const fs::path path = folder / "new.db";
  {
    // The inner scope closes the creating connection before the file is reopened through Connect.
    auto created = engine::Open(path.string(), engine::OpenMode::CreateIfMissing);
    created->Execute("create table t (a integer)");
    created->Execute("insert into t values (7)");
  }
  auto reopened = ConnectTo(path);  // a SQLite database like any other now
  auto select = reopened->Prepare("select a from t");
  ASSERT_TRUE(select->Step());
  EXPECT_EQ(select->ColumnInteger(0), 7);
  select.reset();
  reopened.reset();

  // An existing database is opened as it is; anything else at the path is refused as ever.
  auto existing = engine::Open(path.string(), engine::OpenMode::CreateIfMissing);
  // Opening the existing file kept table t as created, rather than replacing it with an empty
  // database.
  EXPECT_EQ(existing->DescribeTable("t").size(), 1u);
  existing.reset();
  WriteFile(folder / "notes.db", "These are notes, not a database at all.\n");
  const auto before = Listing(folder.path());
  const EngineError notes = CaughtEngineError(
      [&] { engine::Open((folder / "notes.db").string(), engine::OpenMode::CreateIfMissing); });
  EXPECT_NE(notes.Message().find("is not a SQLite database"), std::string::npos) << notes.Message();
  const EngineError nowhere = CaughtEngineError([&] {
    engine::Open((folder / "nowhere" / "x.db").string(), engine::OpenMode::CreateIfMissing);
  });
  EXPECT_EQ(nowhere.kind(), Kind::CannotOpen);
  // A missing folder is not made, so the message says the database cannot be created.
  EXPECT_NE(nowhere.Message().find("cannot be created"), std::string::npos) << nowhere.Message();
  // Neither failed attempt left anything in the folder.
  EXPECT_EQ(Listing(folder.path()), before);
}

TEST(ConnectTest, CreateIfMissingThatFailsRemovesWhatItCreated) {
  TempFolder folder;
  const auto before = Listing(folder.path());
  testing_support::FaultVfs vfs;
  // FaultVfs makes writes fail with SQLITE_FULL from the count given on, so creation fails
  // partway. The folder must then end as it started.
  vfs.FailFrom(testing_support::FaultVfs::Operation::Write, 1, SQLITE_FULL);
  const EngineError error = CaughtEngineError(
      [&] { engine::Open((folder / "new.db").string(), engine::OpenMode::CreateIfMissing); });
  EXPECT_EQ(error.kind(), Kind::CannotOpen) << error.Message();
  EXPECT_EQ(Listing(folder.path()), before);
}

TEST(ConnectTest, AServerRefusesToCreateADatabaseBeforeConnecting) {
  const EngineError error = CaughtEngineError([] {
    // A server address with CreateIfMissing is refused outright, with a message telling the user
    // to create the database on the server.
    engine::Open("postgresql://nobody@/nothing?host=/nonexistent",
                 engine::OpenMode::CreateIfMissing);
  });
  EXPECT_EQ(error.kind(), Kind::CannotOpen);
  EXPECT_EQ(error.Message(),
            "A database on a PostgreSQL server is not created from here; create it on the "
            "server, then open it.");
}

}  // namespace
