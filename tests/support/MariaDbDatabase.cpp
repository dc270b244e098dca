/*
 * Test helpers for a MariaDB server reached over a Unix socket. MariaDbServer finds the server's
 * folder and builds a connection address, and OpenMariaDb opens a client session in strict,
 * ANSI-quoting SQL mode. MariaDbDatabase::Create makes a uniquely named database through an admin
 * session, then keeps a session of its own on it for Exec and Rows, and the destructor drops that
 * database. Rows rewrites floats, decimals and datetimes so the text compares with the other
 * engines. Problems become gtest failures or text in `why`, never exceptions.
 */
#include "support/MariaDbDatabase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace testing_support {
namespace {

std::string Escaped(const std::string& path) {
  std::string out;
  // Each '/' becomes "%2F", so that the socket path fits in the address's query: "/tmp/s" gives
  // "%2Ftmp%2Fs".
  for (char c : path) out += c == '/' ? std::string("%2F") : std::string(1, c);
  return out;
}

// Floats as SQLite writes them, so that rows read the same on every engine.
std::string FloatText(const char* text) {
  char buffer[64];
  // The value is printed to 15 significant digits. When the result has no '.', and no 'n' or 'i'
  // from nan or inf, ".0" is added at its end or before its exponent: "3" gives "3.0", "1e+20"
  // gives "1.0e+20", and "1.5" is left as it is.
  std::snprintf(buffer, sizeof buffer, "%.15g", std::strtod(text, nullptr));
  std::string out = buffer;
  if (out.find_first_of(".ni") != std::string::npos) return out;
  const std::size_t e = out.find('e');
  return e == std::string::npos ? out + ".0" : out.insert(e, ".0");
}

}  // namespace

std::string MariaDbServer::Folder() {
  // A non-empty environment variable takes precedence over the folder fixed at build time.
  if (const char* folder = std::getenv("RECORDCOPY_TEST_MARIADB"); folder && *folder) return folder;
  return RECORDCOPY_TEST_MARIADB_DIR;
}

std::optional<std::string> MariaDbServer::Address(const std::string& database, std::string* why) {
  const std::string folder = Folder();
  // Whether the socket file exists decides whether a server runs. If it does not, the first line
  // of the folder's skip-reason file, when there is one, says why.
  if (!std::filesystem::exists(Socket())) {
    std::ifstream reason(std::filesystem::path(folder) / "skip-reason");
    std::string text;
    std::getline(reason, text);
    *why = "no MariaDB test server runs in " + folder + " (" +
           (text.empty() ? "run the tests through ctest, which starts one" : text) + ")";
    return std::nullopt;
  }
  return "mariadb://root@/" + database + "?socket=" + Escaped(Socket());
}

MysqlConnection OpenMariaDb(const std::string& database, std::string* why) {
  MysqlConnection handle(mysql_init(nullptr));
  // The utf8mb4 character set is set before connecting.
  mysql_optionsv(handle.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(handle.get(), nullptr, "root", nullptr, database.c_str(), 0,
                         MariaDbServer::Socket().c_str(), 0) == nullptr) {
    *why = std::string("the MariaDB test server does not answer: ") + mysql_error(handle.get());
    return nullptr;
  }
  // ANSI_QUOTES makes double quotes quote identifiers, which CreateOldTable relies on.
  // PIPES_AS_CONCAT makes || concatenate. The result of this statement is not checked.
  mysql_query(handle.get(),
              "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES,ANSI_QUOTES,"
              "PIPES_AS_CONCAT'");
  return handle;
}

void ExecOn(MYSQL* handle, const std::string& sql) {
  if (mysql_real_query(handle, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << "setup statement failed: " << mysql_error(handle) << "  in: " << sql;
    return;
  }
  // Statements with several parts (CLIENT_MULTI_STATEMENTS) are not used; a result is dropped.
  if (MYSQL_RES* rows = mysql_store_result(handle)) mysql_free_result(rows);
}

std::unique_ptr<MariaDbDatabase> MariaDbDatabase::Create(std::string* why) {
  if (!MariaDbServer::Address("mysql", why)) return nullptr;
  MysqlConnection admin = OpenMariaDb("mysql", why);
  if (!admin) return nullptr;
  // The name combines the process id, a counter shared by the whole process and a random number,
  // so that parallel test processes and several databases in one process do not collide.
  static std::atomic<int> counter{0};
  std::random_device random;
  const std::string name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++counter) +
                           "_" + std::to_string(random() % 100000);
  ExecOn(admin.get(),
         "CREATE DATABASE " + name + " CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin");
  // The admin session is closed before the database's own session is opened.
  admin.reset();
  MysqlConnection own = OpenMariaDb(name, why);
  if (!own) return nullptr;
  return std::unique_ptr<MariaDbDatabase>(
      new MariaDbDatabase(name, *MariaDbServer::Address(name, why), std::move(own)));
}

