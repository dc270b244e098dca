#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Engine.h"
#include "engine/ProgressCallback.h"
#include "engine/sqlite/SqliteWorkLock.h"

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

class SqliteConnection final : public Connection {
 public:
  static constexpr std::chrono::milliseconds kDefaultLockWait{5000};

  // Opens the SQLite database at `path`. Before touching it, checks that it is a
  // SQLite database file (not missing, a folder, empty, another kind of file or a Microsoft
  // Access database), that only those who may change it may change its folder and the files
  // beside it (SqliteWriters.h), and, for writing, that it and its folder can be written (the
  // write-ahead journal lives beside it). CreateIfMissing creates an empty database when nothing is
  // at `path`, in a folder that exists and can be written. Throws EngineError (CannotOpen, or
  // Locked when another process holds the database past the wait) naming the path; a failed open
  // creates and changes nothing. Opened for writing, the database is switched to write-ahead
  // journaling. `lock_wait` as for SetLockWait.
  static std::unique_ptr<SqliteConnection> Open(
      const std::string& path, OpenMode mode,
      std::chrono::milliseconds lock_wait = kDefaultLockWait);
  // Closes the database and releases its work locks. When the path no longer names the file it
  // opened (CheckFileAtPath), nothing of this connection reaches the file now at the path: no
  // checkpoint into it, and its own write-ahead log and index there are removed; a file that
  // lives on under another name first gets what was committed to it. When its write-ahead log or
  // index was replaced, the log it wrote is never copied into the file (it would undo what others
  // committed since) and the log and index now at the path are left alone.
  ~SqliteConnection() override;

  std::unique_ptr<Statement> Prepare(std::string_view sql) override;
  std::int64_t ChangedRows() const override;
  std::int64_t LastInsertRowId() const override;
  std::vector<TableColumn> DescribeTable(std::string_view table) override;
  std::vector<std::string> TableNames() override;
  std::string QuoteIdentifier(std::string_view name) const override;
  std::unique_ptr<WorkLock> TryLockWork(std::string_view name) override;
  void SetProgressHandler(ProgressHandler handler) override;
  void SetLockWait(std::chrono::milliseconds wait) override;
  // The path as it was given.
  std::string Where() const override;
  // The changes this connection has run, and SQLite's count of the commits of other connections.
  std::string DataVersion() override;

  // For the connection's statements: a statement that may change the database starts a run.
  void CountChange() { ++changes_run_; }

  // The error for result code `code` of the most recent call on this connection: its kind by
  // the code, the engine's message, made clearer where the adapter knows more, followed by
  // `statement` (the first line of the program's statement) when it is not empty, and the code.
  // `sql`, the SQLite text of a compiled statement that failed when run, tells a table that is
  // gone since it was compiled (NoSuchTable) from other plain SQLITE_ERRORs; `value_of`, when
  // given, tells how the value a statement gave a column is to be shown (nothing when the engine
  // does not know it).
  EngineError ErrorFor(int code, std::string_view statement, std::string_view sql = {},
                       const std::function<std::optional<std::string>(std::string_view column)>&
                           value_of = {}) const;

  // For the connection's statements, at every entry point: fails when called from inside the
  // progress handler (see ProgressCallback).
  void RefuseReentry() const { progress_.RefuseReentry(); }
  // Throws `error` for a statement that has returned, unless the progress handler threw while it
  // ran: then what the handler threw.
  [[noreturn]] void Raise(const EngineError& error);

  // Inside a transaction, SQLite's DROP TABLE keeps a copy of every page of the table until it
  // ends, so as to undo itself alone should it fail: half a gigabyte of temporary file for ten
  // million rows. A table emptied whole first needs no such copy. Empties `table` before the
  // statement `drop` (a DROP TABLE of it, not yet run) drops it, where that means the same:
  // inside a transaction, no other statement of this connection running, and SQLite clearing the
  // table whole (no trigger, no foreign key, an ordinary table of the main database). Gives
  // whether it did; throws the error of a failed emptying, after which the DROP is not run
  // (`shown` as for ErrorFor).
  bool EmptyBeforeDrop(const std::string& table, sqlite3_stmt* drop, std::string_view shown);
  // After a failure, undoes the transaction in progress, if any.
  void RollBackAfterFailure() noexcept;

  // Throws EngineError (ConnectionLost) when the path no longer names the file this connection
  // has open: the file was deleted, renamed, replaced by another file, or overwritten in place
  // by one that is not a SQLite database; or when the write-ahead log or its index beside it is
  // no longer the one this connection writes (deleted or replaced by another program), whose
  // writes would then reach no other connection and be lost. Run before every change.
  void CheckFileAtPath() const;

 private:
  SqliteConnection(std::string path, DatabaseHandle db);
  // Open's work once it knows whether the file is one it has just `created`, empty.
  static std::unique_ptr<SqliteConnection> OpenFile(const std::string& path,
                                                    const std::filesystem::path& absolute,
                                                    OpenMode mode,
                                                    std::chrono::milliseconds lock_wait,
                                                    bool created);

  // Compiles exactly one statement of SQLite's own dialect; `statement` is shown in errors.
  StatementHandle Compile(std::string_view sql, std::string_view statement);
  // The kind of a failure to compile `sql` that SQLite reports as plain SQLITE_ERROR, its one
  // code for a statement it cannot parse and for one that names what the database lacks.
  EngineError::Kind KindOfCompileError(std::string_view sql) const;
  // Whether SQLite runs `delete_all`, a DELETE of every row of one table, by clearing the table
  // whole. Reads only the plan, not the database.
  bool ClearsWhole(const std::string& delete_all) const;
  // Whether `sql` reads or changes a table (or view) the database does not have.
  bool NamesMissingTable(std::string_view sql) const;

  // Runs a statement of the adapter's own to its end, returning the first column of its first
  // row (empty when there is none).
  std::string RunOwn(const std::string& sql);

  // Why the path no longer names the open file, or "" while it does.
  std::string FileMoved() const;
  // On closing, when the file at the path is no longer this connection's: keeps every write of
  // this connection's (its checkpoint, its write-ahead log and index) away from the new file.
  void LetGoOfMovedFile();
  // Why the write-ahead log or its index at the path is no longer the one this connection
  // opened, or "" while both are (or it opened none).
  std::string LogReplaced() const;
  // On closing, when the log or its index was replaced: closes without copying this connection's
  // log into the file and without removing the files now at the path.
  void LetGoOfReplacedLog();

  struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
  };
  static std::optional<FileId> IdAt(const std::string& path);

  std::string path_;
  std::string absolute_;  // the path SQLite opened
  std::string journals_;  // the file SQLite opened, links resolved: -wal and -shm lie beside it
  FileId file_;           // the database file this connection has open
  std::optional<FileId> wal_;  // its write-ahead log and index, as they were at connect
  std::optional<FileId> shm_;
  DatabaseHandle db_;
  ProgressCallback progress_;
  // Calls of the authorizer since the current compile began: SQLite calls it only once it has
  // parsed a whole statement.
  int compile_actions_ = 0;
  std::uint64_t changes_run_ = 0;  // runs of statements that may change the database
  // Shared with the work locks, which let go of nothing once the connection is closed.
  std::shared_ptr<WorkLockFile> work_locks_;
};

}  // namespace engine::sqlite
