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
    : conn_(std::move(conn)), where_(std::move(where)), user_(std::move(user)) {
  // In blocking mode a command larger than the socket's buffer waits in libpq's send, without a
  // limit, for a server that reads it; and closing the connection waits the same way.
  if (PQsetnonblocking(conn_.get(), 1) != 0) {
    throw EngineError(Kind::CannotOpen, "The " + where_ + " cannot be opened: " +
                                            OneLine(PQerrorMessage(conn_.get())));
  }
}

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
  if (const std::string failure = stop_.Failure(); !failure.empty()) {
    why += "\nThe request to stop the statement failed too: " + failure + ".";
  }
  return LostError(where_, why, shown);
}

EngineError Session::ErrorFor(const PGresult* result, std::string_view shown,
                              const Translation* translation, std::span<const Value> bound) const {
  const char* encoding = conn_ ? PQparameterStatus(conn(), "server_encoding") : nullptr;
  const ErrorSite site{
      where_, user_, Lost(), stop_.Sent(), &catalog_.held(), encoding != nullptr ? encoding : ""};
  return postgresql::ErrorFor(result, site, shown, translation, bound);
}

void Session::SetProgressHandler(ProgressHandler handler) { progress_.Set(std::move(handler)); }

void Session::BeginWork() {
  stop_requested_ = false;
  stop_.Forget();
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
  if (stop_.Sent() || !conn_) return;
  // libpq 15's request connects to the server anew and waits, without a limit of its own, until
  // the postmaster has answered, which a paused postmaster never does; over TCP the kernel
  // still acknowledges what is sent, so neither tcp_user_timeout nor keepalives end that wait.
  // So it runs on a thread of its own, with its own copy of the server's address and key.
  stop_.Send([request = CancelRequest(PQgetCancel(conn()))]() -> std::string {
    if (!request) return "libpq could not make the request";
    char error[256] = "";
    if (PQcancel(request.get(), error, sizeof error) == 0) return OneLine(error);
    return "";
  });
}

void Session::AwaitResult() {
  for (;;) {
    // What libpq could not send at once (a command larger than the socket's buffer) goes out
    // under the same wait as the results, so that a server that stopped reading cannot hold
    // the window in the send.
    const int unsent = PQflush(conn());
    if (unsent < 0) return;  // the connection failed: PQgetResult says how
    if (unsent == 0 && !PQisBusy(conn())) return;
    const int ready = PollSocket(unsent > 0 ? POLLIN | POLLOUT : POLLIN);
    if (ready < 0) return;
    // The server may answer before it has read the whole command (an error): the answer is read
    // as it comes.
    if ((ready & ~POLLOUT) != 0 && PQconsumeInput(conn()) == 0) return;  // the connection failed
    if (unsent == 0 && !PQisBusy(conn())) return;
    if (!KeepWaiting()) return;
  }
}

int Session::PollSocket(short events) {
  pollfd socket{PQsocket(conn()), events, 0};
  if (socket.fd < 0) return -1;
  const bool timed = progress_.Installed() || stop_.Sent() || deadline_.has_value();
  const int ready = poll(&socket, 1, timed ? static_cast<int>(kProgressEvery.count()) : -1);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  return ready == 0 ? 0 : socket.revents;
}

bool Session::KeepWaiting() {
  Progress();
  if (stop_.Overdue() || (deadline_ && Clock::now() >= *deadline_)) {
    Abandon();
    return false;
  }
  return true;
}

void Session::BeforeSend(std::string_view shown) {
  // A request the server takes only once the next command has begun would stop that command.
  // The wait is the request's own half second at most, and calls no handler: it belongs to the
  // work that was stopped.
  if (!stop_.AwaitAnswer()) {
    Abandon();
    throw LostOrGeneral(shown);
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
  BeforeSend("");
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
  BeforeSend(shown);
  if (PQsendPrepare(conn(), name.c_str(), sql.c_str(), 0, nullptr) == 0) {
    throw LostOrGeneral(shown);
  }
}

void Session::SendDescribe(const std::string& name, std::string_view shown) {
  BeforeSend(shown);
  if (PQsendDescribePrepared(conn(), name.c_str()) == 0) throw LostOrGeneral(shown);
}

void Session::SendQueryPrepared(const std::string& name, const EncodedParameters& parameters,
                                bool binary_results, PostgresStatement* by,
                                std::string_view shown) {
  BeforeSend(shown);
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
