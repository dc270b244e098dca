#include "engine/postgresql/PostgresSession.h"

#include <poll.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "engine/dialect/StatementText.h"
#include "engine/postgresql/PostgresErrors.h"
#include "engine/postgresql/PostgresStatement.h"

namespace engine::postgresql {

namespace {

using Kind = EngineError::Kind;

constexpr const char* kStatementSavepoint = "recordcopy_statement";

}  // namespace

Session::Session(ServerConnection conn, std::string where, std::string user)
    : conn_(std::move(conn)), where_(std::move(where)), user_(std::move(user)) {}

void Session::Close() {
  conn_.reset();
  streaming_ = nullptr;
}

bool Session::Lost() const { return !conn_ || PQstatus(conn()) == CONNECTION_BAD; }

void Session::Enter(std::string_view shown) const {
  RefuseReentry();
  if (abandoned_) throw LostOrGeneral(shown);
  if (!conn_) {
    throw EngineError(Kind::ConnectionLost,
                      "The connection to the " + where_ + " is closed." + InStatement(shown));
  }
}

EngineError Session::LostOrGeneral(std::string_view shown) const {
  if (abandoned_) {
    return EngineError(Kind::ConnectionLost,
                       "The server did not answer, so the connection to the " + where_ +
                           " was given up. The server may still finish a statement it had "
                           "already received." +
                           InStatement(shown));
  }
  const char* message = conn_ ? PQerrorMessage(conn()) : "";
  if (!Lost()) return EngineError(Kind::General, OneLine(message) + InStatement(shown));
  std::string why = message;
  if (!cancel_failure_.empty()) {
    why += "\nThe request to stop the statement failed too: " + cancel_failure_ + ".";
  }
  return LostError(where_, why, shown);
}

EngineError Session::ErrorFor(const PGresult* result, std::string_view shown,
                              const Translation* translation, std::span<const Value> bound) const {
  const char* encoding = conn_ ? PQparameterStatus(conn(), "server_encoding") : nullptr;
  const ErrorSite site{
      where_, user_, Lost(), cancel_sent_, &catalog_.held(), encoding != nullptr ? encoding : ""};
  return postgresql::ErrorFor(result, site, shown, translation, bound);
}

void Session::SetProgressHandler(ProgressHandler handler) { progress_.Set(std::move(handler)); }

void Session::BeginWork() {
  stop_requested_ = false;
  cancel_sent_ = false;
  cancel_failure_.clear();
  last_progress_ = Clock::now();
}

void Session::Progress() {
  if (!progress_.Installed() || stop_requested_) return;
  const Clock::time_point now = Clock::now();
  if (now - last_progress_ < kProgressEvery) return;
  last_progress_ = now;
  in_handler_ = true;
  const bool go_on = progress_.Call();
  in_handler_ = false;
  if (go_on) return;
  stop_requested_ = true;
  Cancel();
}

void Session::Cancel() {
  if (cancel_sent_ || !conn_) return;
  cancel_sent_ = true;
  cancel_sent_at_ = Clock::now();
  // libpq's request connects to the server anew and waits for its answer: over a Unix socket
  // the postmaster answers at once, even for a paused backend; over TCP tcp_user_timeout bounds
  // a network that does not carry it.
  const CancelRequest request(PQgetCancel(conn()));
  if (!request) {
    cancel_failure_ = "libpq could not make the request";
    return;
  }
  char error[256] = "";
  if (PQcancel(request.get(), error, sizeof error) == 0) cancel_failure_ = OneLine(error);
}

void Session::AwaitResult() {
  while (PQisBusy(conn())) {
    pollfd socket{PQsocket(conn()), POLLIN, 0};
    if (socket.fd < 0) return;
    const bool timed = progress_.Installed() || cancel_sent_ || deadline_.has_value();
    const int timeout = timed ? static_cast<int>(kProgressEvery.count()) : -1;
    const int ready = poll(&socket, 1, timeout);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && PQconsumeInput(conn()) == 0) return;  // the connection failed
    if (!PQisBusy(conn())) return;
    Progress();
    const Clock::time_point now = Clock::now();
    if ((cancel_sent_ && now - cancel_sent_at_ >= kStopAnswer) ||
        (deadline_ && now >= *deadline_)) {
      Abandon();
      return;
    }
  }
}

