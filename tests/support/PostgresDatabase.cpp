/*
 * Connects tests to PostgreSQL servers run by a scratch script: the shared one, found through its
 * folder's socket, or a private one in a temporary folder. PostgresDatabase creates a uniquely
 * named database through an admin connection to "postgres", works on it through its own
 * connection, and drops it through the admin connection when destroyed. Rows renders results as
 * text, with floats in one shape. PausedBackend and PausedProcesses stop server processes with
 * SIGSTOP and send SIGCONT on Resume or destruction; PausedProcesses also has a watchdog thread
 * that does so after a time limit.
 */
#include "support/PostgresDatabase.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace testing_support {
namespace {

// Encodes each '/' as %2F so that the socket folder fits in a URI's host part, which libpq reads
// as a Unix-socket folder: /tmp/rc-pg-ab12 becomes %2Ftmp%2Frc-pg-ab12.
std::string Escaped(const std::string& folder) {
  std::string out;
  for (char c : folder) {
    if (c == '/') {
      out += "%2F";
    } else {
      out += c;
    }
  }
  return out;
}

// The type OIDs of real and double precision, as PQftype reports them.
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;

// Floats as SQLite writes them, so that rows read the same on every engine.
std::string FloatText(const char* text) {
  // Prints with %.15g, then adds ".0" unless the text already has a point or is nan or inf: 3
  // gives "3.0", 1e20 gives "1e+20" and then "1.0e+20", and 1.5 stays "1.5".
  const double value = std::strtod(text, nullptr);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  std::string out = buffer;
  if (out.find_first_of(".ni") != std::string::npos) return out;
  const std::size_t e = out.find('e');
  return e == std::string::npos ? out + ".0" : out.insert(e, ".0");
}

}  // namespace

// An empty RECORDCOPY_TEST_POSTGRES counts as unset.
std::string PostgresServer::Folder() {
  if (const char* folder = std::getenv("RECORDCOPY_TEST_POSTGRES"); folder && *folder)
    return folder;
  return RECORDCOPY_TEST_POSTGRES_DIR;
}

std::optional<std::string> PostgresServer::Address(const std::string& database, std::string* why) {
  const std::string folder = Folder();
  // The server counts as running when its socket file for port 5432 exists in the folder;
  // otherwise the first line of skip-reason, if the script left one, explains why.
  if (!std::filesystem::exists(std::filesystem::path(folder) / ".s.PGSQL.5432")) {
    std::ifstream reason(std::filesystem::path(folder) / "skip-reason");
    std::string text;
    std::getline(reason, text);
    *why = "no PostgreSQL test server runs in " + folder + " (" +
           (text.empty() ? "run the tests through ctest, which starts one" : text) + ")";
    return std::nullopt;
  }
  return "postgresql://recordcopy@" + Escaped(folder) + "/" + database;
}

std::string PostgresServer::AddressAs(const std::string& user, const std::string& database) {
  return "postgresql://" + user + "@" + Escaped(Folder()) + "/" + database;
}

namespace {

// Runs the script through the shell with the command and the single-quoted folder, discarding its
// standard output; the result is system()'s status, 0 on success.
int RunScratch(const std::string& command, const std::string& folder) {
  const std::string line =
      std::string("'") + RECORDCOPY_POSTGRES_SCRATCH + "' " + command + " '" + folder + "'";
  return std::system((line + " >/dev/null").c_str());
}

// A port on 127.0.0.1 that nothing listens on now.
int FreePort() {
  // Binding to port 0 lets the kernel pick an unused port, which getsockname reads back; 0 means
  // no socket could be made or bound.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(probe);
  return port;
}

}  // namespace

std::unique_ptr<PrivatePostgresServer> PrivatePostgresServer::Start(std::string* why, bool tcp) {
  // mkdtemp replaces the XXXXXX in place, so folder then names the created folder.
  char folder[] = "/tmp/rc-pg-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    *why = "no temporary folder for a server";
    return nullptr;
  }
  // Owning the object before the script runs means every early return below destroys it, and its
  // destructor runs the script's stop on the folder.
  std::unique_ptr<PrivatePostgresServer> server(new PrivatePostgresServer(folder));
  std::string start = "start --durable";
  if (tcp) {
    server->port_ = FreePort();
    if (server->port_ == 0) {
      *why = "no free port on 127.0.0.1 for a server";
      return nullptr;
    }
    start += " --tcp " + std::to_string(server->port_);
  }
  // On failure the script's skip-reason file in the folder supplies `why`.
  if (RunScratch(start, folder) != 0) {
    std::ifstream reason(std::filesystem::path(folder) / "skip-reason");
    std::getline(reason, *why);
    if (why->empty()) *why = "the test's own server did not start";
    return nullptr;
  }
  return server;
}

