/*
 * Drives one MariaDB connection through the connector's non-blocking calls: each *_start call is
 * followed by a loop that polls the socket and calls the matching *_cont until the status is 0.
 * Session::Await runs that loop in slices of kProgressEvery, calls the progress handler between
 * slices, and when the handler asks to stop, Stop kills the running query from a second
 * connection; GiveUp shuts the socket when the end does not come in time, after which Enter
 * refuses further work. Mapped turns connector errors into EngineError kinds, using the cached
 * catalog and column comments to word misfits and check failures in the program's terms. Tables
 * loads the catalog from information_schema when none is held. While a table's drop is deferred in
 * a transaction, statements are redirected to a "~rc-new" replacement that COMMIT renames into
 * place and ROLLBACK drops.
 */
#include "engine/mariadb/MariaDbSession.h"

#include <errmsg.h>
#include <mysqld_error.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/AsciiCase.h"
#include "engine/dialect/JetTypes.h"
#include "engine/dialect/NameMatching.h"
#include "engine/dialect/StatementText.h"
#include "engine/mariadb/MariaDbDialect.h"

namespace engine::mariadb {
namespace {

using Kind = EngineError::Kind;
using Clock = std::chrono::steady_clock;

// The session's own sql_mode, whatever the server's: values a column cannot hold are refused,
// a backslash in a literal is a backslash, a name in double quotes is a name, || joins texts.
constexpr const char* kSessionSetup =
    "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES,ANSI_QUOTES,PIPES_AS_CONCAT,"
    "NO_ZERO_DATE,NO_ZERO_IN_DATE,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION', "
    "time_zone = '+00:00', autocommit = 1, max_recursive_iterations = 4294967295";

// Turns poll's result bits into the connector's wait flags. An error or hangup reports both read
// and write ready, so the next *_cont call touches the socket and reports the failure itself.
int ReadyOf(short revents) {
  int ready = 0;
  if (revents & POLLIN) ready |= MYSQL_WAIT_READ;
  if (revents & POLLOUT) ready |= MYSQL_WAIT_WRITE;
  if (revents & POLLPRI) ready |= MYSQL_WAIT_EXCEPT;
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) ready |= MYSQL_WAIT_READ | MYSQL_WAIT_WRITE;
  return ready;
}

// One step of a wait: polls the socket for what `status` asks, at most `slice`; the status the
// call goes on with, or 0 when nothing happened within the slice. `timeout_at` is the
// connector's own deadline for this step (MYSQL_WAIT_TIMEOUT), moved when the step starts.
int PollOnce(MYSQL* handle, int status, std::chrono::milliseconds slice,
             Clock::time_point& timeout_at) {
  pollfd fd{mysql_get_socket(handle), 0, 0};
  if (status & MYSQL_WAIT_READ) fd.events |= POLLIN;
  if (status & MYSQL_WAIT_WRITE) fd.events |= POLLOUT;
  if (status & MYSQL_WAIT_EXCEPT) fd.events |= POLLPRI;
  // The poll lasts at most the slice, and no longer than the connector's own deadline: with a 500
  // ms slice and 120 ms left it waits 120 ms, and never less than 0.
  int wait = static_cast<int>(slice.count());
  const Clock::time_point now = Clock::now();
  if (status & MYSQL_WAIT_TIMEOUT) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout_at - now);
    wait = std::clamp(static_cast<int>(left.count()), 0, wait);
  }
  const int polled = poll(&fd, 1, wait);
  if (polled > 0) return ReadyOf(fd.revents);
  // After an empty poll past the connector's deadline, MYSQL_WAIT_TIMEOUT is handed back so that
  // the connector ends the call by its own timeout.
  if ((status & MYSQL_WAIT_TIMEOUT) && Clock::now() >= timeout_at) return MYSQL_WAIT_TIMEOUT;
  return 0;
}

