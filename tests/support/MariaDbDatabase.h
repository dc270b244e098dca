#pragma once

#include <mysql.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/TestDatabase.h"

namespace testing_support {

// The tests' MariaDB server: a throwaway server that CTest starts in a folder of its own
// (scripts/mariadb-scratch.sh) before the tests that need it and removes afterwards. The folder
// is RECORDCOPY_TEST_MARIADB when set, else the one this build's tests use.
class MariaDbServer {
 public:
  // The server's address for `database`, as its root; nothing, with `why`, when no server runs.
  static std::optional<std::string> Address(const std::string& database, std::string* why);
  static std::string Folder();
  static std::string Socket() { return Folder() + "/mysqld.sock"; }
};

struct MysqlCloser {
  void operator()(MYSQL* handle) const { mysql_close(handle); }
};
using MysqlConnection = std::unique_ptr<MYSQL, MysqlCloser>;

// A fresh database of its own on the tests' server, dropped when the object goes. Its own
// connection, as root, in the program's sql_mode, sets up and checks contents.
class MariaDbDatabase final : public TestDatabase {
 public:
  // Nothing, with `why`, when no server runs.
  static std::unique_ptr<MariaDbDatabase> Create(std::string* why);
  ~MariaDbDatabase() override;

  Engine engine() const override { return Engine::MariaDb; }
  std::string DataSource() const override { return address_; }
  const std::string& name() const { return name_; }

  void Exec(const std::string& sql) override;
  std::vector<std::string> Rows(const std::string& sql) override;
  bool TableExists(const std::string& table) override;
  void CreateOldTable(int rows) override;

  // A second session on this database, for holding locks and changing rows meanwhile.
  MysqlConnection OtherSession() const;

 protected:
  // InnoDB reads a table without a key in the order its rows were written (by its hidden row
  // id), and one with a key in the key's order: no expression says more.
  std::string WriteOrder() const override { return ""; }

 private:
  MariaDbDatabase(std::string name, std::string address, MysqlConnection own);

  std::string name_;
  std::string address_;
  MysqlConnection own_;
};

// A session as root on the tests' server, in the program's sql_mode; nullptr, with `why`, when
// none opens.
MysqlConnection OpenMariaDb(const std::string& database, std::string* why);
// Runs `sql` on `handle`; fails the test with the server's message.
void ExecOn(MYSQL* handle, const std::string& sql);

}  // namespace testing_support
