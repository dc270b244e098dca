#include "engine/sqlite/SqliteConnection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/AsciiCase.h"
#include "engine/JetSyntax.h"
#include "engine/JetTableReferences.h"
#include "engine/JetTypes.h"
#include "engine/StatementText.h"
#include "engine/sqlite/SqliteDialect.h"

namespace engine::sqlite {
namespace {

using Kind = EngineError::Kind;

[[noreturn]] void CannotOpen(const std::string& message, std::string code = {}) {
  throw EngineError(Kind::CannotOpen, message, std::move(code));
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// After "The database file "..." " (or "... cannot be opened: it ").
std::string DamagedText(const std::string& engine_message) {
  return "is damaged (" + engine_message + ") and needs to be repaired from a backup";
}

std::string MovedText(const std::string& path, const std::string& why) {
  return "The database file " + Quoted(path) + " was moved or replaced while it was open (" + why +
         "). Nothing was written to it; open the database again to use the file now at that path.";
}

std::string LogReplacedText(const std::string& path, const std::string& why) {
  return "The write-ahead log of the database file " + Quoted(path) +
         " was deleted or replaced by another program while the database was open (" + why +
         "). Nothing more was written; the changes this window saved since the log was replaced "
         "may be lost. Press Open / Refresh to start afresh with the database as it is now.";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The checks that need no open handle. Nothing here opens the file: closing any descriptor of
// a database file drops every POSIX lock this process holds on it, including those of other
// connections, so the file is read only through SQLite's own file layer (CheckHeader).
void CheckPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      CannotOpen("The database file " + Quoted(path) + " does not exist.");
    }
    CannotOpen("The database file " + Quoted(path) + " cannot be reached: " + ErrnoText(error) +
               ".");
  }
  if (S_ISDIR(info.st_mode)) {
    CannotOpen("The database " + Quoted(path) + " is a folder, not a database file.");
  }
  if (!S_ISREG(info.st_mode)) {
    CannotOpen("The database " + Quoted(path) + " is not a regular file.");
  }
  if (info.st_size == 0) {
    CannotOpen("The database file " + Quoted(path) + " is empty, not a database.");
  }
}

sqlite3_file* MainFile(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return nullptr;
  }
  return file;
}

// The first bytes of the open database file, read through SQLite's own file layer; the result
// code of the read (a short read fills with zeros and counts as read).
int ReadHeader(sqlite3* db, unsigned char (&header)[20]) {
  std::memset(header, 0, sizeof header);
  sqlite3_file* file = MainFile(db);
  if (file == nullptr) return SQLITE_CANTOPEN;
  const int rc = file->pMethods->xRead(file, header, sizeof header, 0);
  return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_OK : rc;
}

// Whether the database has a table or view `name` (letter case does not count), in any of its
// schemas; a check that fails says yes, so that nothing is called missing on a guess.
bool HasTable(sqlite3* db, const std::string& name) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_list WHERE name = ?1 COLLATE NOCASE", -1,
                         &raw, nullptr) != SQLITE_OK) {
    return true;
  }
  StatementHandle list(raw);
  sqlite3_bind_text64(raw, 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  const int rc = sqlite3_step(raw);
  return rc != SQLITE_DONE;
}

bool IsSqliteHeader(const unsigned char (&header)[20]) {
  return std::memcmp(header, "SQLite format 3", 16) == 0;  // 15 letters and the closing zero
}

void CheckHeader(sqlite3* db, const std::string& path) {
  if (MainFile(db) == nullptr) CannotOpen("The database file " + Quoted(path) + " cannot be read.");
  unsigned char header[20];
  const int rc = ReadHeader(db, header);
  if (rc != SQLITE_OK) {
    CannotOpen("The database file " + Quoted(path) + " cannot be read: " + sqlite3_errstr(rc) + ".",
               std::to_string(rc));
  }
  if (std::memcmp(header + 4, "Standard Jet DB", 15) == 0 ||
      std::memcmp(header + 4, "Standard ACE DB", 15) == 0) {
    CannotOpen("The file " + Quoted(path) +
               " is a Microsoft Access database; this program opens SQLite databases.");
  }
  if (!IsSqliteHeader(header)) {
    CannotOpen("The file " + Quoted(path) + " is not a SQLite database.");
  }
}