// Without MYSQL_WAIT_TIMEOUT in the status the deadline is the far future, so PollOnce never
// reports a timeout for that step.
Clock::time_point TimeoutAt(MYSQL* handle, int status) {
  if (!(status & MYSQL_WAIT_TIMEOUT)) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(mysql_get_timeout_value_ms(handle));
}

// Waits for a call of `handle` without a handler until `deadline`: false when it passed first.
bool AwaitUntil(MYSQL* handle, int status, const std::function<int(int)>& cont,
                Clock::time_point deadline) {
  // Each step can ask for its own timeout, so the connector's deadline is worked out again after
  // every *_cont call.
  Clock::time_point timeout_at = TimeoutAt(handle, status);
  while (status != 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Returns with the call still unfinished when the outer deadline has passed; each poll waits
    // at most the time that is left.
    if (left.count() <= 0) return false;
    if (const int ready = PollOnce(handle, status, left, timeout_at); ready != 0) {
      status = cont(ready);
      timeout_at = TimeoutAt(handle, status);
    }
  }
  return true;
}

void SetOption(MYSQL* handle, mysql_option option, const std::string& value) {
  // For the options that take a string.
  mysql_optionsv(handle, option, value.c_str());
}

// The connector's options for `address`: the [client] group of the option files (where the
// password lives), utf8mb4, non-blocking calls, the connect timeout and the TLS settings.
Handle Prepared(const Address& address) {
  Handle handle(mysql_init(nullptr));
  if (!handle) throw EngineError(Kind::CannotOpen, "The MariaDB connector could not start.");
  MYSQL* m = handle.get();
  // Reads the [client] group of the option files; Connect passes no password, so it comes from
  // there.
  mysql_optionsv(m, MYSQL_READ_DEFAULT_GROUP, "client");
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // Turns on the non-blocking mode that the *_start and *_cont calls need.
  mysql_optionsv(m, MYSQL_OPT_NONBLOCK, 0);
  const unsigned timeout = address.connect_timeout;
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // Only the names below are used; any other name in address.tls is ignored.
  for (const auto& [name, value] : address.tls) {
    if (name == "ssl" || name == "ssl-verify-server-cert") {
      // Only the exact text "1" turns these two on; any other value turns them off.
      const my_bool on = value == "1";
      mysql_optionsv(m, name == "ssl" ? MYSQL_OPT_SSL_ENFORCE : MYSQL_OPT_SSL_VERIFY_SERVER_CERT,
                     &on);
    } else if (name == "ssl-ca") {
      SetOption(m, MYSQL_OPT_SSL_CA, value);
    } else if (name == "ssl-capath") {
      SetOption(m, MYSQL_OPT_SSL_CAPATH, value);
    } else if (name == "ssl-cert") {
      SetOption(m, MYSQL_OPT_SSL_CERT, value);
    } else if (name == "ssl-key") {
      SetOption(m, MYSQL_OPT_SSL_KEY, value);
    } else if (name == "ssl-cipher") {
      SetOption(m, MYSQL_OPT_SSL_CIPHER, value);
    } else if (name == "ssl-crl") {
      SetOption(m, MYSQL_OPT_SSL_CRL, value);
    } else if (name == "ssl-crlpath") {
      SetOption(m, MYSQL_OPT_SSL_CRLPATH, value);
    } else if (name == "tls-version") {
      SetOption(m, MARIADB_OPT_TLS_VERSION, value);
    }
  }
  return handle;
}

// An empty field is passed as a null pointer, so the connector uses its default or the option
// files instead.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Connects `handle` as `address` says, within `deadline`: false when the server did not answer
// in time; the connector's error otherwise says why it failed.
bool Connect(MYSQL* handle, const Address& address, Clock::time_point deadline, bool* connected) {
  // CLIENT_FOUND_ROWS makes the affected-rows count the rows matched rather than only those
  // changed. `connected` is set even on timeout, when result is still null.
  MYSQL* result = nullptr;
  const int status = mysql_real_connect_start(
      &result, handle, OrNull(address.host), OrNull(address.user), nullptr,
      address.database.c_str(), address.port, OrNull(address.socket), CLIENT_FOUND_ROWS);
  const bool in_time = AwaitUntil(
      handle, status, [&](int ready) { return mysql_real_connect_cont(&result, handle, ready); },
      deadline);
  *connected = result != nullptr;
  return in_time;
}

