// What the command does with a source it cannot read and a target it cannot use: one message
// naming the file, an exit code other than 0, and a target left as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "ImportRun.h"
#include "LibmdbReading.h"
#include "import/AccessFile.h"
#include "import/ImportCommand.h"
#include "import/TableDefinition.h"
#include "support/TempDatabase.h"

namespace {

using import_testing::Import;
using import_testing::Outcome;
using import_testing::TestFile;
using testing_support::TempFolder;

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct BadSource {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  const char* says;
};

TEST(BadInput, ASourceThatCannotBeReadChangesNothing) {
  const std::string nwind = Bytes(TestFile("nwind.mdb"));
  const std::string jet4 = Bytes(TestFile("testIndexPropertiesV2000.mdb"));
  const std::vector<BadSource> cases = {
      {"missing", [](const auto&) {}, "no such file"},
      {"folder", [](const auto& p) { std::filesystem::create_directory(p); }, "not a file"},
      {"empty", [](const auto& p) { Write(p, ""); }, "not an Access database"},
      {"text", [](const auto& p) { Write(p, "Name;Price\nTea;1.5\n"); }, "not an Access database"},
      {"sqlite",
       [](const auto& p) {
         Write(p, std::string("SQLite format 3\0", 16) + std::string(4080, '\0'));
       },
       "not an Access database"},
      {"cut in a page", [&](const auto& p) { Write(p, nwind.substr(0, 100000)); },
       "cut short or damaged"},
      // Whole pages, but too few to reach the catalog.
      {"header only", [&](const auto& p) { Write(p, nwind.substr(0, 2048)); },
       "cut short or damaged (only 1 page of 2048 bytes, too short to hold the catalog"},
      {"two pages", [&](const auto& p) { Write(p, nwind.substr(0, 4096)); },
       "cut short or damaged (only 2 pages of 2048 bytes, too short to hold the catalog"},
      {"two pages of Jet 4", [&](const auto& p) { Write(p, jet4.substr(0, 8192)); },
       "cut short or damaged (only 2 pages of 4096 bytes, too short to hold the catalog"},
  };
  for (const BadSource& bad : cases) {
    SCOPED_TRACE(bad.name);
    TempFolder folder;
    const auto source = folder / "source.mdb";
    bad.make(source);
    const auto target = folder / "target.db";
    const Outcome run = Import({source.string(), target.string()});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(source.string() + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(bad.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(target)) << "the target was created";
  }
}

// nwind.mdb cut at page boundaries, where the size check cannot see it, and with a table's row
// count raised: each damage is told in one form, the file, what is damaged, and what that costs.
TEST(BadInput, DamageIsToldInOneForm) {
  const std::string nwind = Bytes(TestFile("nwind.mdb"));
  constexpr std::size_t kPage = 2048;
  const std::regex form(
      "recordcopy-import: (.+): the file is damaged \\(.+\\); (nothing was copied|nothing of "
      "table \"(.+)\" was kept)\\.");
  struct Cut {
    std::size_t pages;
    bool some_copied;
  };
  for (const Cut cut : {Cut{146, false}, Cut{366, false}, Cut{733, true}}) {
    SCOPED_TRACE(cut.pages);
    TempFolder folder;
    const auto source = folder / "cut.mdb";
    Write(source, nwind.substr(0, cut.pages * kPage));
    const auto target = folder / "target.db";
    const Outcome run = Import({source.string(), target.string()});
    EXPECT_EQ(run.code, 1);
    std::istringstream lines(run.err);
    int told = 0;
    for (std::string line; std::getline(lines, line); ++told) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, form)) << line;
      EXPECT_EQ(match[1], source.string());
      if (match[3].matched) {
        EXPECT_NE(run.out.find(match[3].str() + ": not copied"), std::string::npos) << run.out;
      }
    }
    EXPECT_GT(told, 0);
    EXPECT_EQ(std::filesystem::exists(target), cut.some_copied);
  }

  TempFolder folder;
  const auto source = folder / "nwind.mdb";
  std::filesystem::copy_file(TestFile("nwind.mdb"), source);
  import_testing::RecordOneRowMore(source, "Orders");
  const Outcome run = Import({source.string(), (folder / "target.db").string(), "Orders"});
  EXPECT_EQ(run.err, "recordcopy-import: " + source.string() +
                         ": the file is damaged (the rows of table \"Orders\": 830 of the 831 rows "
                         "it records could be read); nothing of table \"Orders\" was kept.\n");
}

