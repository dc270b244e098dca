#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Engine.h"
#include "engine/mariadb/MariaDbSession.h"

// An open database on a MariaDB server (see MariaDbDialect.h for what its statements mean, and
// QUIRKS.md for where the server differs).
namespace engine::mariadb {

class MariaDbConnection final : public Connection {
 public:
  // Throws EngineError (CannotOpen) naming the database, host and port and saying why.
  static std::unique_ptr<MariaDbConnection> Open(const std::string& data_source, bool read_only);
  // Ends the session (see Session::Close) even while statements and locks of it live on.
  ~MariaDbConnection() override { session_->Close(); }

  std::unique_ptr<Statement> Prepare(std::string_view sql) override;
  std::int64_t ChangedRows() const override;
  std::int64_t LastInsertRowId() const override;
  std::vector<TableColumn> DescribeTable(std::string_view table) override;
  std::string QuoteIdentifier(std::string_view name) const override;
  // GET_LOCK under a server-wide name that holds the database's name, so that two databases of
  // one server lock apart; a name longer than the server's 64 characters is shortened to a
  // digest of it.
  std::unique_ptr<WorkLock> TryLockWork(std::string_view name) override;
  void SetProgressHandler(ProgressHandler handler) override;
  void SetLockWait(std::chrono::milliseconds wait) override;
  std::string DataVersion() override;
  std::string Where() const override { return session_->where(); }

  // The server-wide name of the work lock `name` on `database`.
  static std::string LockName(std::string_view database, std::string_view name);

 private:
  explicit MariaDbConnection(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  std::shared_ptr<Session> session_;
};

}  // namespace engine::mariadb