// The codes that mean the session is gone; Mapped reports them as ConnectionLost.
bool IsLostCode(unsigned code) {
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_CONNECTION_ERROR ||
         code == CR_CONN_HOST_ERROR || code == CR_SERVER_LOST_EXTENDED ||
         code == ER_CONNECTION_KILLED || code == ER_SERVER_SHUTDOWN;
}

// The column name a message quotes: "for column 'c' at row 1", or with the database and the
// table, "for column `db`.`t`.`c` at row 1".
std::string QuotedColumn(std::string_view message) {
  // For "for column `db`.`t`.`c` at row 1" the quote is '`'; each closing quote followed by ".`"
  // starts a new part, db then t then c, and c is returned. "for column 'c'" gives "c"; no quote
  // after "column " gives "".
  const std::size_t at = message.find("column ");
  if (at == std::string_view::npos || at + 7 >= message.size()) return "";
  const char quote = message[at + 7];
  if (quote != '\'' && quote != '`') return "";
  std::size_t begin = at + 8;
  std::size_t end = message.find(quote, begin);
  while (end != std::string_view::npos && end + 2 < message.size() && message[end + 1] == '.' &&
         message[end + 2] == quote) {
    begin = end + 3;
    end = message.find(quote, begin);
  }
  return end == std::string_view::npos ? "" : std::string(message.substr(begin, end - begin));
}

// The constraint name a check failure quotes: CONSTRAINT `name` failed for ...
std::string FailedConstraint(std::string_view message) {
  // Gives "" when the message names no constraint in this form.
  const std::size_t at = message.find("CONSTRAINT `");
  if (at == std::string_view::npos) return "";
  const std::size_t begin = at + 12;
  const std::size_t end = message.find("` failed", begin);
  if (end == std::string_view::npos) return "";
  std::string name(message.substr(begin, end - begin));
  // The server doubles a backtick inside a name it quotes.
  for (std::size_t i = name.find("``"); i != std::string::npos; i = name.find("``", i + 1)) {
    name.erase(i, 1);
  }
  return name;
}

}  // namespace

std::shared_ptr<Session> Session::Open(const Address& address, bool read_only) {
  const std::string where = Describe(address);
  Handle handle = Prepared(address);
  bool connected = false;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(address.connect_timeout);
  // A server that did not answer before the deadline is told apart from one that refused the
  // connection.
  if (!Connect(handle.get(), address, deadline, &connected)) {
    throw EngineError(Kind::CannotOpen, "The " + where + " cannot be opened: the server did not " +
                                            "answer within " +
                                            std::to_string(address.connect_timeout) + " seconds.");
  }
  if (!connected) {
    // The connector's error number goes with the exception, and its text into the message.
    const unsigned code = mysql_errno(handle.get());
    throw EngineError(Kind::CannotOpen,
                      "The " + where + " cannot be opened: " + mysql_error(handle.get()) + ".",
                      std::to_string(code));
  }
  std::shared_ptr<Session> session(new Session(std::move(handle), address, where));
  // Runs before any translated statement, since the dialect's double-quoted names and its || rely
  // on these modes.
  session->Query(kSessionSetup, "SET SESSION sql_mode");
  // Writes are then refused by the server, which Mapped reports as Permission.
  if (read_only) session->Query("SET SESSION TRANSACTION READ ONLY", "SET SESSION TRANSACTION");
  const std::string packet = session->QueryValue("SELECT @@max_allowed_packet");
  // The packet limit keeps its initial value when the server gives no value.
  if (!packet.empty()) session->max_packet_ = std::stoull(packet);
  return session;
}

Session::Session(Handle handle, Address address, std::string where)
    : handle_(std::move(handle)), address_(std::move(address)), where_(std::move(where)) {}