TEST(BadInput, AnExistingTargetIsLeftAsItWasByABadSource) {
  testing_support::TempDatabase target;
  target.Exec("CREATE TABLE kept (a integer); INSERT INTO kept VALUES (1)");
  const Outcome run = Import({TestFile("missing.mdb").string(), target.path().string()});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(target.Rows("SELECT a FROM kept"), std::vector<std::string>{"1"});
  EXPECT_EQ(target.Rows("SELECT name FROM sqlite_master WHERE name <> 'kept'"),
            std::vector<std::string>{});
}

// A SQLite target in which no table arrived keeps its journal mode; one that got a table is in
// the program's write-ahead mode.
TEST(BadInput, ATargetNothingArrivedInKeepsItsJournalMode) {
  TempFolder folder;
  const auto damaged = folder / "damaged.mdb";
  std::filesystem::copy_file(TestFile("nwind.mdb"), damaged);
  import_testing::RecordOneRowMore(damaged, "Orders");
  const auto mode = [](const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr);
    std::string text = sqlite3_step(statement) == SQLITE_ROW
                           ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                           : "";
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return text;
  };
  std::filesystem::path path;
  {
    testing_support::TempDatabase target;
    target.Exec("PRAGMA journal_mode=DELETE; CREATE TABLE kept (a integer)");
    path = folder / "target.db";
    std::filesystem::copy_file(target.path(), path);
  }
  ASSERT_EQ(mode(path), "delete");
  EXPECT_EQ(Import({damaged.string(), path.string(), "Orders"}).code, 1);
  EXPECT_EQ(mode(path), "delete");
  EXPECT_EQ(Import({damaged.string(), path.string(), "Shippers"}).code, 0);
  EXPECT_EQ(mode(path), "wal");
}

TEST(BadInput, ATableNotInTheFileStopsBeforeAnythingIsCopied) {
  testing_support::TempDatabase target;
  const Outcome run =
      Import({TestFile("nwind.mdb").string(), target.path().string(), "Shippers", "Nope"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("no user table \"Nope\""), std::string::npos) << run.err;
  EXPECT_EQ(target.Rows("SELECT name FROM sqlite_master"), std::vector<std::string>{});
  // System tables are not user tables.
  EXPECT_EQ(Import({TestFile("nwind.mdb").string(), target.path().string(), "MSysObjects"}).code,
            1);
}

TEST(BadInput, ATargetThatCannotBeUsedIsNamed) {
  TempFolder folder;
  const Outcome no_folder =
      Import({TestFile("nwind.mdb").string(), (folder / "no" / "such" / "folder.db").string()});
  EXPECT_EQ(no_folder.code, 1);
  EXPECT_NE(no_folder.err.find("folder.db"), std::string::npos) << no_folder.err;

  const Outcome no_server = Import(
      {TestFile("nwind.mdb").string(), "postgresql:///shop?host=" + (folder / "nowhere").string()});
  EXPECT_EQ(no_server.code, 1);
  EXPECT_FALSE(no_server.err.empty());
  // The command has no window and no button to press.
  EXPECT_EQ(no_server.err.find("Press"), std::string::npos) << no_server.err;

  const Outcome password =
      Import({TestFile("nwind.mdb").string(), "postgresql://alice:s3cret-pw@localhost/shop"});
  EXPECT_EQ(password.code, 1);
  EXPECT_EQ(password.err.find("s3cret-pw"), std::string::npos) << password.err;
  EXPECT_EQ(password.out.find("s3cret-pw"), std::string::npos) << password.out;
}

// Run in a folder of its own, where a target taken for a relative path would be made.
TEST(BadInput, AnAddressIsNeverMadeIntoAFileNorRepeated) {
  TempFolder folder;
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  struct Case {
    const char* target;
    const char* says;
  };
  const Case cases[] = {
      // libpq's key=value settings are a server's address, so their password is refused.
      {"host=localhost dbname=imp user=alice password=s3cret-pw", "holds a password"},
      {" HOST=localhost dbname=imp password=s3cret-pw", "holds a password"},
      {"host=localhost dbname=imp password='s3cret-pw", "holds a password"},
      {"host=localhost dbname=imp nosuchsetting=s3cret-pw", "cannot read these key=value"},
      // A URI with one slash is no URI to libpq, and no file worth making.
      {"postgresql:/localhost/shop?password=s3cret-pw", "not a postgresql:// URI"},
      {"postgres:/alice:s3cret-pw@localhost/shop", "not a postgresql:// URI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Outcome run = Import({TestFile("nwind.mdb").string(), c.target, "Shippers"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("s3cret-pw"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("s3cret-pw"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "a file was made";
  }
  // A relative path is a file's, made where the command runs.
  const Outcome relative = Import({TestFile("nwind.mdb").string(), "shop.db", "Shippers"});
  EXPECT_EQ(relative.code, 0) << relative.err;
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "shop.db"));
  std::filesystem::current_path(was);
}

