#pragma once

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestDatabase.h"

namespace testing_support {

// The tests' PostgreSQL server: a throwaway cluster that CTest starts in a folder of its own
// (scripts/postgres-scratch.sh) before the tests that need it and removes afterwards. The folder
// is RECORDCOPY_TEST_POSTGRES when set, else the one this build's tests use.
class PostgresServer {
 public:
  // The server's address for `database`, as its superuser; nothing, with `why`, when no server
  // runs there.
  static std::optional<std::string> Address(const std::string& database, std::string* why);
  // The same server as another user (who must exist).
  static std::string AddressAs(const std::string& user, const std::string& database);
  static std::string Folder();
};

// A server of the test's own, for a test that stops it (the shared one serves every other test):
// a fresh durable cluster (fsync on, so that what it confirmed survives a crash) in a temporary
// folder, removed with the object.
class PrivatePostgresServer {
 public:
  // Nothing, with `why`, when it cannot start. With `tcp` it listens on 127.0.0.1 as well, at a
  // port of its own.
  static std::unique_ptr<PrivatePostgresServer> Start(std::string* why, bool tcp = false);
  ~PrivatePostgresServer();
  PrivatePostgresServer(const PrivatePostgresServer&) = delete;
  PrivatePostgresServer& operator=(const PrivatePostgresServer&) = delete;

  // The address of its "postgres" database as its superuser, or as `user`.
  std::string Address(const std::string& user = "recordcopy") const;
  // The same over TCP, for a server started with `tcp`.
  std::string TcpAddress(const std::string& user = "recordcopy") const;
  // The server's main process (the postmaster), which takes every new connection and every
  // request to stop a statement.
  int MainProcess() const;
  // The folder of the cluster (its settings are in data/).
  const std::string& Folder() const { return folder_; }
  // Stops the server at once, as a crash would (pg_ctl stop -m immediate); true when it stopped.
  bool Halt();
  // Starts it again after Halt; true when it runs.
  bool Resume();

 private:
  explicit PrivatePostgresServer(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
  int port_ = 5432;
};

// Server processes paused (SIGSTOP), as a stalled server machine looks to its clients: what is
// sent is taken, and nothing is answered, not even a request to stop. Resumed (SIGCONT) when the
// object goes, whatever happened; and at the latest after `at_most`, so that a client that
// would wait for them without end (the fault a test looks for) gets its answer and the test ends.
class PausedProcesses {
 public:
  PausedProcesses(std::vector<int> pids, std::chrono::milliseconds at_most);
  ~PausedProcesses();
  PausedProcesses(const PausedProcesses&) = delete;
  PausedProcesses& operator=(const PausedProcesses&) = delete;

  void Resume();
  // They were resumed at `at_most`, not by the test.
  bool ResumedByTheLimit() const { return by_limit_; }

 private:
  std::vector<int> pids_;
  std::mutex mutex_;
  std::condition_variable resumed_;
  bool paused_ = true;
  std::atomic<bool> by_limit_ = false;
  std::thread limit_;
};

struct ConnectionCloser {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConnection = std::unique_ptr<PGconn, ConnectionCloser>;

// A fresh database of its own on the tests' server, dropped (with every session on it) when the
// object goes. Its own connection, as the server's superuser, sets up and checks contents.
class PostgresDatabase final : public TestDatabase {
 public:
  // Nothing, with `why`, when no server runs. The database's encoding is the server's (UTF8)
  // unless `encoding` names another (LATIN1, SQL_ASCII).
  static std::unique_ptr<PostgresDatabase> Create(std::string* why,
                                                  const std::string& encoding = "");
  ~PostgresDatabase() override;

  Engine engine() const override { return Engine::Postgres; }
  std::string DataSource() const override { return address_; }
  const std::string& name() const { return name_; }
  // The address of this database as another user.
  std::string AddressAs(const std::string& user) const;

  void Exec(const std::string& sql) override;
  std::vector<std::string> Rows(const std::string& sql) override;
  bool TableExists(const std::string& table) override;
  void CreateOldTable(int rows) override;

  // A second session on this database, for holding locks and changing rows meanwhile.
  PgConnection OtherSession() const;
  // Ends every other session on this database, as a server restart would.
  void EndOtherSessions();

 protected:
  std::string WriteOrder() const override { return "ctid"; }

 private:
  PostgresDatabase(std::string name, std::string address, PgConnection admin, PgConnection own);

  std::string name_;
  std::string address_;
  PgConnection admin_;  // on the server's "postgres" database, to drop this one
  PgConnection own_;
};

// A server process of this database paused (SIGSTOP) as a stalled server or network looks to
// its client: it takes what is sent and answers nothing. Resumed (SIGCONT) at the latest when
// the object goes, so that the server can end it.
class PausedBackend {
 public:
  PausedBackend(PostgresDatabase& database, int pid);
  ~PausedBackend();
  PausedBackend(const PausedBackend&) = delete;
  PausedBackend& operator=(const PausedBackend&) = delete;

  void Resume();
  // Waits (a few seconds at most) until the process has ended; true when it has.
  bool AwaitEnd();

 private:
  PostgresDatabase& database_;
  int pid_;
  bool paused_ = true;
};

// Runs `sql` on `conn`; fails the test with the server's message.
void ExecOn(PGconn* conn, const std::string& sql);

}  // namespace testing_support