// Writing also needs the folder: the write-ahead journal and its index are files beside the
// database, created by the first connection.
void CheckWritable(const std::string& path, const std::filesystem::path& absolute) {
  if (access(absolute.c_str(), W_OK) != 0) {
    CannotOpen("The database file " + Quoted(path) + " cannot be written: " + ErrnoText(errno) +
               ".");
  }
  const std::filesystem::path folder = absolute.parent_path();
  if (access(folder.c_str(), W_OK) != 0) {
    CannotOpen("The folder " + Quoted(folder.string()) + " of the database " + Quoted(path) +
               " cannot be written (" + ErrnoText(errno) +
               "); the database keeps its journal files beside it.");
  }
}

// Whether `sql` is a ROLLBACK of the whole transaction (not to a savepoint).
bool IsWholeRollback(std::string_view sql) {
  try {
    const JetTokens tokens(sql);
    if (tokens.size() == 0 || !tokens.IsWord(tokens[0], "rollback")) return false;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      if (tokens.IsWord(tokens[i], "to")) return false;
    }
    return true;
  } catch (const EngineError&) {
    return false;
  }
}

// SQLite stores a NaN bound as a double as null, without a word. As the text NaN, a column that
// holds numbers refuses it by its check, as the server's does.
int BindFloat(sqlite3_stmt* statement, int position, double value) {
  if (std::isnan(value)) return sqlite3_bind_text(statement, position, "NaN", 3, SQLITE_STATIC);
  return sqlite3_bind_double(statement, position, value);
}

class SqliteStatement final : public Statement {
 public:
  // `keys`: the value of the statement's one parameter, which the translation made itself and
  // the program does not see.
  SqliteStatement(SqliteConnection& connection, StatementHandle handle, std::string shown,
                  std::optional<std::string> keys = std::nullopt)
      : connection_(connection),
        handle_(std::move(handle)),
        shown_(std::move(shown)),
        read_only_(sqlite3_stmt_readonly(handle_.get()) != 0),
        keys_(std::move(keys)),
        whole_rollback_(IsWholeRollback(sqlite3_sql(handle_.get()))) {
    sqlite3_stmt* s = handle_.get();
    if (keys_) {
      // Bound once: the statement keeps the text, which no later bind or reset touches.
      const int rc =
          sqlite3_bind_text64(s, 1, keys_->data(), keys_->size(), SQLITE_STATIC, SQLITE_UTF8);
      if (rc != SQLITE_OK) Fail(rc);
    }
    bound_.resize(ParameterCount());
    const int count = sqlite3_column_count(s);
    columns_.reserve(count);
    auto text = [](const char* value) {
      return value != nullptr ? std::string(value) : std::string();
    };
    for (int i = 0; i < count; ++i) {
      columns_.push_back({text(sqlite3_column_name(s, i)), text(sqlite3_column_decltype(s, i)),
                          text(sqlite3_column_table_name(s, i)),
                          text(sqlite3_column_origin_name(s, i))});
    }
  }

  int ParameterCount() const override {
    connection_.RefuseReentry();
    return sqlite3_bind_parameter_count(handle_.get()) - (keys_ ? 1 : 0);
  }

