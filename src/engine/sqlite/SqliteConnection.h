#pragma once

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Engine.h"

// The SQLite engine: a database file opened through the sqlite3 C API.
namespace engine::sqlite {

struct DatabaseCloser {
  // close_v2 defers the close until the last statement is finalized, so no order of destruction
  // leaves a dangling handle.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

enum class OpenMode { ReadWrite, ReadOnly };

class SqliteConnection final : public Connection {
 public:
  static constexpr std::chrono::milliseconds kDefaultBusyWait{5000};

  // Opens the existing SQLite database at `path`. Before touching it, checks that it is a
  // SQLite database file (not missing, a folder, empty, another kind of file or a Microsoft
  // Access database) and, for ReadWrite, that it and its folder can be written (the write-ahead
  // journal lives beside it). Throws EngineError (CannotOpen, or Locked when another process
  // holds the database past the wait) naming the path; a failed open creates and changes nothing.
  // Opened for writing, the database is switched to write-ahead journaling. `busy_wait` as for
  // SetBusyWait.
  static std::unique_ptr<SqliteConnection> Open(
      const std::string& path, OpenMode mode,
      std::chrono::milliseconds busy_wait = kDefaultBusyWait);
  ~SqliteConnection() override;

  std::unique_ptr<Statement> Prepare(std::string_view sql) override;
  std::int64_t ChangedRows() const override;
  std::int64_t LastInsertRowId() const override;
  std::vector<TableColumn> DescribeTable(std::string_view table) override;
  std::string QuoteIdentifier(std::string_view name) const override;
  std::unique_ptr<WorkLock> TryLockWork(std::string_view name) override;
  void SetProgressHandler(ProgressHandler handler) override;

  // How long a statement waits for another process's lock before it fails with Locked.
  void SetBusyWait(std::chrono::milliseconds wait);

  const std::string& path() const { return path_; }

  // The error for result code `code` of the most recent call on this connection: the engine's
  // message, made clearer where the adapter knows more, followed by `statement` (the first line
  // of the program's statement) when it is not empty.
  EngineError ErrorFor(int code, std::string_view statement) const;

 private:
  SqliteConnection(std::string path, DatabaseHandle db);

  // Compiles exactly one statement of SQLite's own dialect; `statement` is shown in errors.
  StatementHandle Compile(std::string_view sql, std::string_view statement);
  // Runs a statement of the adapter's own to its end, returning the first column of its first
  // row (empty when there is none).
  std::string RunOwn(const std::string& sql);

  // The descriptor SQLite reads and writes the database file through.
  int FileDescriptor() const;

  std::string path_;
  DatabaseHandle db_;
  ProgressHandler progress_;
  // Shared with the work locks, which must not touch the descriptor once the connection is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace engine::sqlite