void Session::Close() noexcept {
  // A session already closed has no handle, so a second Close does nothing.
  if (!handle_) return;
  if (!abandoned_ && !held_locks.empty()) {
    // The progress handler is removed first, so that it is not called while the locks are
    // released.
    progress_.Set({});
    try {
      QueryValue("SELECT RELEASE_ALL_LOCKS()");
    } catch (const EngineError&) {
      // A lost session holds nothing any more.
    }
  }
  held_locks.clear();
  // Marks the session given up, so that Enter refuses any later use.
  abandoned_ = true;
  handle_.reset();
}

void Session::Enter(std::string_view shown) const {
  // A given-up session refuses each statement with ConnectionLost and asks for the database to be
  // opened again.
  progress_.RefuseReentry();
  if (abandoned_) {
    throw EngineError(Kind::ConnectionLost, "The connection to the " + where_ +
                                                " was given up; open the database again." +
                                                InStatement(shown));
  }
}

// Polls in kProgressEvery slices so that the progress handler and a pending stop are looked at
// between them, even while the server is silent.
void Session::Await(int status, const std::function<int(int)>& cont, bool stoppable) {
  MYSQL* handle = handle_.get();
  Clock::time_point timeout_at = TimeoutAt(handle, status);
  Clock::time_point next_call = Clock::now() + kProgressEvery;
  while (status != 0) {
    const int ready = PollOnce(handle, status, kProgressEvery, timeout_at);
    if (ready != 0) {
      status = cont(ready);
      timeout_at = TimeoutAt(handle, status);
      continue;
    }
    // stop_deadline_ is set by Stop to kStopAnswer after the stop began; past it the connection is
    // given up and the status stays unfinished, which Query detects by abandoned_.
    if (stop_requested_ && Clock::now() > stop_deadline_) {
      GiveUp();  // the server did not end the command it was asked to stop
      return;
    }
    // The handler is called only for stoppable calls, at most once per kProgressEvery, and not at
    // all once a stop was asked for.
    if (!stoppable || stop_requested_ || !progress_.Installed() || Clock::now() < next_call) {
      continue;
    }
    next_call = Clock::now() + kProgressEvery;
    // A handler that returns false asks for the stop; later slices then only wait for the
    // command's end or the stop deadline.
    if (!progress_.Call()) {
      stop_requested_ = true;
      Stop();
      if (abandoned_) {
        // The stop could not be delivered: the command's end is not awaited.
        return;
      }
    }
  }
}

// Asks the server to stop the command this session runs now, from a second connection: by the
// command's own query id, so that a KILL that arrives late cannot stop the next one. Gives the
// connection up when that, or the command's end, does not come within kStopAnswer.
void Session::Stop() {
  // The whole stop, including the second connection's connect and queries, shares one deadline
  // with the wait in Await.
  const Clock::time_point deadline = Clock::now() + kStopAnswer;
  stop_deadline_ = deadline;
  Handle other = Prepared(address_);
  bool connected = false;
  // This session's thread id is its ID in the server's process list.
  const unsigned long thread = mysql_thread_id(handle_.get());
  auto run = [&](const std::string& sql) {
    int result = 0;
    const int status = mysql_real_query_start(&result, other.get(), sql.data(), sql.size());
    return AwaitUntil(
               other.get(), status,
               [&](int ready) { return mysql_real_query_cont(&result, other.get(), ready); },
               deadline) &&
           result == 0;
  };
  // Without a second connection the command cannot be stopped, so this one is given up.
  if (!Connect(other.get(), address_, deadline, &connected) || !connected) return GiveUp();
  if (!run("SELECT QUERY_ID FROM information_schema.PROCESSLIST WHERE ID = " +
           std::to_string(thread))) {
    return GiveUp();
  }
  MYSQL_RES* rows = nullptr;
  const int status = mysql_store_result_start(&rows, other.get());
  if (!AwaitUntil(
          other.get(), status,
          [&](int ready) { return mysql_store_result_cont(&rows, other.get(), ready); },
          deadline)) {
    return GiveUp();
  }
  std::string query_id;
  if (rows != nullptr) {
    if (MYSQL_ROW row = mysql_fetch_row(rows); row != nullptr && row[0] != nullptr) {
      query_id = row[0];
    }
    mysql_free_result(rows);
  }
  // No row or a NULL query id means the command ended before the lookup.
  if (query_id.empty()) return;  // the command has ended meanwhile
  if (!run("KILL QUERY ID " + query_id)) {
    // An unknown query id: it ended between the two statements.
    if (mysql_errno(other.get()) == ER_NO_SUCH_QUERY) return;
    return GiveUp();
  }
  // The command ends as the server stops it: awaited under the same deadline (see Await).
}

