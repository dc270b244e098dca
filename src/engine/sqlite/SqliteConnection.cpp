// The SQLite engine's connection: opening a file, compiling and running statements, describing
// tables, work locks and the progress handler.
#include "engine/sqlite/SqliteConnection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/AsciiCase.h"
#include "engine/dialect/JetSyntax.h"
#include "engine/dialect/StatementText.h"
#include "engine/sqlite/SqliteDialect.h"
#include "engine/sqlite/SqliteFile.h"
#include "engine/sqlite/SqliteStatement.h"
#include "engine/sqlite/SqliteWriters.h"

namespace engine::sqlite {

using Kind = EngineError::Kind;

SqliteConnection::SqliteConnection(std::string path, DatabaseHandle db)
    : path_(std::move(path)), db_(std::move(db)) {}

SqliteConnection::~SqliteConnection() {
  work_locks_.reset();
  if (db_ != nullptr && !LogReplaced().empty()) {
    LetGoOfReplacedLog();
  } else {
    LetGoOfMovedFile();
  }
}

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const std::string& path, OpenMode mode,
                                                         std::chrono::milliseconds lock_wait) {
  // An absolute name is never taken for a "file:" URI.
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  std::optional<FileId> created;
  if (mode == OpenMode::CreateIfMissing) {
    // Made here rather than by SQLite, so that only a file this call made is removed again.
    const int fd = open(absolute.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);  // nobody else has the new file open, so no lock goes with it
      created = IdAt(absolute);
    } else if (errno != EEXIST) {
      CannotOpen("The database file " + Quoted(path) + " cannot be created: " + ErrnoText(errno) +
                 ".");
    }
    mode = OpenMode::ReadWrite;
  }
  if (!created) return OpenFile(path, absolute, mode, lock_wait, false);
  try {
    return OpenFile(path, absolute, mode, lock_wait, true);
  } catch (...) {
    if (IdAt(absolute) == created) {
      for (const char* suffix : {"", "-wal", "-shm"}) unlink((absolute.string() + suffix).c_str());
    }
    throw;
  }
}

std::unique_ptr<SqliteConnection> SqliteConnection::OpenFile(const std::string& path,
                                                             const std::filesystem::path& absolute,
                                                             OpenMode mode,
                                                             std::chrono::milliseconds lock_wait,
                                                             bool created) {
  if (!created) CheckPath(path);
  // Before SQLite reads a write-ahead log or a journal that someone else may have put there.
  CheckWriters(path, absolute);
  sqlite3* raw = nullptr;
  // A connection and its statements are used by one thread at a time, so SQLite's own
  // per-connection mutex, taken on every call (each column of each row), buys nothing.
  const int flags = (mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                    SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(absolute.c_str(), &raw, flags, nullptr);
  DatabaseHandle db(raw);
  if (rc != SQLITE_OK) {
    CannotOpen("The database file " + Quoted(path) + " cannot be opened: " +
                   (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)) + ".",
               std::to_string(raw != nullptr ? sqlite3_extended_errcode(raw) : rc));
  }
  if (!created) CheckHeader(db.get(), path);  // a file just made is empty until the first write
  if (mode == OpenMode::ReadWrite) CheckWritable(path, absolute);
  sqlite3_extended_result_codes(db.get(), 1);

  std::unique_ptr<SqliteConnection> connection(new SqliteConnection(path, std::move(db)));
  // Allows everything; it counts what SQLite asks, which shows that a statement parsed.
  sqlite3_set_authorizer(
      connection->db_.get(),
      [](void* count, int, const char*, const char*, const char*, const char*) {
        ++*static_cast<int*>(count);
        return SQLITE_OK;
      },
      &connection->compile_actions_);
  connection->absolute_ = absolute.string();
  // The file this connection opened is the one at the path now; later checks compare with it.
  const std::optional<FileId> at_path = IdAt(connection->absolute_);
  if (!at_path) CannotOpen("The database file " + Quoted(path) + " does not exist.");
  connection->file_ = *at_path;
  // Beside the file SQLite opened, links resolved, as its journals are.
  connection->work_locks_ =
      std::make_shared<WorkLockFile>(sqlite3_db_filename(connection->db_.get(), "main"), path);
  connection->SetLockWait(lock_wait);
  try {
    // The first statement reads the database, so a damaged file or a lock shows here.
    if (mode == OpenMode::ReadWrite) connection->RunOwn("PRAGMA journal_mode=WAL");
    // A read opens the write-ahead log and its index, which this connection then owns.
    connection->RunOwn("PRAGMA schema_version");
    connection->RunOwn("PRAGMA synchronous=NORMAL");
  } catch (const EngineError& error) {
    if (error.kind() == Kind::Locked) throw;
    if (error.kind() == Kind::Damaged) {
      CannotOpen("The database file " + Quoted(path) + " cannot be opened: it " +
                     DamagedText(sqlite3_errmsg(connection->db_.get())) + ".",
                 error.code());
    }
    CannotOpen("The database file " + Quoted(path) + " cannot be opened: " + error.Message() + ".",
               error.code());
  }
  // The journal files this connection uses; on closing, only these are its to remove.
  connection->journals_ = sqlite3_db_filename(connection->db_.get(), "main");
  connection->wal_ = IdAt(connection->journals_ + "-wal");
  connection->shm_ = IdAt(connection->journals_ + "-shm");
  return connection;
}