PrivatePostgresServer::~PrivatePostgresServer() { RunScratch("stop", folder_); }

std::string PrivatePostgresServer::Address(const std::string& user) const {
  // libpq names the socket file after the port, so any port but the default 5432 must be given,
  // such as ":41234" for a server started with tcp.
  return "postgresql://" + user + "@" + Escaped(folder_) +
         (port_ == 5432 ? std::string() : ":" + std::to_string(port_)) + "/postgres";
}

std::string PrivatePostgresServer::TcpAddress(const std::string& user) const {
  return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

int PrivatePostgresServer::MainProcess() const {
  // The first line of postmaster.pid holds the postmaster's pid; a missing or unreadable file
  // gives 0.
  std::ifstream pidfile(std::filesystem::path(folder_) / "data" / "postmaster.pid");
  int pid = 0;
  pidfile >> pid;
  return pid;
}

bool PrivatePostgresServer::Halt() { return RunScratch("halt", folder_) == 0; }

bool PrivatePostgresServer::Resume() { return RunScratch("resume", folder_) == 0; }

// Both a command result and a row result count as success; a failure is added as a non-fatal test
// failure, and the result is cleared either way.
void ExecOn(PGconn* conn, const std::string& sql) {
  PGresult* result = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    ADD_FAILURE() << "setup statement failed: " << PQresultErrorMessage(result) << "  in: " << sql;
  }
  PQclear(result);
}

std::unique_ptr<PostgresDatabase> PostgresDatabase::Create(std::string* why,
                                                           const std::string& encoding) {
  const std::optional<std::string> admin_address = PostgresServer::Address("postgres", why);
  if (!admin_address) return nullptr;
  PgConnection admin(PQconnectdb(admin_address->c_str()));
  if (PQstatus(admin.get()) != CONNECTION_OK) {
    *why =
        std::string("the PostgreSQL test server does not answer: ") + PQerrorMessage(admin.get());
    return nullptr;
  }
  // Process id, a counter of this process and a random number, such as test_4242_3_18007, keep
  // databases of parallel test processes and of one process apart.
  static std::atomic<int> counter{0};
  std::random_device random;
  const std::string name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) +
                           "_" + std::to_string(random() % 100000);
  // Only the empty template may take another encoding; the C locale serves any.
  ExecOn(admin.get(),
         "CREATE DATABASE " + name + " STRATEGY FILE_COPY" +
             (encoding.empty() ? std::string()
                               : " ENCODING '" + encoding + "' LOCALE 'C' TEMPLATE template0"));
  const std::string address = *PostgresServer::Address(name, why);
  PgConnection own(PQconnectdb(address.c_str()));
  if (PQstatus(own.get()) != CONNECTION_OK) {
    *why = std::string("the new test database does not open: ") + PQerrorMessage(own.get());
    return nullptr;
  }
  // Notices below warning level are no longer sent on this connection.
  PQclear(PQexec(own.get(), "SET client_min_messages = warning"));
  return std::unique_ptr<PostgresDatabase>(
      new PostgresDatabase(name, address, std::move(admin), std::move(own)));
}

PostgresDatabase::PostgresDatabase(std::string name, std::string address, PgConnection admin,
                                   PgConnection own)
    : name_(std::move(name)),
      address_(std::move(address)),
      admin_(std::move(admin)),
      own_(std::move(own)) {}

PostgresDatabase::~PostgresDatabase() {
  // The own connection closes first; WITH (FORCE) then ends any other session, such as one from
  // OtherSession, before the drop.
  own_.reset();
  PQclear(PQexec(admin_.get(), ("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)").c_str()));
}

std::string PostgresDatabase::AddressAs(const std::string& user) const {
  return PostgresServer::AddressAs(user, name_);
}

void PostgresDatabase::Exec(const std::string& sql) { ExecOn(own_.get(), sql); }

// Each row is its columns joined by '|', NULL as the text NULL and float columns through
// FloatText: (1, 'a', 2 as double precision) gives "1|a|2.0". A query that returns no row set adds
// a test failure and gives no rows.
std::vector<std::string> PostgresDatabase::Rows(const std::string& sql) {
  std::vector<std::string> rows;
  PGresult* result = PQexec(own_.get(), sql.c_str());
  if (PQresultStatus(result) != PGRES_TUPLES_OK) {
    ADD_FAILURE() << "query failed: " << PQresultErrorMessage(result) << "  in: " << sql;
    PQclear(result);
    return rows;
  }
  for (int r = 0; r < PQntuples(result); ++r) {
    std::string row;
    for (int c = 0; c < PQnfields(result); ++c) {
      if (c > 0) row += '|';
      if (PQgetisnull(result, r, c)) {
        row += "NULL";
      } else if (PQftype(result, c) == kFloat8 || PQftype(result, c) == kFloat4) {
        row += FloatText(PQgetvalue(result, r, c));
      } else {
        row += PQgetvalue(result, r, c);
      }
    }
    rows.push_back(std::move(row));
  }
  PQclear(result);
  return rows;
}

