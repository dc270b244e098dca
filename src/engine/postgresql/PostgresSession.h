#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Engine.h"
#include "engine/ProgressCallback.h"
#include "engine/StopRequest.h"
#include "engine/postgresql/LibpqHandles.h"
#include "engine/postgresql/PostgresCatalog.h"
#include "engine/postgresql/PostgresValues.h"

// The session with the server, shared by the connection, its statements and its work locks: the
// one place that talks to libpq. It carries one command at a time, sends it and waits for its
// results while calling the progress handler (the connection is in libpq's non-blocking mode, so
// that a command larger than the socket's buffer never blocks in the send), and keeps what the
// server's session holds for the program (its prepared statements, its work locks, the catalog
// as read).
namespace engine::postgresql {

class PostgresStatement;

class Session {
 public:
  // How often a long command calls the progress handler.
  static constexpr std::chrono::milliseconds kProgressEvery{50};
  // How long a command the server was asked to stop may take to end before the connection is
  // given up (see StopRequest).
  static constexpr std::chrono::milliseconds kStopAnswer = StopRequest::kAnswerWithin;

  // Takes over an open connection to the server; `where` names it in messages.
  Session(ServerConnection conn, std::string where, std::string user);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& where() const { return where_; }
  const std::string& user() const { return user_; }
  CatalogCache& catalog() { return catalog_; }

  // Ends the server's session. Statements and work locks of a closed session fail cleanly.
  void Close();
  // The connection is closed, or libpq says it failed.
  bool Lost() const;
  // The connection was given up while a command waited (see kStopAnswer, WithDeadline).
  bool Abandoned() const { return abandoned_; }
  // Runs `work` (commands of the engine's own that need no handler, such as releasing locks on
  // closing) so that no command of it waits longer than `limit`: one that does is abandoned
  // with the connection.
  template <typename Work>
  void WithDeadline(std::chrono::milliseconds limit, Work work);

  // At every entry point of the connection and its statements: throws EngineError (General) when
  // called from inside the progress handler, and (ConnectionLost) once the session is closed.
  void Enter(std::string_view shown) const;
  void RefuseReentry() const { progress_.RefuseReentry(); }
  // True while the progress handler runs (a destructor called from it must not wait).
  bool InsideHandler() const { return in_handler_; }

  // The error for a command libpq could not send or finish: lost, or libpq's own words.
  EngineError LostOrGeneral(std::string_view shown) const;
  // The error a failed result stands for (see ErrorFor in PostgresErrors.h).
  EngineError ErrorFor(const PGresult* result, std::string_view shown,
                       const Translation* translation = nullptr,
                       std::span<const Value> bound = {}) const;

  // ---- the progress handler, under the contract written at ProgressHandler ----
  void SetProgressHandler(ProgressHandler handler);
  // A new piece of work the handler may stop begins: an earlier stop is forgotten.
  void BeginWork();
  // The handler said stop (or threw) since BeginWork; the server has been asked to stop.
  bool StopRequested() const { return stop_requested_; }
  // Once the work's command has returned: throws what the handler threw, if it threw.
  void RethrowPending() { progress_.RethrowPending(); }
  // Calls the handler when it is due; asks the server to stop the command when it says stop.
  void Progress();
  // As Progress, for a row that has arrived: rows already in the client come far faster than
  // the handler is due, so the clock is read only every few of them. A row that keeps the
  // client waiting calls Progress while it waits.
  void RowArrived() {
    if (++rows_since_progress_ < kRowsPerProgress) return;
    rows_since_progress_ = 0;
    Progress();
  }
  // Runs `work` as one piece of work: the handler's exception, if it threw, comes out of it
  // once `work` has returned, in place of whatever `work` returned or threw.
  template <typename Work>
  auto Stoppable(Work work) -> decltype(work());

  // ---- commands ----
  // Runs a statement of the engine's own to its end and returns its last result. Several
  // statements in one text run in one go (without parameters).
  Result RunOwn(const std::string& sql, const std::vector<std::string>& parameters = {});
  // Makes the connection free for a new command: the rows still arriving for another statement
  // are read into that statement first, and the statements released meanwhile are deallocated.
  void Claim(PostgresStatement* by);
  // A name of its own for a statement prepared on the server.
  std::string NewStatementName();
  // The prepared statement `name` is no longer used: deallocated before the next command.
  void Release(std::string name);

  // Inside a transaction a failing statement would abort the whole transaction on this server,
  // where the program's dialect undoes only that statement: such a statement runs inside a
  // savepoint of its own. True when one was set.
  bool Guard(bool controls_transaction);
  // Ends the statement's savepoint; `undo` first undoes what the statement did.
  void Unguard(bool undo);
  bool InFailedTransaction() const;