void SqliteConnection::SetLockWait(std::chrono::milliseconds wait) {
  RefuseReentry();
  sqlite3_busy_timeout(db_.get(), static_cast<int>(wait.count()));
}

std::string SqliteConnection::Where() const {
  RefuseReentry();
  return path_;
}

StatementHandle SqliteConnection::Compile(std::string_view sql, std::string_view statement) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  compile_actions_ = 0;
  int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  StatementHandle handle(raw);
  if (rc == SQLITE_ERROR) {
    const EngineError error = ErrorFor(rc, statement);
    throw EngineError(KindOfCompileError(sql), error.Message(), error.code());
  }
  if (rc != SQLITE_OK) throw ErrorFor(rc, statement);
  if (!handle) throw EngineError(Kind::Syntax, "The statement is empty.");
  std::string_view rest(tail, sql.data() + sql.size() - tail);
  while (!rest.empty() && (IsSqlBlank(rest.front()) || rest.front() == ';')) rest.remove_prefix(1);
  if (!rest.empty()) {
    // Only comments may follow; anything SQLite compiles is a second statement.
    sqlite3_stmt* next = nullptr;
    rc = sqlite3_prepare_v2(db_.get(), rest.data(), static_cast<int>(rest.size()), &next, nullptr);
    StatementHandle second(next);
    if (rc != SQLITE_OK || second) {
      throw MoreThanOneStatementError(statement);
    }
  }
  return handle;
}

std::string SqliteConnection::RunOwn(const std::string& sql) {
  StatementHandle handle = Compile(sql, "");
  std::string first;
  bool have_first = false;
  for (;;) {
    const int rc = sqlite3_step(handle.get());
    if (rc == SQLITE_DONE) return first;
    if (rc != SQLITE_ROW) Raise(ErrorFor(rc, ""));
    if (!have_first && sqlite3_column_count(handle.get()) > 0) {
      const auto* text = sqlite3_column_text(handle.get(), 0);
      if (text != nullptr) first = reinterpret_cast<const char*>(text);
      have_first = true;
    }
  }
}

bool SqliteConnection::EmptyBeforeDrop(const std::string& table, sqlite3_stmt* drop,
                                       std::string_view shown) {
  sqlite3* db = db_.get();
  if (sqlite3_get_autocommit(db) != 0) return false;  // alone, the DROP keeps no copy
  for (sqlite3_stmt* other = sqlite3_next_stmt(db, nullptr); other != nullptr;
       other = sqlite3_next_stmt(db, other)) {
    if (other != drop && sqlite3_stmt_busy(other)) return false;  // the DROP refuses: it says why
  }
  // A temporary table of that name is the one the DROP drops.
  if (sqlite3_table_column_metadata(db, "temp", table.c_str(), nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr) == SQLITE_OK) {
    return false;
  }
  // Nothing here may read the database before the DELETE writes to it: inside a transaction, a
  // connection that has read waits for no lock when it comes to write.
  const std::string empty = "DELETE FROM main." + QuoteIdentifier(table);
  if (!ClearsWhole(empty)) return false;
  sqlite3_stmt* compiled = nullptr;
  if (sqlite3_prepare_v2(db, empty.c_str(), -1, &compiled, nullptr) != SQLITE_OK) return false;
  StatementHandle handle(compiled);
  const int rc = sqlite3_step(compiled);
  if (rc == SQLITE_DONE) return true;
  // Nothing is left of the emptying: SQLite undid it, or the whole transaction.
  const EngineError error = ErrorFor(rc, shown, sqlite3_sql(drop));
  handle.reset();
  Raise(error);
}

bool SqliteConnection::ClearsWhole(const std::string& delete_all) const {
  // SQLite clears a table whole, as a DROP does, only where that means the same as deleting its
  // rows one by one: no trigger, no foreign key, an ordinary table. Its plan says so; any other
  // plan, or one this reading does not know, leaves the DROP as it is.
  sqlite3_stmt* compiled = nullptr;
  const std::string explain = "EXPLAIN " + delete_all;
  if (sqlite3_prepare_v2(db_.get(), explain.c_str(), -1, &compiled, nullptr) != SQLITE_OK) {
    return false;
  }
  const StatementHandle plan(compiled);
  bool clears = false;
  while (sqlite3_step(compiled) == SQLITE_ROW) {
    const auto* opcode = reinterpret_cast<const char*>(sqlite3_column_text(compiled, 1));
    if (opcode == nullptr) continue;
    const std::string_view name(opcode);
    if (name == "Clear") clears = true;
    if (name == "Program" || name == "VUpdate" || name == "FkCounter") return false;
  }
  return clears;
}

