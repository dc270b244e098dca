#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ConnectionString.h"
#include "engine/Exception.h"
#include "engine/Value.h"

// The interface every database engine implements beneath the data layer. Two levels: a
// connection that prepares statements, and a statement that binds, steps and describes its
// columns. Engines speak the program's SQL dialect (the statements the data layer and the
// program send) and translate it to their own where the meaning differs.
namespace engine {

struct ColumnInfo {
  std::string name;           // the result column's name as the statement gives it
  std::string declared_type;  // the declared type of the base column, "" for expressions
  std::string table;          // base table, "" when unknown (expressions, joins the engine hides)
  std::string origin;         // base column name, "" when unknown
};

struct TableColumn {
  std::string name;
  std::string declared_type;
  bool primary_key = false;
  // The engine fills in a new value when a row is inserted with this column left null (a key
  // that is the engine's own row number).
  bool generated_when_null = false;
};

// Takes one row's values in column order, each as the statement's accessors give it
// (Statement::ReadRow).
class RowSink {
 public:
  virtual void Null() = 0;
  virtual void Integer(std::int64_t value) = 0;
  virtual void Float(double value) = 0;
  virtual void Text(std::string_view value) = 0;
  virtual void Blob(std::span<const std::byte> value) = 0;

 protected:
  ~RowSink() = default;
};

// A compiled statement. Not copyable; belongs to the connection that prepared it and must not
// outlive it. Every failing call throws EngineError and leaves the statement reset, ready to be
// bound and run again.
class Statement {
 public:
  virtual ~Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  virtual int ParameterCount() const = 0;
  // Binds positional parameter `index` (0-based). Binding keeps the value until rebound.
  virtual void Bind(int index, const Value& value) = 0;
  // Runs the statement up to its next row: true when a row is ready to read, false when done.
  virtual bool Step() = 0;
  // Rewinds to run again with the current bindings.
  virtual void Reset() = 0;

  virtual int ColumnCount() const = 0;
  virtual const ColumnInfo& Column(int index) const = 0;

  // The current row's values; valid after Step() returned true until the next Step or Reset.
  virtual Value::Type ColumnType(int index) const = 0;
  virtual std::int64_t ColumnInteger(int index) const = 0;
  virtual double ColumnFloat(int index) const = 0;
  virtual std::string_view ColumnText(int index) const = 0;
  virtual std::span<const std::byte> ColumnBlob(int index) const = 0;
  Value ColumnValue(int index) const;
  // Every value of the current row into `sink`, as ColumnType and the accessors give them: the
  // way to read many rows, with one call a row.
  virtual void ReadRow(RowSink& sink) const;

 protected:
  Statement() = default;
};

// A lock held on a database for a piece of work that must not run twice at once (a copy into
// one table), across connections and processes. Released when destroyed, and by the engine when
// the connection or the process holding it ends, however it ends.
class WorkLock {
 public:
  virtual ~WorkLock() = default;
  WorkLock(const WorkLock&) = delete;
  WorkLock& operator=(const WorkLock&) = delete;

 protected:
  WorkLock() = default;
};

// Called by the engine while one statement runs for long (reading many rows, an INSERT ...
// SELECT): often enough to keep a window responsive, at most every few milliseconds. Returning
// false interrupts the statement: it fails with EngineError (Interrupted) and whatever it had
// changed is undone by the engine.
//
// What a handler may do: return its verdict, and run other work of the program meanwhile (the
// window's events). It must not use the connection it was called from, nor any statement of
// that connection: such a call fails with EngineError (General). A handler that throws stops the
// statement as if it had returned false; the engine rethrows that exception, instead of
// Interrupted, once the statement has returned.
using ProgressHandler = std::function<bool()>;

// How a database is opened.
enum class OpenMode {
  ReadWrite,  // an existing database, to read and change
  ReadOnly,   // an existing database, to read; every change fails
  // As ReadWrite, and a database file that does not exist yet is created, empty. For tools that
  // make a new database; a server engine refuses it (its databases are made on the server).
  CreateIfMissing,
};

// An open database. Closing is destruction. Not thread-safe: one thread uses it.
class Connection {
 public:
  virtual ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Compiles one statement of the program's dialect. Throws EngineError on a syntax error or a
  // missing table, with the engine's message.
  virtual std::unique_ptr<Statement> Prepare(std::string_view sql) = 0;
  // Prepares and runs `sql` to completion, without parameters.
  void Execute(std::string_view sql);