void Session::Abandon() {
  abandoned_ = true;
  conn_.reset();
  streaming_ = nullptr;
}

Result Session::Next() {
  if (!conn_) return nullptr;
  AwaitResult();
  return Result(PQgetResult(conn()));
}

void Session::Drain() {
  while (Next()) {
  }
}

Result Session::RunOwn(const std::string& sql, const std::vector<std::string>& parameters) {
  Enter("");
  Claim(nullptr);
  std::vector<const char*> values;
  for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
  // Without parameters the simple protocol runs several statements in one go.
  const int sent = values.empty()
                       ? PQsendQuery(conn(), sql.c_str())
                       : PQsendQueryParams(conn(), sql.c_str(), static_cast<int>(values.size()),
                                           nullptr, values.data(), nullptr, nullptr, 0);
  if (sent == 0) throw LostOrGeneral("");
  Result last;
  std::optional<EngineError> error;
  while (Result result = Next()) {
    const ExecStatusType status = PQresultStatus(result.get());
    if ((status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) && !error) {
      error = ErrorFor(result.get(), "");
    }
    last = std::move(result);
  }
  if (abandoned_) throw LostOrGeneral("");
  if (error) throw *error;
  if (!last) throw LostOrGeneral("");
  return last;
}

void Session::Claim(PostgresStatement* by) {
  if (streaming_ != nullptr && streaming_ != by) streaming_->Park();
  if (to_deallocate_.empty() || InFailedTransaction()) return;
  // Sent like any other command, so that a server that does not answer can be stopped, and its
  // failure is seen.
  std::string sql;
  for (const std::string& name : std::exchange(to_deallocate_, {}))
    sql += "DEALLOCATE " + name + ";";
  RunOwn(sql);
}

std::string Session::NewStatementName() { return "recordcopy_" + std::to_string(++next_name_); }

void Session::Release(std::string name) {
  if (conn_) to_deallocate_.push_back(std::move(name));
}

bool Session::InFailedTransaction() const {
  return conn_ && PQtransactionStatus(conn()) == PQTRANS_INERROR;
}

bool Session::Guard(bool controls_transaction) {
  if (controls_transaction || !conn_ || PQtransactionStatus(conn()) != PQTRANS_INTRANS) {
    return false;
  }
  RunOwn(std::string("SAVEPOINT ") + kStatementSavepoint);
  return true;
}

void Session::Unguard(bool undo) {
  const std::string release = std::string("RELEASE SAVEPOINT ") + kStatementSavepoint;
  try {
    RunOwn(undo ? "ROLLBACK TO SAVEPOINT " + std::string(kStatementSavepoint) + "; " + release
                : release);
  } catch (const EngineError&) {
    // A lost connection says so at the next command.
  }
}

void Session::SendPrepare(const std::string& name, const std::string& sql, std::string_view shown) {
  if (PQsendPrepare(conn(), name.c_str(), sql.c_str(), 0, nullptr) == 0) {
    throw LostOrGeneral(shown);
  }
}

void Session::SendDescribe(const std::string& name, std::string_view shown) {
  if (PQsendDescribePrepared(conn(), name.c_str()) == 0) throw LostOrGeneral(shown);
}

void Session::SendQueryPrepared(const std::string& name, const EncodedParameters& parameters,
                                bool binary_results, PostgresStatement* by,
                                std::string_view shown) {
  if (PQsendQueryPrepared(conn(), name.c_str(), static_cast<int>(parameters.values.size()),
                          parameters.values.data(), parameters.lengths.data(),
                          parameters.formats.data(), binary_results ? 1 : 0) == 0) {
    throw LostOrGeneral(shown);
  }
  // Without single-row mode the rows would arrive as one whole result, which the statement does
  // not read: refused rather than losing them.
  if (PQsetSingleRowMode(conn()) == 0) {
    Drain();
    throw EngineError(Kind::General,
                      "libpq cannot read the statement's rows one at a time, so they were not "
                      "read." +
                          InStatement(shown));
  }
  streaming_ = by;
}

void Session::EndStream(const PostgresStatement* by) {
  if (streaming_ == by) streaming_ = nullptr;
}

}  // namespace engine::postgresql