  void Bind(int index, const Value& value) override {
    connection_.RefuseReentry();
    sqlite3_stmt* s = handle_.get();
    // Binding starts a new run; SQLite refuses a bind after a run that ended until it is reset.
    if (ended_ || sqlite3_stmt_busy(s)) sqlite3_reset(s);
    ended_ = false;
    const int position = index + 1;
    if (index < 0 || position > ParameterCount()) {
      throw EngineError(Kind::General, "The statement has no parameter " +
                                           std::to_string(position) + "." + InStatement(shown_));
    }
    int rc = SQLITE_OK;
    switch (value.type()) {
      case Value::Type::Null:
        rc = sqlite3_bind_null(s, position);
        break;
      case Value::Type::Integer:
        rc = sqlite3_bind_int64(s, position, value.AsInteger());
        break;
      case Value::Type::Float:
        rc = BindFloat(s, position, value.AsFloat());
        break;
      case Value::Type::Text: {
        const std::string& text = value.AsText();
        rc = sqlite3_bind_text64(s, position, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
      }
      case Value::Type::Blob: {
        const Bytes& blob = value.AsBlob();
        // An empty blob has no data pointer, which SQLite would bind as null.
        rc = blob.empty()
                 ? sqlite3_bind_zeroblob(s, position, 0)
                 : sqlite3_bind_blob64(s, position, blob.data(), blob.size(), SQLITE_TRANSIENT);
        break;
      }
    }
    if (rc != SQLITE_OK) Fail(rc);
    bound_[index] = value;
  }

  bool Step() override {
    connection_.RefuseReentry();
    // A change goes only to the file this connection opened, never to one put in its place.
    if (!read_only_ && !sqlite3_stmt_busy(handle_.get())) connection_.CheckFileAtPath();
    const int rc = sqlite3_step(handle_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE || NothingLeftToRollBack(rc)) {
      ended_ = true;
      return false;
    }
    Fail(rc);
  }

  void Reset() override {
    connection_.RefuseReentry();
    sqlite3_reset(handle_.get());
    ended_ = false;
  }

  int ColumnCount() const override {
    connection_.RefuseReentry();
    return static_cast<int>(columns_.size());
  }
  const ColumnInfo& Column(int index) const override {
    connection_.RefuseReentry();
    return columns_.at(index);
  }

  Value::Type ColumnType(int index) const override {
    connection_.RefuseReentry();
    switch (sqlite3_column_type(handle_.get(), index)) {
      case SQLITE_INTEGER:
        return Value::Type::Integer;
      case SQLITE_FLOAT:
        return Value::Type::Float;
      case SQLITE_TEXT:
        return Value::Type::Text;
      case SQLITE_BLOB:
        return Value::Type::Blob;
      default:
        return Value::Type::Null;
    }
  }
  std::int64_t ColumnInteger(int index) const override {
    connection_.RefuseReentry();
    return sqlite3_column_int64(handle_.get(), index);
  }
  double ColumnFloat(int index) const override {
    connection_.RefuseReentry();
    return sqlite3_column_double(handle_.get(), index);
  }
  std::string_view ColumnText(int index) const override {
    connection_.RefuseReentry();
    return TextAt(index);
  }
  std::span<const std::byte> ColumnBlob(int index) const override {
    connection_.RefuseReentry();
    return BlobAt(index);
  }
  void ReadRow(RowSink& sink) const override {
    connection_.RefuseReentry();
    sqlite3_stmt* row = handle_.get();
    const int count = static_cast<int>(columns_.size());
    for (int i = 0; i < count; ++i) {
      switch (sqlite3_column_type(row, i)) {
        case SQLITE_INTEGER:
          sink.Integer(sqlite3_column_int64(row, i));
          break;
        case SQLITE_FLOAT:
          sink.Float(sqlite3_column_double(row, i));
          break;
        case SQLITE_TEXT:
          sink.Text(TextAt(i));
          break;
        case SQLITE_BLOB:
          sink.Blob(BlobAt(i));
          break;
        default:
          sink.Null();
          break;
      }
    }
  }

 private:
  std::string_view TextAt(int index) const {
    // text before bytes: the length is that of the converted value.
    const auto* text = sqlite3_column_text(handle_.get(), index);
    if (text == nullptr) return {};
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), index))};
  }
  std::span<const std::byte> BlobAt(int index) const {
    const void* blob = sqlite3_column_blob(handle_.get(), index);
    if (blob == nullptr) return {};
    return {static_cast<const std::byte*>(blob),
            static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), index))};
  }

  // SQLite rolls a transaction back by itself after some failures (a full disk at COMMIT, an I/O
  // error); the ROLLBACK that follows then finds none. It has happened, as asked: as on a server,
  // that is no error.
  bool NothingLeftToRollBack(int code) {
    if (code != SQLITE_ERROR || !whole_rollback_) return false;
    if (sqlite3_get_autocommit(sqlite3_db_handle(handle_.get())) == 0) return false;
    sqlite3_reset(handle_.get());
    return true;
  }

  // The message is taken before the reset, which would otherwise replace it.
  [[noreturn]] void Fail(int code) {
    EngineError error = connection_.ErrorFor(
        code, shown_, sqlite3_sql(handle_.get()),
        [this](std::string_view column) -> std::optional<std::string> {
          for (const auto& [name, index] :
               SqliteDialect::ParameterColumns(sqlite3_sql(handle_.get()))) {
            if (EqualIgnoringAsciiCase(name, column) && index < static_cast<int>(bound_.size())) {
              return ShownValue(bound_[index]);
            }
          }
          return std::nullopt;
        });
    sqlite3_reset(handle_.get());
    connection_.Raise(error);
  }

  SqliteConnection& connection_;
  StatementHandle handle_;
  std::string shown_;                // first line of the program's statement, for messages
  bool read_only_;                   // changes nothing in the database
  std::optional<std::string> keys_;  // bound to the translation's own parameter, when it made one
  bool whole_rollback_;              // a ROLLBACK of the whole transaction
  bool ended_ = false;               // ran to its end and was not reset since
  std::vector<Value> bound_;         // by position, for messages about a value that does not fit
  std::vector<ColumnInfo> columns_;
};

}  // namespace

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