bool PostgresDatabase::TableExists(const std::string& table) {
  std::string literal = "'";
  // Doubles each single quote so that the name is one SQL literal: O'Neil becomes 'O''Neil'.
  for (char c : table) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return !Rows(
              "select 1 from information_schema.tables where table_schema = current_schema() "
              "and table_name = " +
              literal + "'")
              .empty();
}

// Quoted identifiers keep the mixed-case names; generate_series fills ids 1 to rows with prices i
// * 1.5, so row 2 reads "2|Name 2|3.0".
void PostgresDatabase::CreateOldTable(int rows) {
  Exec(
      "create table \"OldTable\" (\"OldTableID\" integer primary key, "
      "\"OldTable_Name\" varchar(40), \"Price\" double precision)");
  if (rows > 0) {
    Exec("insert into \"OldTable\" select i, 'Name ' || i, i * 1.5 from generate_series(1, " +
         std::to_string(rows) + ") i");
  }
}

// A failed connection is still returned after the failure is added, so the caller gets a handle
// whose status is not OK.
PgConnection PostgresDatabase::OtherSession() const {
  PgConnection session(PQconnectdb(address_.c_str()));
  if (PQstatus(session.get()) != CONNECTION_OK) {
    ADD_FAILURE() << "second session: " << PQerrorMessage(session.get());
  }
  return session;
}

void PostgresDatabase::EndOtherSessions() {
  // pg_terminate_backend only signals the sessions; the loop below polls up to 500 times, 10 ms
  // apart (about five seconds), until no other session of this database is listed.
  Exec(
      "select pg_terminate_backend(pid) from pg_stat_activity where datname = current_database() "
      "and pid <> pg_backend_pid()");
  // The sessions are gone once the server no longer lists them.
  for (int i = 0; i < 500; ++i) {
    if (Rows("select 1 from pg_stat_activity where datname = current_database() and pid <> "
             "pg_backend_pid()")
            .empty()) {
      return;
    }
    usleep(10000);
  }
  ADD_FAILURE() << "the other sessions did not end";
}

PausedBackend::PausedBackend(PostgresDatabase& database, int pid) : database_(database), pid_(pid) {
  // When SIGSTOP cannot be sent, paused_ turns false, so Resume sends no SIGCONT later.
  if (kill(pid_, SIGSTOP) != 0) {
    paused_ = false;
    ADD_FAILURE() << "the server process " << pid_ << " cannot be paused: " << std::strerror(errno);
  }
}

PausedBackend::~PausedBackend() { Resume(); }

// SIGCONT goes out on the first call after a successful pause and never again.
void PausedBackend::Resume() {
  if (paused_) kill(pid_, SIGCONT);
  paused_ = false;
}

bool PausedBackend::AwaitEnd() {
  // Polls the server's session list every 20 ms for up to ten seconds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    if (database_.Rows("select 1 from pg_stat_activity where pid = " + std::to_string(pid_))
            .empty()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

PausedProcesses::PausedProcesses(std::vector<int> pids, std::chrono::milliseconds at_most)
    : pids_(std::move(pids)) {
  for (const int pid : pids_) {
    // A pid that cannot be paused is reported but stays in the list; Resume still sends SIGCONT to
    // each positive pid.
    if (pid <= 0 || kill(pid, SIGSTOP) != 0) {
      ADD_FAILURE() << "the server process " << pid
                    << " cannot be paused: " << std::strerror(errno);
    }
  }
  // The watchdog waits until paused_ turns false or at_most passes; on timeout it sets by_limit_
  // and resumes the processes itself, releasing the lock first because Resume takes the same
  // mutex.
  limit_ = std::thread([this, at_most] {
    std::unique_lock lock(mutex_);
    if (resumed_.wait_for(lock, at_most, [this] { return !paused_; })) return;
    lock.unlock();
    by_limit_ = true;
    Resume();
  });
}

// Resume wakes a watchdog still waiting, so join returns without waiting out the limit.
PausedProcesses::~PausedProcesses() {
  Resume();
  limit_.join();
}

void PausedProcesses::Resume() {
  {
    // Checking and clearing paused_ under the mutex makes the test and the watchdog send SIGCONT
    // once between them.
    const std::lock_guard lock(mutex_);
    if (!paused_) return;
    paused_ = false;
    for (const int pid : pids_) {
      if (pid > 0) kill(pid, SIGCONT);
    }
  }
  resumed_.notify_all();
}

}  // namespace testing_support
