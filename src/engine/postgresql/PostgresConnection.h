#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Engine.h"

// The PostgreSQL engine: one session with a server through libpq.
namespace engine::postgresql {

class Session;

class PostgresConnection final : public Connection {
 public:
  static constexpr std::chrono::milliseconds kDefaultLockWait{5000};
  // How long one statement may run before the server stops it, so that nothing waits forever.
  static constexpr std::chrono::minutes kStatementLimit{15};

  // Connects to the server and database `address` names (a URI as libpq reads it). The password
  // comes only from where libpq keeps it (the password file, PGPASSFILE, a service file): an
  // address that holds one is refused without showing it. Nothing prompts. Throws EngineError
  // (CannotOpen) naming host, port and database and saying why, never showing a password.
  // `read_only` makes every transaction of the session read-only.
  static std::unique_ptr<PostgresConnection> Open(const std::string& address, bool read_only);
  ~PostgresConnection() override;

  std::unique_ptr<Statement> Prepare(std::string_view sql) override;
  std::int64_t ChangedRows() const override;
  std::int64_t LastInsertRowId() const override;
  std::vector<TableColumn> DescribeTable(std::string_view table) override;
  std::vector<std::string> TableNames() override;
  TablePlace PlaceOfTable(std::string_view table) override;
  std::string QuoteIdentifier(std::string_view name) const override;
  std::unique_ptr<WorkLock> TryLockWork(std::string_view name) override;
  void SetProgressHandler(ProgressHandler handler) override;

  // How long a statement waits for another session's lock before it fails with Locked.
  void SetLockWait(std::chrono::milliseconds wait);

  // "database "name" on host h port p", as messages show where the database is.
  std::string Where() const;
  // This session's changes run, and the server's snapshot: which transactions have committed.
  std::string DataVersion() override;
  // A read-only REPEATABLE READ transaction: one snapshot for all its statements, where the
  // server's default (READ COMMITTED) takes one for each.
  void BeginReading() override;

 private:
  explicit PostgresConnection(std::shared_ptr<Session> session);

  // Shared with statements and work locks, which fail cleanly once the connection is gone.
  std::shared_ptr<Session> session_;
};

}  // namespace engine::postgresql
