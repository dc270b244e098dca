/*
 * Gives tests throwaway SQLite files and helpers to inspect them. TempFolder makes a unique
 * directory with mkdtemp and deletes it recursively when destroyed. TempDatabase owns one such
 * folder plus a read-write connection to a file inside it. Exec and RowsOf report engine errors as
 * non-fatal test failures, so a test keeps running after a bad statement. CheckedRows opens a file
 * on its own, read-only, and runs the integrity check before the query, so a test can inspect what
 * another connection wrote.
 */
#include "support/TempDatabase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

TempFolder::TempFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "recordcopy-test-XXXXXX").string();
  // mkdtemp overwrites the trailing XXXXXX in place, which is why the buffer is writable; on
  // success pattern holds the created directory's name.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Owner rights are added back first so remove_all can still enter and delete entries if a test
  // took them away; both calls use the error_code overloads so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// folder_ is declared before path_, so it is already constructed when path_ is built from it;
// swapping those members would read an unconstructed folder.
TempDatabase::TempDatabase(const std::string& file_name) : path_(folder_ / file_name) {
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // The failure is recorded, not thrown; the timeout and header statement below still run on
    // whatever handle open returned.
    ADD_FAILURE() << "cannot create " << path_ << ": " << sqlite3_errmsg(db_);
  }
  // Waits up to 5000 ms on locks held by other connections instead of failing with SQLITE_BUSY at
  // once.
  sqlite3_busy_timeout(db_, 5000);
  // A file of no bytes is not taken for a database: give it its header.
  Exec("create table recordcopy_test_header (x); drop table recordcopy_test_header;");
}

TempDatabase::~TempDatabase() { sqlite3_close_v2(db_); }

void TempDatabase::Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << "setup statement failed: " << (error ? error : "?") << "\n  in: " << sql;
    sqlite3_free(error);
  }
}

std::vector<std::string> TempDatabase::Rows(const std::string& sql) { return RowsOf(db_, sql); }

bool TempDatabase::TableExists(const std::string& table) {
  // Precondition: table holds no single quote, since it is spliced verbatim into the string
  // literal.
  return !Rows("select name from sqlite_master where type='table' and name='" + table + "'")
              .empty();
}

void TempDatabase::CreateOldTable(int rows) {
  Exec(
      "create table OldTable (OldTableID integer primary key, OldTable_Name text(40), "
      "Price float)");
  // All inserts share one transaction. For rows = 2 the values are (1, 'Name 1', 1.500000) and (2,
  // 'Name 2', 3.000000), using std::to_string's six decimals; rows = 0 leaves the table empty.
  std::string sql = "begin;";
  for (int i = 1; i <= rows; ++i) {
    sql += "insert into OldTable values (" + std::to_string(i) + ", 'Name " + std::to_string(i) +
           "', " + std::to_string(i * 1.5) + ");";
  }
  Exec(sql + "commit;");
}

std::vector<std::string> RowsOf(sqlite3* db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "query failed: " << sqlite3_errmsg(db) << "\n  in: " << sql;
    return rows;
  }
  // The loop ends at the first result other than SQLITE_ROW, so an error mid-query just shortens
  // the list without a report.
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      if (i > 0) row += '|';
      const unsigned char* text = sqlite3_column_text(statement, i);
      // Null column text means SQL NULL. A row (1, 'Name 1', 1.5) becomes "1|Name 1|1.5".
      row += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  return rows;
}

std::vector<std::string> CheckedRows(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  // Opened without SQLITE_OPEN_CREATE, so a missing file is a failure rather than a new empty
  // database.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
  } else {
    // A sound file yields exactly one row, "ok"; anything else records a failure, but the query
    // still runs.
    EXPECT_EQ(RowsOf(db, "pragma integrity_check"), std::vector<std::string>{"ok"}) << path;
    rows = RowsOf(db, sql);
  }
  // Closed even after a failed open, because open can still hand back a handle; closing null does
  // nothing.
  sqlite3_close_v2(db);
  return rows;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, so the iterator range is empty and the
  // result is "".
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string JetConnectionString(const std::filesystem::path& path) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + path.string() +
         ";Mode=ReadWrite;Extended Properties=\"\";Jet OLEDB:System database=\"\";"
         "Jet OLEDB:Registry Path=\"\";Jet OLEDB:Database Password=\"\";"
         "Jet OLEDB:Engine Type=5;Jet OLEDB:Database Locking Mode=1;"
         "Jet OLEDB:Global Partial Bulk Ops=2;Jet OLEDB:Global Bulk Transactions=1;"
         "Jet OLEDB:New Database Password=\"\";Jet OLEDB:Create System Database=False;"
         "Jet OLEDB:Encrypt Database=False;Jet OLEDB:Don't Copy Locale on Compact=False;"
         "Jet OLEDB:Compact Without Replica Repair=False;Jet OLEDB:SFP=False";
}

}  // namespace testing_support