void SqliteConnection::RollBackAfterFailure() noexcept {
  if (sqlite3_get_autocommit(db_.get()) == 0) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

std::unique_ptr<Statement> SqliteConnection::Prepare(std::string_view sql) {
  RefuseReentry();
  const std::string shown = FirstLine(sql);
  Translation run = SqliteDialect::TranslateToRun(sql, [this](const std::string& table,
                                                              const std::string& column) {
    const char* declared = nullptr;
    if (sqlite3_table_column_metadata(db_.get(), nullptr, table.c_str(), column.c_str(), &declared,
                                      nullptr, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return false;  // a view, or no such table or column: the ordinary path reports it
    }
    std::string type = declared != nullptr ? declared : "";
    for (char& c : type) c = UpperAscii(c);
    return type.find("INT") != std::string::npos;  // SQLite's rule for integer affinity
  });
  StatementHandle handle = Compile(run.sql, shown);
  return MakeSqliteStatement(*this, std::move(handle), shown, std::move(run.keys));
}

std::string SqliteConnection::DataVersion() {
  RefuseReentry();
  // data_version moves with every commit of another connection, never with this one's own.
  return std::to_string(changes_run_) + ":" + RunOwn("PRAGMA data_version");
}

std::int64_t SqliteConnection::ChangedRows() const {
  RefuseReentry();
  return sqlite3_changes64(db_.get());
}

std::int64_t SqliteConnection::LastInsertRowId() const {
  RefuseReentry();
  return sqlite3_last_insert_rowid(db_.get());
}

std::vector<TableColumn> SqliteConnection::DescribeTable(std::string_view table) {
  RefuseReentry();
  std::vector<TableColumn> columns;
  int key_columns = 0;
  {
    StatementHandle info = Compile("PRAGMA table_info(" + QuoteIdentifier(table) + ")", "");
    for (;;) {
      const int rc = sqlite3_step(info.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Raise(ErrorFor(rc, ""));
      auto text = [&](int column) {
        const auto* value = sqlite3_column_text(info.get(), column);
        return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
      };
      TableColumn column{text(1), text(2), sqlite3_column_int(info.get(), 5) > 0, false};
      if (column.primary_key) ++key_columns;
      columns.push_back(std::move(column));
    }
  }
  if (columns.empty()) {
    throw EngineError(Kind::NoSuchTable, "no such table: " + std::string(table));
  }
  // A lone INTEGER primary key is SQLite's row number, filled in when inserted as null, unless
  // the table is kept without row numbers.
  if (key_columns == 1) {
    for (TableColumn& column : columns) {
      if (!column.primary_key || !EqualIgnoringAsciiCase(column.declared_type, "INTEGER")) continue;
      StatementHandle list = Compile("SELECT wr FROM pragma_table_list(?1)", "");
      sqlite3_bind_text64(list.get(), 1, table.data(), table.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      const int rc = sqlite3_step(list.get());
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) Raise(ErrorFor(rc, ""));
      column.generated_when_null = rc == SQLITE_DONE || sqlite3_column_int(list.get(), 0) == 0;
    }
  }
  return columns;
}

std::vector<std::string> SqliteConnection::TableNames() {
  RefuseReentry();
  StatementHandle list = Compile(
      "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') "
      "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name COLLATE NOCASE",
      "");
  std::vector<std::string> names;
  for (;;) {
    const int rc = sqlite3_step(list.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Raise(ErrorFor(rc, ""));
    const auto* name = sqlite3_column_text(list.get(), 0);
    if (name != nullptr) names.emplace_back(reinterpret_cast<const char*>(name));
  }
  return names;
}

std::string SqliteConnection::QuoteIdentifier(std::string_view name) const {
  RefuseReentry();
  return QuoteSqlName(name);
}

std::unique_ptr<WorkLock> SqliteConnection::TryLockWork(std::string_view name) {
  RefuseReentry();
  CheckFileAtPath();  // a lock beside a file that is no longer the database would guard nothing
  return work_locks_->TryLock(name);
}

void SqliteConnection::SetProgressHandler(ProgressHandler handler) {
  RefuseReentry();
  progress_.Set(std::move(handler));
  if (!progress_.Installed()) {
    sqlite3_progress_handler(db_.get(), 0, nullptr, nullptr);
    return;
  }
  // Every few thousand virtual machine steps: a fraction of a millisecond of work. The handler's
  // verdict interrupts the statement; what it throws waits in progress_ until the statement has
  // returned (Raise), since no exception may pass through SQLite's C code.
  constexpr int kSteps = 4000;
  sqlite3_progress_handler(
      db_.get(), kSteps,
      [](void* context) -> int { return static_cast<ProgressCallback*>(context)->Call() ? 0 : 1; },
      &progress_);
}

}  // namespace engine::sqlite