  // Rows inserted, changed or deleted by the most recent statement that finished.
  virtual std::int64_t ChangedRows() const = 0;
  virtual std::int64_t LastInsertRowId() const = 0;

  // The columns of `table`, in order; throws EngineError (NoSuchTable) when it does not exist.
  virtual std::vector<TableColumn> DescribeTable(std::string_view table) = 0;

  // The tables and views a statement can name, as messages list them (a database without the
  // table the program reads): each name once, in the engine's order. Throws EngineError. An
  // engine that cannot list them answers none.
  virtual std::vector<std::string> TableNames() { return {}; }

  // Where a table of the name `table` stands for a tool that creates tables. `here`: one is where
  // CREATE TABLE of that name makes it and DROP TABLE removes it (a file's tables; a server's
  // current_schema()). Otherwise `hidden_in` names the schema of one that only a later schema of
  // the server's search path holds, which a new table of that name will hide ("" for none).
  // Throws EngineError. Engines whose tables share one namespace answer as DescribeTable finds.
  struct TablePlace {
    bool here = false;
    std::string hidden_in;
  };
  virtual TablePlace PlaceOfTable(std::string_view table);

  // `name` as a quoted identifier of this engine's dialect, safe to splice into a statement.
  virtual std::string QuoteIdentifier(std::string_view name) const = 0;

  // Takes the work lock `name` (letter case does not count) on this database without waiting:
  // the lock, or nullptr when it is held already, by another connection of this or another
  // process or by this connection itself (a name is held once at a time, until its lock is
  // destroyed). Readers and writers that do not ask for the lock are never blocked by it. Throws
  // EngineError when the engine cannot lock.
  virtual std::unique_ptr<WorkLock> TryLockWork(std::string_view name) = 0;

  // Installs the handler for long statements (an empty one removes it); see ProgressHandler.
  virtual void SetProgressHandler(ProgressHandler handler) = 0;

  // How long a statement waits for a lock another connection holds before it fails with Locked.
  virtual void SetLockWait(std::chrono::milliseconds wait) = 0;

  // Begins a transaction for reading, in which every statement sees the database as one moment
  // left it, so that several readings agree (and DataVersion stays while it lasts). It ends as
  // any other, by COMMIT or ROLLBACK. The engine's BEGIN unless the engine says otherwise: a
  // file's read transaction keeps what its first read saw. Throws EngineError.
  virtual void BeginReading();

  // A mark of the data this connection's statements see. Two marks taken on one connection are
  // equal only when nothing was changed in between, by this connection or by any other, so that
  // a statement run at both moments reads the same rows (they may differ without a change: a
  // server's mark moves with any transaction on it). Throws EngineError.
  virtual std::string DataVersion() = 0;

  // Where the database is, as messages name it: a file's path as it was given, or a server's
  // database, host and port.
  virtual std::string Where() const = 0;

 protected:
  Connection() = default;
};

// Opens the database a connection string names, in the connection string's "Mode" (ReadWrite
// or ReadOnly). Its "Data Source" chooses the engine (see Open). Throws EngineError (CannotOpen)
// with a message that names the path (or the server's host, port and database) and says why;
// never creates or changes a file when it fails.
std::unique_ptr<Connection> Connect(const ConnectionString& settings);

// Opens the database `data_source` names on the engine that serves it: a PostgreSQL address
// (postgresql:// or postgres://) a server, anything else a database file. Fails as Connect does;
// with CreateIfMissing, what it created is removed again when it fails.
std::unique_ptr<Connection> Open(const std::string& data_source, OpenMode mode);

}  // namespace engine
