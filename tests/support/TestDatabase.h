#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/TempDatabase.h"

namespace testing_support {

// An engine of the program's table of engines (src/engine/EngineTable.h), by its key. The tests
// run on every engine of that table; each has its test part (how to make a throwaway database of
// it) in the table in TestDatabase.cpp, and an engine without one fails every run.
class Engine {
 public:
  static const Engine Sqlite;
  static const Engine Postgres;
  static const Engine MariaDb;
  // The engine whose key is `key`; throws std::invalid_argument when the table has none.
  static Engine Named(std::string_view key);

  std::string_view key() const { return key_; }
  bool operator==(const Engine& other) const { return key() == other.key(); }

 private:
  constexpr explicit Engine(const char* key) : key_(key) {}
  const char* key_;
};
inline constexpr Engine Engine::Sqlite{"sqlite"};
inline constexpr Engine Engine::Postgres{"postgresql"};
inline constexpr Engine Engine::MariaDb{"mariadb"};
void PrintTo(const Engine& engine, std::ostream* out);

// As messages name the engine: "SQLite".
std::string EngineName(Engine engine);

// A fresh database on one engine, with a connection of its own for setting up and checking
// contents behind the program's back: a SQLite file in a temporary folder, or a database of its
// own on the tests' PostgreSQL server (dropped afterwards). Setup statements use SQL every
// engine reads. A setup statement or query that fails fails the test with the engine's message.
class TestDatabase {
 public:
  virtual ~TestDatabase() = default;

  // Nothing when the engine cannot be tested here; `why` then says why (see SkipReason).
  static std::unique_ptr<TestDatabase> Create(Engine engine, std::string* why);

  virtual Engine engine() const = 0;
  // What the program's "Data Source" is set to: the file's path or the server's address.
  virtual std::string DataSource() const = 0;
  std::string ConnectionString() const { return JetConnectionString(DataSource()); }

  // Runs `sql` (several statements allowed).
  virtual void Exec(const std::string& sql) = 0;
  // The rows of a query, each as its columns' text ("NULL" for null), joined by "|". Floats
  // read alike on every engine: 1.5, 3.0.
  virtual std::vector<std::string> Rows(const std::string& sql) = 0;
  // Whether a table of exactly this name exists.
  virtual bool TableExists(const std::string& table) = 0;
  // `columns` of `table` (as written in a query) in the order the rows were written.
  std::vector<std::string> RowsInWriteOrder(const std::string& table, const std::string& columns);

  // OldTable as on TempDatabase: OldTableID integer key, OldTable_Name text(40), Price float,
  // with `rows` rows: key i, "Name i", price i * 1.5 (i from 1). Names as written.
  virtual void CreateOldTable(int rows) = 0;

 protected:
  // The expression that orders a table's rows as they were written; "" when the engine reads
  // them in that order unasked.
  virtual std::string WriteOrder() const = 0;
};

// The engines the shared tests run on, for INSTANTIATE_TEST_SUITE_P.
std::vector<Engine> AllEngines();
std::string EngineParamName(Engine engine);

// For a test's SetUp: the database, or a skip (a failure when CI is "true") saying why.
#define RECORDCOPY_CREATE_DATABASE(target, engine)                   \
  do {                                                               \
    std::string why_;                                                \
    target = ::testing_support::TestDatabase::Create(engine, &why_); \
    if (!target) {                                                   \
      if (::testing_support::MustRunEveryEngine()) FAIL() << why_;   \
      GTEST_SKIP() << why_;                                          \
    }                                                                \
  } while (0)

// True in CI, where an engine that cannot be tested fails the run.
bool MustRunEveryEngine();

}  // namespace testing_support