void Session::GiveUp() {
  // Set first so that Mapped reports the failing call as ConnectionLost and Enter refuses the next
  // one.
  abandoned_ = true;
  // Shut the socket down so that the connector's call in progress fails at once.
  shutdown(mysql_get_socket(handle_.get()), SHUT_RDWR);
}

// Two awaited phases: send the query and read its reply, then store the whole result. The caller
// owns the returned rows and frees them with mysql_free_result.
MYSQL_RES* Session::Query(std::string_view sql, std::string_view shown, bool stoppable) {
  MYSQL* handle = handle_.get();
  int result = 0;
  const int status = mysql_real_query_start(&result, handle, sql.data(), sql.size());
  Await(
      status, [&](int ready) { return mysql_real_query_cont(&result, handle, ready); }, stoppable);
  // abandoned_ is checked first, since Await returns early after GiveUp with the call unfinished
  // and result meaningless.
  if (abandoned_ || result != 0) throw Error(shown);
  MYSQL_RES* rows = nullptr;
  const int store = mysql_store_result_start(&rows, handle);
  Await(
      store, [&](int ready) { return mysql_store_result_cont(&rows, handle, ready); }, stoppable);
  // A null result is normal for a statement with no columns, such as SET; it is an error only when
  // the statement had a result set.
  if (rows == nullptr && mysql_field_count(handle) != 0) throw Error(shown);
  return rows;
}

// The first column of the first row, read with its length so that zero bytes stay in; no row, no
// result or NULL all give "".
std::string Session::QueryValue(std::string_view sql) {
  MYSQL_RES* rows = Query(sql, FirstLine(sql));
  std::string value;
  if (rows != nullptr) {
    if (MYSQL_ROW row = mysql_fetch_row(rows); row != nullptr && row[0] != nullptr) {
      value = std::string(row[0], mysql_fetch_lengths(rows)[0]);
    }
    mysql_free_result(rows);
  }
  return value;
}

