#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The program's own CREATE TABLE for NewTable, with the spaces and line feeds it sends.
inline constexpr const char* kCreateNewTable =
    "Create table NewTable   \n"
    "(oldtableID    integer  \n"
    ",oldtable_Name text(40) \n"
    ",price         float    \n"
    ");                      \n";

// A fresh temporary folder, removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A SQLite database file in its own temporary folder, with a raw connection for setting up and
// checking contents behind the program's back. A setup statement or query that fails fails the
// test with the engine's message (the test goes on).
class TempDatabase {
 public:
  explicit TempDatabase(const std::string& file_name = "test.db");
  ~TempDatabase();
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const TempFolder& folder() const { return folder_; }
  sqlite3* db() const { return db_; }

  // Runs `sql` (several statements allowed); fails the test with the engine's message.
  void Exec(const std::string& sql);
  // The rows of a query, each as its columns' text ("NULL" for null), joined by "|".
  std::vector<std::string> Rows(const std::string& sql);
  bool TableExists(const std::string& table);

  // OldTable with the three columns the program copies, and `rows` rows: key i, "Name i",
  // price i * 1.5 (i from 1).
  void CreateOldTable(int rows);

 private:
  TempFolder folder_;
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
};

// The rows of `sql` on `db`, each as its columns' text ("NULL" for null), joined by "|"; a
// query that does not compile fails the test with the engine's message.
std::vector<std::string> RowsOf(sqlite3* db, const std::string& sql);

// The rows of `sql` (as RowsOf) in the database file at `path`, opened afresh read-only and
// never created, after the file passed SQLite's integrity check (a test failure otherwise).
std::vector<std::string> CheckedRows(const std::filesystem::path& path, const std::string& sql);

// Every byte of the file at `path` ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);

// The program's connection string with "Data Source" set to `path`.
std::string JetConnectionString(const std::filesystem::path& path);

}  // namespace testing_support
