#include "engine/postgresql/PostgresConnection.h"

#include <libpq-fe.h>

#include <utility>

#include "engine/AsciiCase.h"
#include "engine/dialect/StatementText.h"
#include "engine/postgresql/LibpqHandles.h"
#include "engine/postgresql/PostgresAddress.h"
#include "engine/postgresql/PostgresDialect.h"
#include "engine/postgresql/PostgresErrors.h"
#include "engine/postgresql/PostgresSession.h"
#include "engine/postgresql/PostgresStatement.h"
#include "engine/postgresql/PostgresWorkLock.h"

namespace engine::postgresql {

namespace {

using Kind = EngineError::Kind;

}  // namespace

PostgresConnection::PostgresConnection(std::shared_ptr<Session> session)
    : session_(std::move(session)) {}

PostgresConnection::~PostgresConnection() {
  // The server releases a session's locks when its process ends, which is a moment after the
  // connection closes; released here, they are free at once.
  ReleaseAllWorkLocks(*session_);
  session_->Close();
}

std::unique_ptr<PostgresConnection> PostgresConnection::Open(const std::string& address,
                                                             bool read_only) {
  const ConnectOptions options = ConnectOptionsFor(address);
  ServerConnection conn(PQconnectdbParams(options.keys(), options.values(), 0));
  if (!conn) throw EngineError(Kind::CannotOpen, "The database cannot be opened: out of memory.");
  // The server's notices (a table missing for DROP IF EXISTS, a shutdown) would go to the
  // standard error; the program writes no messages of its own.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  std::string where = Describe(PQdb(conn.get()), PQhost(conn.get()), PQport(conn.get()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    throw EngineError(Kind::CannotOpen,
                      "The " + where + " cannot be opened: " + WhyNotConnected(conn.get()));
  }
  std::string user = PQuser(conn.get());
  auto session = std::make_shared<Session>(std::move(conn), std::move(where), std::move(user));
  std::unique_ptr<PostgresConnection> connection(new PostgresConnection(session));
  try {
    // Values are read in the server's text forms: timestamps as ISO dates, and doubles with the
    // digits that read back to the same double, whatever the server's own settings say; and a
    // backslash in a literal is a backslash, as the program's statements are written.
    session->RunOwn(
        "SET DateStyle = ISO; SET extra_float_digits = 1; "
        "SET standard_conforming_strings = on; SET lock_timeout = " +
        std::to_string(kDefaultLockWait.count()) + "; SET statement_timeout = " +
        std::to_string(std::chrono::milliseconds(kStatementLimit).count()) +
        (read_only ? "; SET default_transaction_read_only = on" : ""));
  } catch (const EngineError& error) {
    throw EngineError(Kind::CannotOpen,
                      "The " + session->where() + " cannot be opened: " + error.Message(),
                      error.code());
  }
  return connection;
}

void PostgresConnection::SetLockWait(std::chrono::milliseconds wait) {
  session_->Enter("");
  session_->Stoppable(
      [&] { session_->RunOwn("SET lock_timeout = " + std::to_string(wait.count())); });
}

std::string PostgresConnection::Where() const {
  session_->RefuseReentry();
  return session_->where();
}

std::string PostgresConnection::DataVersion() {
  session_->Enter("");
  // Equal snapshots hold the same committed transactions: no other session's change lies between.
  return session_->Stoppable([&] {
    const Result result = session_->RunOwn("SELECT pg_current_snapshot()");
    return std::to_string(session_->changes_run()) + ":" + PQgetvalue(result.get(), 0, 0);
  });
}

void PostgresConnection::BeginReading() {
  session_->Enter("");
  session_->Stoppable(
      [&] { session_->RunOwn("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"); });
}

std::unique_ptr<Statement> PostgresConnection::Prepare(std::string_view sql) {
  return PostgresStatement::Prepare(session_, sql);
}

std::int64_t PostgresConnection::ChangedRows() const {
  session_->RefuseReentry();
  return session_->changed_rows();
}

std::int64_t PostgresConnection::LastInsertRowId() const {
  session_->RefuseReentry();
  return session_->last_insert_id();
}

std::vector<TableColumn> PostgresConnection::DescribeTable(std::string_view table) {
  session_->Enter("");
  return session_->Stoppable([&] { return session_->catalog().Describe(*session_, table); });
}

std::vector<std::string> PostgresConnection::TableNames() {
  session_->Enter("");
  return session_->Stoppable([&] {
    std::vector<std::string> names;
    for (const StoredTable& table : session_->catalog().Reload(*session_)) {
      names.push_back(table.name);
    }
    return names;
  });
}

Connection::TablePlace PostgresConnection::PlaceOfTable(std::string_view table) {
  session_->Enter("");
  return session_->Stoppable([&] {
    // As DROP TABLE finds it (PostgresDialect): the exact name, else one that matches ignoring
    // case, among the tables of the schema CREATE TABLE writes into; read afresh, since another
    // session may have made or dropped one.
    CatalogCache& catalog = session_->catalog();
    const Catalog& tables = catalog.Reload(*session_);
    auto in = [&](auto&& same) -> const StoredTable* {
      for (const StoredTable& stored : tables) {
        if (same(stored.name)) return &stored;
      }
      return nullptr;
    };
    auto exact = [&](const std::string& name) { return name == table; };
    auto loose = [&](const std::string& name) { return EqualIgnoringAsciiCase(name, table); };
    for (const StoredTable& stored : tables) {
      if (stored.schema == catalog.schema() && stored.name == table) return TablePlace{true, {}};
    }
    for (const StoredTable& stored : tables) {
      if (stored.schema == catalog.schema() && EqualIgnoringAsciiCase(stored.name, table)) {
        return TablePlace{true, {}};
      }
    }
    const StoredTable* beyond = in(exact);
    if (beyond == nullptr) beyond = in(loose);
    return beyond != nullptr ? TablePlace{false, beyond->schema} : TablePlace{};
  });
}

std::string PostgresConnection::QuoteIdentifier(std::string_view name) const {
  session_->RefuseReentry();
  return PostgresDialect::Quote(name);
}

std::unique_ptr<WorkLock> PostgresConnection::TryLockWork(std::string_view name) {
  session_->Enter("");
  return postgresql::TryLockWork(session_, name);
}

void PostgresConnection::SetProgressHandler(ProgressHandler handler) {
  session_->RefuseReentry();
  session_->SetProgressHandler(std::move(handler));
}

}  // namespace engine::postgresql