TEST(BadInput, AMissingTargetIsCreatedAndRemovedAgainWhenNothingArrives) {
  TempFolder folder;
  const auto created = folder / "new.db";
  const Outcome copied = Import({TestFile("nwind.mdb").string(), created.string(), "Shippers"});
  EXPECT_EQ(copied.code, 0) << copied.err;
  EXPECT_TRUE(std::filesystem::exists(created));

  const auto damaged = folder / "damaged.mdb";
  std::filesystem::copy_file(TestFile("nwind.mdb"), damaged);
  import_testing::RecordOneRowMore(damaged, "Orders");
  const auto nothing = folder / "nothing.db";
  const Outcome failed = Import({damaged.string(), nothing.string(), "Orders"});
  EXPECT_EQ(failed.code, 1);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(std::filesystem::exists(nothing.string() + suffix)) << suffix;
  }
}

TEST(BadInput, TheCommandLine) {
  EXPECT_EQ(Import({}).code, 2);
  EXPECT_EQ(Import({TestFile("nwind.mdb").string()}).code, 2);
  EXPECT_EQ(Import({"--frobnicate", "a", "b"}).code, 2);
  EXPECT_EQ(Import({"--code-page=abc", "a", "b"}).code, 2);
  const Outcome help = Import({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: recordcopy-import"), std::string::npos);
  // Every exit status, as the summary line and the manual page tell them.
  for (const char* status :
       {"  0  every table was copied whole\n", "  3  every table was copied, but something",
        "  1  a table was not copied", "  2  the command line is wrong\n"}) {
    EXPECT_NE(help.out.find(status), std::string::npos) << status;
  }
  const Outcome version = Import({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("recordcopy-import ", 0), 0u);
}

TEST(BadInput, AColumnWithNoTargetTypeStopsItsTableNamingIt) {
  import::AccessTable table;
  table.name = "Projects";
  table.columns = {{"ID", import::AccessType::LongInteger, "Long Integer", 0, 0, 0, true},
                   {"Files", import::AccessType::Unsupported, "Attachment or multi-value"}};
  try {
    import::CreateStatements(table, [](std::string_view name) { return std::string(name);
  });
  FAIL() << "no error";
}
catch (const import::UnmappedType& error) {
  EXPECT_EQ(error.Message(),
            "Table \"Projects\": column \"Files\" has the type Attachment or multi-value, which "
            "has no column type in the target.");
}
}  // namespace

}  // namespace
