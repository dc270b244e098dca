#include "engine/postgresql/PostgresConnection.h"

#include <libpq-fe.h>

#include <utility>

#include "engine/AsciiCase.h"
#include "engine/StatementText.h"
#include "engine/postgresql/LibpqHandles.h"
#include "engine/postgresql/PostgresDialect.h"
#include "engine/postgresql/PostgresErrors.h"
#include "engine/postgresql/PostgresSession.h"
#include "engine/postgresql/PostgresStatement.h"
#include "engine/postgresql/PostgresWorkLock.h"

namespace engine::postgresql {

namespace {

using Kind = EngineError::Kind;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// An address's password, written in the user part or as a parameter, without decoding it.
bool HoldsPassword(std::string_view address) {
  std::string_view rest = address.substr(address.find("://") + 3);
  const std::size_t end_of_authority = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end_of_authority);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) {
    return true;
  }
  const std::size_t query = address.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view parameters = address.substr(query + 1);
  while (!parameters.empty()) {
    const std::size_t amp = parameters.find('&');
    const std::string_view pair = parameters.substr(0, amp);
    if (StartsWithIgnoringCase(pair, "password=") || EqualIgnoringAsciiCase(pair, "password")) {
      return true;
    }
    if (amp == std::string_view::npos) break;
    parameters.remove_prefix(amp + 1);
  }
  return false;
}

std::string Describe(const char* database, const char* host, const char* port) {
  auto given = [](const char* value) { return value != nullptr && *value != '\0'; };
  return "database \"" + std::string(given(database) ? database : "") + "\" on host " +
         (given(host) ? std::string(host) : std::string("localhost")) + " port " +
         (given(port) ? std::string(port) : std::string("5432"));
}

}  // namespace

bool IsAddress(std::string_view data_source) {
  return StartsWithIgnoringCase(data_source, "postgresql://") ||
         StartsWithIgnoringCase(data_source, "postgres://");
}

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
  if (HoldsPassword(address)) {
    throw EngineError(Kind::CannotOpen,
                      "The database address holds a password, which the connection settings must "
                      "not keep; put it in the password file (~/.pgpass, or the file PGPASSFILE "
                      "names) or in a service file instead.");
  }
  char* parse_error = nullptr;
  PQconninfoOption* options = PQconninfoParse(address.c_str(), &parse_error);
  if (options == nullptr) {
    std::string why = parse_error != nullptr ? OneLine(parse_error) : "it cannot be read";
    PQfreemem(parse_error);
    throw EngineError(Kind::CannotOpen,
                      "The database address is not a valid PostgreSQL address: " + why + ".");
  }
  // The address decides, with libpq's defaults for what it leaves out; the engine adds only
  // limits that keep a dead network from hanging the window.
  std::vector<std::string> keys;
  std::vector<std::string> values;
  bool has_connect_timeout = false;
  for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val == nullptr) continue;
    keys.emplace_back(option->keyword);
    values.emplace_back(option->val);
    if (keys.back() == "connect_timeout") has_connect_timeout = true;
  }
  PQconninfoFree(options);
  auto add = [&](const char* key, const char* value) {
    keys.emplace_back(key);
    values.emplace_back(value);
  };
  if (!has_connect_timeout) add("connect_timeout", "10");
  add("fallback_application_name", "recordcopy");
  add("client_encoding", "UTF8");
  add("keepalives", "1");
  add("keepalives_idle", "15");
  add("keepalives_interval", "5");
  add("keepalives_count", "3");
  std::vector<const char*> key_list;
  std::vector<const char*> value_list;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    key_list.push_back(keys[i].c_str());
    value_list.push_back(values[i].c_str());
  }
  key_list.push_back(nullptr);
  value_list.push_back(nullptr);

  ServerConnection conn(PQconnectdbParams(key_list.data(), value_list.data(), 0));
  if (!conn) throw EngineError(Kind::CannotOpen, "The database cannot be opened: out of memory.");
  // The server's notices (a table missing for DROP IF EXISTS, a shutdown) would go to the
  // standard error; the program writes no messages of its own.
  PQsetNoticeProcessor(
      conn.get(), [](void*, const char*) {}, nullptr);
  std::string where = Describe(PQdb(conn.get()), PQhost(conn.get()), PQport(conn.get()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    throw EngineError(Kind::CannotOpen, "The " + where + " cannot be opened: " +
                                            WhyNotConnected(conn.get()) + "\n" + kConnectAgain);
  }
  std::string user = PQuser(conn.get());
  auto session = std::make_shared<Session>(std::move(conn), std::move(where), std::move(user));
  std::unique_ptr<PostgresConnection> connection(new PostgresConnection(session));
  try {
    // Values are read in the server's text forms: timestamps as ISO dates, and doubles with the
    // digits that read back to the same double, whatever the server's own settings say.
    session->RunOwn("SET DateStyle = ISO; SET extra_float_digits = 1; SET lock_timeout = " +
                    std::to_string(kDefaultLockWait.count()) + "; SET statement_timeout = " +
                    std::to_string(std::chrono::milliseconds(kStatementLimit).count()) +
                    (read_only ? "; SET default_transaction_read_only = on" : ""));
  } catch (const EngineError& error) {
    throw EngineError(
        Kind::CannotOpen,
        "The " + session->where() + " cannot be opened: " + error.Message() +
            (error.kind() == Kind::ConnectionLost ? "" : std::string("\n") + kConnectAgain),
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