namespace {

// The value of the one parameter stored into `column` by `translation`, as messages show it; ""
// when none alone is.
std::string StoredValue(const Translation& translation, const std::vector<Value>* bound,
                        std::string_view column) {
  // Statements run through Query have no bound values, so nothing is named for them.
  if (bound == nullptr) return "";
  const int index = StoredParameter(translation, column);
  if (index < 0 || index >= static_cast<int>(bound->size())) return "";
  return ShownValue((*bound)[static_cast<std::size_t>(index)]);
}

// The order matters: a lost or given-up connection wins over any code, so a query cut off by
// GiveUp reads as lost; then fixed codes; then explanations that need the statement's translation;
// then SQLSTATE classes 22 and 23. The SQLSTATE goes with the error, or the number when there is
// none.
EngineError Mapped(unsigned code, std::string state, std::string message, const std::string& where,
                   std::string_view shown, bool stop_requested, const Translation* translation,
                   const std::vector<Value>* bound, const Session& session) {
  const std::string in = InStatement(shown);
  const std::string full = message + "." + in;
  const auto error = [&](Kind kind, const std::string& text) {
    return EngineError(kind, text, state.empty() ? std::to_string(code) : state);
  };
  if (IsLostCode(code) || session.Abandoned()) {
    return error(Kind::ConnectionLost,
                 "The connection to the " + where + " was lost: " + message + "." + in);
  }
  switch (code) {
    case ER_QUERY_INTERRUPTED:
    case ER_STATEMENT_TIMEOUT:
      // Only a stop this session asked for is reported as Interrupted; the same codes from the
      // server's own limits stay General.
      if (stop_requested) return error(Kind::Interrupted, "The statement was stopped." + in);
      return error(Kind::General, "The server stopped the statement: " + message + "." + in);
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_LOCK_DEADLOCK:
      return error(Kind::Locked, "The " + where +
                                     " is locked by another session; try again when it is free (" +
                                     message + ")." + in);
    case ER_DBACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_ERROR:
    case ER_TABLEACCESS_DENIED_ERROR:
    case ER_COLUMNACCESS_DENIED_ERROR:
    case ER_SPECIFIC_ACCESS_DENIED_ERROR:
    case ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION:
      return error(Kind::Permission, full);
    case ER_RECORD_FILE_FULL:
    case ER_DISK_FULL:
      return error(Kind::DiskFull, full);
    case ER_NO_SUCH_TABLE:
    case ER_BAD_TABLE_ERROR:
      return error(Kind::NoSuchTable, full);
    case ER_PARSE_ERROR:
    case ER_SYNTAX_ERROR:
      return error(Kind::Syntax, full);
    case ER_CRASHED_ON_USAGE:
    case ER_NOT_KEYFILE:
      return error(Kind::Damaged, full);
    default:
      break;
  }
  if (translation != nullptr) {
    if (code == ER_CONSTRAINT_FAILED) {
      // Only a check whose name ParseJetCheckName reads is explained; the value is named only when
      // the statement writes the check's own table.
      if (const auto check = ParseJetCheckName(FailedConstraint(message))) {
        const std::string value = translation->target_table == check->table
                                      ? StoredValue(*translation, bound, check->column)
                                      : "";
        return error(Kind::Constraint, ExplainJetCheck(*check, value));
      }
    }
    const std::string column = QuotedColumn(message);
    // Only these codes, with a column quoted in the message and a target table, are worded by the
    // column's Jet type.
    if (!column.empty() && !translation->target_table.empty() &&
        (code == ER_DATA_TOO_LONG || code == ER_WARN_DATA_OUT_OF_RANGE ||
         code == ER_TRUNCATED_WRONG_VALUE_FOR_FIELD || code == ER_TRUNCATED_WRONG_VALUE ||
         code == WARN_DATA_TRUNCATED)) {
      // Tables may load the catalog, which runs a query on this session, so it needs a non-const
      // session.
      for (const StoredTable& table : const_cast<Session&>(session).Tables()) {
        if (table.name != translation->target_table) continue;
        for (const StoredColumn& stored : table.columns) {
          if (stored.name != column) continue;
          if (auto explained = MariaDbDialect::ExplainMisfit(
                  table.name, stored, session.CommentOf(table.name, column),
                  StoredValue(*translation, bound, column))) {
            return error(Kind::Constraint, *explained);
          }
        }
      }
    }
  }
  if (state.starts_with("22") || state.starts_with("23") || code == ER_CONSTRAINT_FAILED ||
      code == ER_DATA_TOO_LONG || code == ER_BAD_NULL_ERROR || code == ER_DUP_ENTRY ||
      code == WARN_DATA_TRUNCATED) {
    return error(Kind::Constraint, full);
  }
  return error(Kind::General, full);
}

}  // namespace

// No bound values are passed, so the message names no value.
EngineError Session::Error(std::string_view shown, const Translation* translation) const {
  MYSQL* handle = handle_.get();
  return Mapped(mysql_errno(handle), mysql_sqlstate(handle), mysql_error(handle), where_, shown,
                stop_requested_, translation, nullptr, *this);
}