  void SendPrepare(const std::string& name, const std::string& sql, std::string_view shown);
  void SendDescribe(const std::string& name, std::string_view shown);
  // Runs the prepared statement `name`, its rows arriving one at a time (in binary when
  // `binary_results`) for `by`, which owns the connection until its last result has been read
  // (EndStream).
  void SendQueryPrepared(const std::string& name, const EncodedParameters& parameters,
                         bool binary_results, PostgresStatement* by, std::string_view shown);
  // `by` has read its last result, or given up the rest.
  void EndStream(const PostgresStatement* by);
  bool Streaming(const PostgresStatement* by) const { return streaming_ == by; }

  // The next result of the command in progress, nullptr when it has none left. Sends what is
  // still unsent of the command and waits, calling the progress handler; gives the connection up
  // (Abandoned) when a stopped command has not ended kStopAnswer after the request to stop it.
  Result Next();
  // Reads the rest of the command in progress and throws nothing.
  void Drain();
  // Asks the server to stop the command in progress (once per piece of work), without waiting
  // for the server to take the request.
  void Cancel();

  // ---- what the last statements left ----
  void RecordChange(std::int64_t rows) { changed_rows_ = rows; }
  void RecordInsertId(std::int64_t id) { last_insert_id_ = id; }
  // The table a DROP TABLE removed, whose spelling the CREATE that replaces it keeps.
  void RecordDrop(std::string table) { dropped_table_ = std::move(table); }
  const std::string& dropped_table() const { return dropped_table_; }
  std::int64_t changed_rows() const { return changed_rows_; }
  // Runs of the program's statements that may change the database.
  void CountChange() { ++changes_run_; }
  std::uint64_t changes_run() const { return changes_run_; }
  std::int64_t last_insert_id() const { return last_insert_id_; }

  // ---- work locks: the server's advisory locks are re-entrant within a session, where a work
  // lock is held once at a time ----
  bool HoldsWorkLock(std::uint32_t key) const { return held_locks_.count(key) > 0; }
  void NoteWorkLock(std::uint32_t key) { held_locks_.insert(key); }
  void ForgetWorkLock(std::uint32_t key) { held_locks_.erase(key); }

 private:
  using Clock = std::chrono::steady_clock;

  void AwaitResult();
  // Waits at most one progress step (without limit when nothing is timed) for `events` on the
  // socket: the events that came, 0 for none, -1 when the wait failed.
  int PollSocket(short events);
  // Between two waits: calls the progress handler when due, and gives the connection up when a
  // stopped command or a command under WithDeadline has overrun. False once it was given up.
  bool KeepWaiting();
  // Before a command is given to libpq: waits until the server has taken the request to stop
  // an earlier one, and gives the connection up when it has not within kStopAnswer of the
  // request (throws then).
  void BeforeSend(std::string_view shown);
  // Closes the connection in the middle of a command that does not end.
  void Abandon();
  PGconn* conn() const { return conn_.get(); }

  ServerConnection conn_;
  std::string where_;  // database "d" on host h port p
  std::string user_;
  CatalogCache catalog_;

  int next_name_ = 0;
  std::vector<std::string> to_deallocate_;
  // The statement whose rows are still arriving: the connection carries nothing else meanwhile.
  PostgresStatement* streaming_ = nullptr;

  std::int64_t changed_rows_ = 0;
  std::uint64_t changes_run_ = 0;
  std::int64_t last_insert_id_ = 0;
  std::string dropped_table_;
  std::set<std::uint32_t> held_locks_;

  ProgressCallback progress_;
  bool in_handler_ = false;
  Clock::time_point last_progress_;
  static constexpr int kRowsPerProgress = 64;
  int rows_since_progress_ = 0;
  bool stop_requested_ = false;  // by the handler, in this piece of work
  StopRequest stop_;             // the server was asked to stop the command in progress
  std::optional<Clock::time_point> deadline_;  // for the commands of WithDeadline
  bool abandoned_ = false;
};

template <typename Work>
void Session::WithDeadline(std::chrono::milliseconds limit, Work work) {
  deadline_ = Clock::now() + limit;
  try {
    work();
  } catch (...) {
    deadline_.reset();
    throw;
  }
  deadline_.reset();
}

template <typename Work>
auto Session::Stoppable(Work work) -> decltype(work()) {
  BeginWork();
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      RethrowPending();
    } else {
      auto result = work();
      RethrowPending();
      return result;
    }
  } catch (...) {
    RethrowPending();
    throw;
  }
}

}  // namespace engine::postgresql