std::optional<SqliteConnection::FileId> SqliteConnection::IdAt(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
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

EngineError SqliteConnection::ErrorFor(
    int code, std::string_view statement, std::string_view sql,
    const std::function<std::optional<std::string>(std::string_view column)>& value_of) const {
  const std::string message = sqlite3_errmsg(db_.get());
  const std::string in = InStatement(statement);
  const std::string file = Quoted(path_);
  auto error = [code](Kind kind, const std::string& text) {
    return EngineError(kind, text, std::to_string(code));
  };
  if (code == SQLITE_READONLY_DBMOVED) {
    return error(Kind::ConnectionLost, MovedText(path_, "it was moved or deleted"));
  }
  if (code == SQLITE_CONSTRAINT_CHECK) {
    // The message names the failed check, and the check's name the column it is about.
    constexpr std::string_view kCheck = "CHECK constraint failed: ";
    const std::string_view constraint =
        StartsWith(message, kCheck) ? std::string_view(message).substr(kCheck.size()) : "";
    std::optional<std::string> value;
    if (value_of) {
      if (const std::optional<std::string> column = SqliteDialect::CheckedColumn(constraint)) {
        value = value_of(*column);
      }
    }
    if (std::optional<std::string> explained =
            SqliteDialect::ExplainCheckFailure(constraint, value.value_or(""))) {
      return error(Kind::Constraint, *explained);
    }
  }
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return error(Kind::Damaged,
                   "The database file " + file + " " + DamagedText(message) + "." + in);
    case SQLITE_FULL:
      return error(Kind::DiskFull, "The disk that holds the database file " + file + " is full (" +
                                       message + "). Free some space on it and try again." + in);
    case SQLITE_IOERR:
      return error(Kind::General, "The database file " + file + " could not be read or written (" +
                                      message + ")." + in);
    case SQLITE_READONLY:
      return error(Kind::Permission,
                   "The database file " + file + " cannot be written: " + message + "." + in);
    case SQLITE_BUSY:
      return error(Kind::Locked, "The database " + file +
                                     " is locked by another process; try again when it is free.");
    case SQLITE_LOCKED:
      return error(Kind::Locked, "The database " + file + " is locked: " + message + "." + in);
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:  // a value that is not a whole number for an integer primary key
      return error(Kind::Constraint, message + in);
    case SQLITE_INTERRUPT:
      return error(Kind::Interrupted, "The statement was stopped." + in);
    case SQLITE_ERROR:
      // SQLite compiles a statement again when the schema changed, and a table can be gone then.
      if (code == SQLITE_ERROR && !sql.empty() && NamesMissingTable(sql)) {
        return error(Kind::NoSuchTable, message + in);
      }
      break;
    default:
      break;
  }
  return error(Kind::General, message + in);
}

Kind SqliteConnection::KindOfCompileError(std::string_view sql) const {
  // SQLite calls the authorizer only once it has read a whole statement: before that, the text
  // does not parse.
  const bool parsed = compile_actions_ > 0;
  if (NamesMissingTable(sql)) return Kind::NoSuchTable;
  return parsed ? Kind::General : Kind::Syntax;
}