// The statement's own error, not the connection's, with the bound values available to name the
// misfitting one.
EngineError Session::ErrorOf(MYSQL_STMT* statement, std::string_view shown,
                             const Translation* translation,
                             const std::vector<Value>* bound) const {
  return Mapped(mysql_stmt_errno(statement), mysql_stmt_sqlstate(statement),
                mysql_stmt_error(statement), where_, shown, stop_requested_, translation, bound,
                *this);
}

// ---- DROP and CREATE inside a transaction ----

std::string Session::NewName(const std::string& table) { return table.substr(0, 56) + "~rc-new"; }

// Like NewName, keeps the first 56 characters so that the name with its seven-character suffix
// fits in 63, within the server's 64.
std::string Session::OldName(const std::string& table) { return table.substr(0, 56) + "~rc-old"; }

std::string Session::ReplacementFor(const std::string& table) {
  // Only inside a transaction, and only for the table whose drop was deferred, compared ignoring
  // ASCII case; the replacement's name is kept so that TranslationCatalog and Redirected redirect
  // to it.
  if (!in_transaction_ || deferred_drop_.empty() ||
      !EqualIgnoringAsciiCase(deferred_drop_, table)) {
    return "";
  }
  replacement_ = NewName(deferred_drop_);
  return replacement_;
}

// The deferred table is hidden and the replacement shown under the dropped name, so translations
// see the new table's columns under the old name. view_ is rebuilt on each call, so the returned
// reference lasts until the next one.
const Catalog& Session::TranslationCatalog() {
  const Catalog& tables = Tables();
  if (replacement_.empty()) return tables;
  view_.clear();
  for (const StoredTable& table : tables) {
    if (table.name == deferred_drop_) continue;
    view_.push_back(table);
    if (table.name == replacement_) view_.back().name = deferred_drop_;
  }
  return view_;
}

std::string Session::Redirected(std::string sql) const {
  if (replacement_.empty()) return sql;
  const std::string from = QuoteSqlName(deferred_drop_);
  const std::string to = QuoteSqlName(replacement_);
  // Only the quoted form of the dropped name is replaced; the search goes on after the inserted
  // text so it cannot match inside it.
  for (std::size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at)) {
    sql.replace(at, from.size(), to);
    at += to.size();
  }
  return sql;
}

void Session::RunTransactionStatement(const std::string& word, const std::string& sql,
                                      std::string_view shown) {
  const auto run = [&](const std::string& statement) {
    if (MYSQL_RES* rows = Query(statement, shown)) mysql_free_result(rows);
  };
  // word is the statement's first keyword; END and ABORT are taken as COMMIT and ROLLBACK.
  const bool ends = word == "COMMIT" || word == "END" || word == "ROLLBACK" || word == "ABORT";
  const bool rolls_back = word == "ROLLBACK" || word == "ABORT";
  // ROLLBACK TO SAVEPOINT ends nothing.
  const bool to_savepoint = rolls_back && sql.find(" TO ") != std::string::npos;
  // Statements that end nothing pass through; BEGIN or START also marks the transaction open for
  // ReplacementFor.
  if (!ends || to_savepoint) {
    run(sql);
    if (word == "BEGIN" || word == "START") in_transaction_ = true;
    return;
  }
  // The deferred state is cleared before anything runs, so the session leaves it even when the
  // statement fails.
  const std::string dropped = std::exchange(deferred_drop_, "");
  const std::string replacement = std::exchange(replacement_, "");
  const std::vector<std::string> created = std::exchange(created_, {});
  in_transaction_ = false;
  Invalidate();
  // A CREATE TABLE commits on its own in MariaDB and ROLLBACK does not undo it, so the tables made
  // in the transaction, the replacement included, are dropped here.
  if (rolls_back) {
    // What the transaction made goes, whether the ROLLBACK itself succeeds or not.
    std::vector<std::string> made = created;
    if (!replacement.empty()) made.push_back(replacement);
    const auto drop_made = [&] {
      for (const std::string& table : made) run("DROP TABLE IF EXISTS " + QuoteSqlName(table));
    };
    try {
      run(sql);
    } catch (const EngineError&) {
      drop_made();
      throw;
    }
    drop_made();
    return;
  }
  // END is sent as COMMIT.
  run(word == "END" ? std::string("COMMIT") : sql);
  if (dropped.empty()) return;
  // A drop with no replacement was only put off until the commit.
  if (replacement.empty()) {
    run("DROP TABLE " + QuoteSqlName(dropped));
    return;
  }
  try {
    // Both renames are one RENAME TABLE statement, so the replacement takes the name in the same
    // step that moves the old table aside; the old table is dropped only after that succeeds.
    run("RENAME TABLE " + QuoteSqlName(dropped) + " TO " + QuoteSqlName(OldName(dropped)) + ", " +
        QuoteSqlName(replacement) + " TO " + QuoteSqlName(dropped));
  } catch (const EngineError&) {
    // The old table stands as it was; the new one goes.
    try {
      run("DROP TABLE IF EXISTS " + QuoteSqlName(replacement));
    } catch (const EngineError&) {
    }
    throw;
  }
  run("DROP TABLE " + QuoteSqlName(OldName(dropped)));
}

