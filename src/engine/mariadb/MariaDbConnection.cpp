/*
 * A connection to a MariaDB server built on a shared Session. Open reads the address and opens the
 * session, and statements, table descriptions, work locks and settings all go through that
 * session. A work lock is recorded in the session's held_locks from the moment GET_LOCK succeeds
 * until the returned MariaDbWorkLock is destroyed, and that list is what keeps one session from
 * taking the same lock twice.
 */
#include "engine/mariadb/MariaDbConnection.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "engine/AsciiCase.h"
#include "engine/dialect/StatementText.h"
#include "engine/mariadb/MariaDbAddress.h"
#include "engine/mariadb/MariaDbDialect.h"
#include "engine/mariadb/MariaDbStatement.h"

namespace engine::mariadb {
namespace {

using Kind = EngineError::Kind;

// The server keeps a lock as long as the session that took it, and gives it up when the session
// ends however it ends.
class MariaDbWorkLock final : public WorkLock {
 public:
  MariaDbWorkLock(std::shared_ptr<Session> session, std::string name)
      : session_(std::move(session)), name_(std::move(name)) {}
  // Drops the name from held_locks before anything else, so the same lock can be taken again even
  // when the release query is skipped or fails. A destructor must not throw, so an EngineError
  // from the query is swallowed.
  ~MariaDbWorkLock() override {
    auto& held = session_->held_locks;
    held.erase(std::remove(held.begin(), held.end(), name_), held.end());
    if (session_->Abandoned()) return;
    try {
      session_->QueryValue("SELECT RELEASE_LOCK(" + QuoteSqlText(name_) + ")");
    } catch (const EngineError&) {
      // A lost session has released it already.
    }
  }

 private:
  std::shared_ptr<Session> session_;
  std::string name_;
};

std::uint64_t Digest(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::unique_ptr<MariaDbConnection> MariaDbConnection::Open(const std::string& data_source,
                                                           bool read_only) {
  // A password or a malformed address ends the attempt with a CannotOpen error before any
  // connection is made; neither message quotes the address.
  const AddressReading reading = ReadAddress(Trim(data_source));
  switch (reading.verdict) {
    case AddressReading::Verdict::Usable:
      break;
    case AddressReading::Verdict::HoldsSecret:
      throw EngineError(Kind::CannotOpen,
                        "The MariaDB address gives a password, which this program does not "
                        "carry; keep it in the [client] group of ~/.my.cnf instead.");
    case AddressReading::Verdict::Invalid:
      throw EngineError(Kind::CannotOpen,
                        "The data source is not a valid MariaDB address: " + reading.why + ".");
  }
  return std::unique_ptr<MariaDbConnection>(
      new MariaDbConnection(Session::Open(reading.address, read_only)));
}

std::unique_ptr<Statement> MariaDbConnection::Prepare(std::string_view sql) {
  return MariaDbStatement::Prepare(session_, sql);
}

std::int64_t MariaDbConnection::ChangedRows() const {
  session_->Enter("");
  return session_->changed_rows;
}

std::int64_t MariaDbConnection::LastInsertRowId() const {
  session_->Enter("");
  return session_->last_insert_id;
}

std::vector<TableColumn> MariaDbConnection::DescribeTable(std::string_view name) {
  session_->Enter("");
  // A missing table is reported with the session's own description of where it looked.
  const StoredTable* table = session_->Find(name);
  if (table == nullptr) {
    throw EngineError(Kind::NoSuchTable, "There is no table " + std::string(name) + " in the " +
                                             session_->where() + ".");
  }
  std::vector<TableColumn> columns;
  for (const StoredColumn& column : table->columns) {
    // Columns keep their stored order. The key test uses the stored names, not the name as written
    // by the caller.
    columns.push_back(TableColumn{column.name, column.type,
                                  session_->IsPrimaryKey(table->name, column.name),
                                  column.generated});
  }
  return columns;
}

std::string MariaDbConnection::QuoteIdentifier(std::string_view name) const {
  return MariaDbDialect::Quote(name);
}

std::string MariaDbConnection::LockName(std::string_view database, std::string_view name) {
  // Only the work name is lowered, so "Import" and "import" share a lock; the database name keeps
  // its case. Database "shop" and name "Import" give "recordcopy:shop:import".
  std::string lowered(name);
  for (char& c : lowered) c = LowerAscii(c);
  std::string full = "recordcopy:" + std::string(database) + ":" + lowered;
  // A name longer than 64 characters is replaced by "recordcopy:" and a 16-digit hex digest of the
  // whole name, 27 characters in all. The buffer holds those digits and the ending NUL.
  if (full.size() <= 64) return full;
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(Digest(full)));
  return "recordcopy:" + std::string(digest);
}

std::unique_ptr<WorkLock> MariaDbConnection::TryLockWork(std::string_view name) {
  session_->Enter("");
  const std::string lock = LockName(session_->database(), name);
  // The server lets a session take a lock it holds again; the contract does not.
  auto& held = session_->held_locks;
  // A second request from the same session for a lock it already holds gets nullptr, as if another
  // session held it.
  if (std::find(held.begin(), held.end(), lock) != held.end()) return nullptr;
  const std::string got = session_->QueryValue("SELECT GET_LOCK(" + QuoteSqlText(lock) + ", 0)");
  // A timeout of 0 makes GET_LOCK answer at once: "1" when the lock was taken, "0" when another
  // session holds it, and then nullptr is returned. An empty result is thrown as an error instead.
  if (got != "1") {
    if (got.empty()) {
      throw EngineError(Kind::General,
                        "The work lock on the " + session_->where() + " could not be taken.");
    }
    return nullptr;
  }
  // The lock is recorded before the lock object exists, and the object's destructor removes it
  // again.
  held.push_back(lock);
  return std::make_unique<MariaDbWorkLock>(session_, lock);
}

void MariaDbConnection::SetProgressHandler(ProgressHandler handler) {
  session_->Enter("");
  session_->SetProgressHandler(std::move(handler));
}

void MariaDbConnection::SetLockWait(std::chrono::milliseconds wait) {
  session_->Enter("");
  // The server counts whole seconds, at least one.
  const long long seconds = std::max<long long>(1, (wait.count() + 999) / 1000);
  session_->QueryValue("SET SESSION innodb_lock_wait_timeout = " + std::to_string(seconds) +
                       ", lock_wait_timeout = " + std::to_string(seconds));
}

std::string MariaDbConnection::DataVersion() {
  // The counters are joined in the order of their names, so two readings taken with nothing
  // changed in between produce the same string and can be compared directly.
  session_->Enter("");
  // The server's counters of rows written, changed and removed and of tables made, changed and
  // dropped only grow, on every session: equal marks mean nothing was changed in between.
  return session_->QueryValue(
      "SELECT GROUP_CONCAT(VARIABLE_VALUE ORDER BY VARIABLE_NAME) FROM "
      "information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN ('HANDLER_WRITE', "
      "'HANDLER_UPDATE', 'HANDLER_DELETE', 'COM_CREATE_TABLE', 'COM_DROP_TABLE', "
      "'COM_ALTER_TABLE', 'COM_RENAME_TABLE', 'COM_TRUNCATE', 'COM_INSERT', 'COM_INSERT_SELECT', "
      "'COM_UPDATE', 'COM_UPDATE_MULTI', 'COM_DELETE', 'COM_DELETE_MULTI', 'COM_REPLACE', "
      "'COM_COMMIT', 'UPTIME_SINCE_FLUSH_STATUS')");
}

}  // namespace engine::mariadb