bool SqliteConnection::NamesMissingTable(std::string_view sql) const {
  try {
    const JetTokens tokens(sql);
    const std::size_t count = tokens.size();
    const bool creates = count > 0 && tokens.IsWord(tokens[0], "create");
    const JetTableReferences references =
        FindJetTableReferences(tokens, count, FindJetQueryNames(tokens, count));
    for (const JetTableReference& reference : references.tables) {
      if (creates && reference.after_table_word) continue;  // the table it makes
      std::size_t name = reference.token;
      // "schema.table": the table is the second name.
      if (name + 1 < count && tokens.IsSymbol(tokens[name + 1], '.')) {
        if (name + 2 >= count || !tokens.IsName(tokens[name + 2])) return false;
        name += 2;
        // A table-valued function of a schema: "main.json_each(...)".
        if (name + 1 < count && tokens.IsSymbol(tokens[name + 1], '(')) continue;
      }
      if (!HasTable(db_.get(), tokens.Text(tokens[name]))) return true;
    }
  } catch (const EngineError&) {
    // A name left open: SQLite's own reading failed too.
  }
  return false;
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

std::unique_ptr<Statement> SqliteConnection::Prepare(std::string_view sql) {
  RefuseReentry();
  const std::string shown = FirstLine(sql);
  SqliteDialect::Run run = SqliteDialect::TranslateToRun(sql, [this](const std::string& table,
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
  return std::make_unique<SqliteStatement>(*this, std::move(handle), shown, std::move(run.keys));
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

std::string SqliteConnection::QuoteIdentifier(std::string_view name) const {
  RefuseReentry();
  return QuoteSqlName(name);
}

std::string SqliteConnection::FileMoved() const {
  // SQLite's own test (SQLITE_FCNTL_HAS_MOVED) compares the inode at the path with its file's;
  // this one compares the device too, and reads the header for an overwrite in place. Two
  // system calls before every change.
  const std::optional<FileId> at_path = IdAt(absolute_);
  if (!at_path) return "there is no file at that path now";
  if (*at_path != file_) return "another file is at that path now";
  unsigned char header[20];
  if (ReadHeader(db_.get(), header) == SQLITE_OK && !IsSqliteHeader(header)) {
    return "it was overwritten by a file that is not a SQLite database";
  }
  return "";
}

std::string SqliteConnection::LogReplaced() const {
  // Another program that finds no log, or a log and index other than these, writes its commits
  // where this connection never looks, and this connection's commits go where nobody else does.
  // Two system calls before every change.
  for (const auto& [suffix, id] : {std::pair{"-wal", wal_}, std::pair{"-shm", shm_}}) {
    if (!id) continue;
    const std::string journal = journals_ + suffix;
    const std::optional<FileId> now = IdAt(journal);
    if (!now) return Quoted(journal) + " was deleted";
    if (*now != *id) return Quoted(journal) + " is another file now";
  }
  return "";
}

void SqliteConnection::CheckFileAtPath() const {
  const std::string why = FileMoved();
  if (!why.empty()) throw EngineError(Kind::ConnectionLost, MovedText(path_, why));
  const std::string log = LogReplaced();
  if (!log.empty()) throw EngineError(Kind::ConnectionLost, LogReplacedText(path_, log));
}

void SqliteConnection::LetGoOfReplacedLog() {
  // The log this connection wrote holds pages older than those another program has committed
  // since through the log now at the path: copied into the file, they would undo those commits.
  // The log and index at the path are that program's.
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  db_.reset();
}

void SqliteConnection::LetGoOfMovedFile() {
  if (db_ == nullptr || FileMoved().empty()) return;  // SQLite closes as usual
  // SQLite's close would copy the write-ahead log into the file it has open (through the
  // descriptor, so into the text now there after an overwrite in place) and leave the log at the
  // path when it notices a move, where it would be applied to whatever database is put there.
  sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  unsigned char header[20];
  if (IdAt(absolute_) != file_ && ReadHeader(db_.get(), header) == SQLITE_OK &&
      IsSqliteHeader(header)) {
    // The open file may live on under another name: it keeps what was committed to it. (One that
    // was deleted takes the checkpoint too, where nothing can read it any more.)
    sqlite3_wal_checkpoint_v2(db_.get(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  db_.reset();
  for (const auto& [suffix, id] : {std::pair{"-wal", wal_}, std::pair{"-shm", shm_}}) {
    const std::string journal = journals_ + suffix;
    if (id && IdAt(journal) == id) unlink(journal.c_str());
  }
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

void SqliteConnection::Raise(const EngineError& error) {
  progress_.RethrowPending();
  throw error;
}

}  // namespace engine::sqlite