// ---- the catalog ----

const Catalog& Session::Tables() {
  // The catalog is loaded once and kept while catalog_held_ stays set.
  if (!catalog_held_) Reload();
  return catalog_;
}

const Catalog& Session::Reload() {
  // Rows come ordered by table, then column position, so a change of TABLE_NAME starts the next
  // table and columns keep their order.
  MYSQL_RES* rows = Query(
      "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, COALESCE(COLLATION_NAME, ''), EXTRA, "
      "COLUMN_KEY, COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
      "ORDER BY TABLE_NAME, ORDINAL_POSITION",
      "the catalog");
  // Cleared before reading, so an empty database, or no result, leaves all three empty but marked
  // as held.
  catalog_.clear();
  primary_keys_.clear();
  comments_.clear();
  if (rows != nullptr) {
    while (MYSQL_ROW row = mysql_fetch_row(rows)) {
      const unsigned long* lengths = mysql_fetch_lengths(rows);
      const std::string table(row[0], lengths[0]);
      if (catalog_.empty() || catalog_.back().name != table) {
        catalog_.push_back(StoredTable{address_.database, table, {}});
      }
      const std::string column(row[1], lengths[1]);
      const std::string extra(row[4], lengths[4]);
      catalog_.back().columns.push_back(
          StoredColumn{column,
                       MariaDbDialect::StoredType(std::string_view(row[2], lengths[2]),
                                                  std::string_view(row[3], lengths[3])),
                       extra.find("auto_increment") != std::string::npos});
      // Only non-empty comments are kept; CommentOf gives "" for the rest.
      if (lengths[6] > 0) comments_[{table, column}] = std::string(row[6], lengths[6]);
      // Each column of a composite primary key gets its own entry.
      if (std::string_view(row[5], lengths[5]) == "PRI") primary_keys_.emplace_back(table, column);
    }
    mysql_free_result(rows);
  }
  catalog_held_ = true;
  return catalog_;
}

const StoredTable* Session::Find(std::string_view name) {
  auto find = [&]() -> const StoredTable* {
    return FindTableNamed(catalog_, name,
                          [](const StoredTable& t) -> const std::string& { return t.name; });
  };
  // A name missing from the held catalog causes one reload, so a table made since the last load is
  // found; a name still missing gives null.
  Tables();
  if (const StoredTable* table = find()) return table;
  Reload();
  return find();
}

std::string Session::CommentOf(const std::string& table, const std::string& column) const {
  // The key is the exact table and column text, with no case folding.
  const auto found = comments_.find({table, column});
  return found != comments_.end() ? found->second : "";
}

bool Session::IsPrimaryKey(const std::string& table, const std::string& column) const {
  // A linear search over every primary key column of every table.
  return std::find(primary_keys_.begin(), primary_keys_.end(), std::pair(table, column)) !=
         primary_keys_.end();
}

}  // namespace engine::mariadb