MariaDbDatabase::MariaDbDatabase(std::string name, std::string address, MysqlConnection own)
    : name_(std::move(name)), address_(std::move(address)), own_(std::move(own)) {}

MariaDbDatabase::~MariaDbDatabase() {
  const std::string drop = "DROP DATABASE IF EXISTS " + name_;
  // The drop's result is not checked.
  mysql_real_query(own_.get(), drop.data(), drop.size());
}

void MariaDbDatabase::Exec(const std::string& sql) {
  // Several statements, as the other engines take them: split at semicolons outside quotes.
  std::string part;
  // Holds the opening quote while inside a quoted span. A doubled quote closes and reopens the
  // span, so splitting stays correct. Backslashes are plain characters, which matches
  // NO_BACKSLASH_ESCAPES. Example: "insert into t values ('a;b'); select 1" runs as two
  // statements, the first keeping 'a;b' whole.
  char quote = 0;
  for (char c : sql) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == ';') {
      // Blank parts are skipped, so a trailing semicolon sends no empty statement.
      if (part.find_first_not_of(" \t\r\n") != std::string::npos) ExecOn(own_.get(), part);
      part.clear();
      continue;
    }
    part += c;
  }
  if (part.find_first_not_of(" \t\r\n") != std::string::npos) ExecOn(own_.get(), part);
}

// Each row becomes its values joined by '|', with NULL written for a null.
std::vector<std::string> MariaDbDatabase::Rows(const std::string& sql) {
  std::vector<std::string> rows;
  if (mysql_real_query(own_.get(), sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << "query failed: " << mysql_error(own_.get()) << "  in: " << sql;
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(own_.get());
  // A statement without a result set yields no rows.
  if (result == nullptr) return rows;
  const unsigned count = mysql_num_fields(result);
  const MYSQL_FIELD* fields = mysql_fetch_fields(result);
  while (MYSQL_ROW values = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    std::string row;
    for (unsigned c = 0; c < count; ++c) {
      if (c > 0) row += '|';
      if (values[c] == nullptr) {
        row += "NULL";
      } else if (fields[c].type == MYSQL_TYPE_DOUBLE || fields[c].type == MYSQL_TYPE_FLOAT) {
        row += FloatText(values[c]);
      } else if (fields[c].type == MYSQL_TYPE_NEWDECIMAL || fields[c].type == MYSQL_TYPE_DATETIME) {
        // Without the zeros the column's scale adds, as the other engines write them.
        std::string text(values[c], lengths[c]);
        // Zeros are trimmed only after a '.', so "100" keeps its zeros, while "12.500" gives
        // "12.5" and "3.000" gives "3".
        if (text.find('.') != std::string::npos) {
          while (text.back() == '0') text.pop_back();
          if (text.back() == '.') text.pop_back();
        }
        row += text;
      } else {
        // The length from libmysql is used, so embedded NUL bytes are kept.
        row.append(values[c], lengths[c]);
      }
    }
    rows.push_back(std::move(row));
  }
  mysql_free_result(result);
  return rows;
}

bool MariaDbDatabase::TableExists(const std::string& table) {
  std::string literal = "'";
  // Single quotes are doubled to form a SQL literal, and the binary comparison makes the name
  // match case-sensitive.
  for (char c : table) literal += c == '\'' ? std::string("''") : std::string(1, c);
  return !Rows(
              "select 1 from information_schema.tables where table_schema = database() and "
              "binary table_name = " +
              literal + "'")
              .empty();
}

void MariaDbDatabase::CreateOldTable(int rows) {
  Exec(
      "create table \"OldTable\" (\"OldTableID\" integer primary key, "
      "\"OldTable_Name\" varchar(40), \"Price\" double)");
  if (rows > 0) {
    // A recursive CTE counts i from 1 to `rows`, giving each row the id i, the name "Name i" and
    // the price i * 1.5. With rows = 2 that is (1, 'Name 1', 1.5) and (2, 'Name 2', 3.0).
    Exec(
        "insert into \"OldTable\" with recursive s(i) as (select 1 union all select i + 1 from s "
        "where i < " +
        std::to_string(rows) + ") select i, concat('Name ', i), i * 1.5 from s");
  }
}

MysqlConnection MariaDbDatabase::OtherSession() const {
  std::string why;
  // A separate session on the same database, for tests that need two connections. If it cannot
  // connect, that is a test failure and a null handle is returned.
  MysqlConnection session = OpenMariaDb(name_, &why);
  if (!session) ADD_FAILURE() << "second session: " << why;
  return session;
}

}  // namespace testing_support
