/*
 * Ties the tests' engine keys to the program's table of engines and to a factory for each engine's
 * throwaway database. Lookups walk the program's EngineAddressings and the local kTestParts by
 * key. An engine the program has but kTestParts lacks throws logic_error, and AllEngines raises it
 * as soon as the test list is built. SqliteDatabase forwards every call to a TempDatabase, while
 * the other engines come from their own Create functions, which may return null with a reason.
 */
#include "support/TestDatabase.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine/EngineTable.h"
#include "support/MariaDbDatabase.h"
#include "support/PostgresDatabase.h"

namespace testing_support {
namespace {

class SqliteDatabase final : public TestDatabase {
 public:
  Engine engine() const override { return Engine::Sqlite; }
  std::string DataSource() const override { return db_.path().string(); }
  void Exec(const std::string& sql) override { db_.Exec(sql); }
  std::vector<std::string> Rows(const std::string& sql) override { return db_.Rows(sql); }
  bool TableExists(const std::string& table) override { return db_.TableExists(table); }
  void CreateOldTable(int rows) override { db_.CreateOldTable(rows); }

 protected:
  // Orders by rowid, SQLite's built-in row key, for RowsInWriteOrder.
  std::string WriteOrder() const override { return "rowid"; }

 private:
  TempDatabase db_;
};

// What the tests need of each engine, by the key of the program's table of engines: a test part
// lives here, beside the engine it serves, so that the program carries no test code.
struct TestPart {
  const char* key;
  const char* test_name;  // in a test's name
  // Returns null and fills why when the engine cannot be used here; the SQLite entry never returns
  // null, so it ignores why.
  std::unique_ptr<TestDatabase> (*create)(std::string* why);
};

constexpr TestPart kTestParts[] = {
    {"sqlite", "Sqlite",
     [](std::string*) -> std::unique_ptr<TestDatabase> {
       return std::make_unique<SqliteDatabase>();
     }},
    {"postgresql", "Postgres",
     [](std::string* why) -> std::unique_ptr<TestDatabase> {
       return PostgresDatabase::Create(why);
     }},
    {"mariadb", "MariaDb",
     [](std::string* why) -> std::unique_ptr<TestDatabase> {
       return MariaDbDatabase::Create(why);
     }},
};

const engine::EngineAddressing& AddressingOf(std::string_view key) {
  for (const engine::EngineAddressing* addressing : engine::EngineAddressings()) {
    if (addressing->key == key) return *addressing;
  }
  throw std::invalid_argument("the program has no engine \"" + std::string(key) + "\"");
}

const TestPart& TestPartOf(std::string_view key) {
  for (const TestPart& part : kTestParts) {
    if (part.key == key) return part;
  }
  // logic_error, not invalid_argument: the key is valid in the program, and what is missing is the
  // test suite's own entry.
  throw std::logic_error("the engine \"" + std::string(key) +
                         "\" has no test part in tests/support/TestDatabase.cpp");
}

}  // namespace

// The Engine keeps the table's own key pointer rather than the caller's string_view, which may
// point into a temporary.
Engine Engine::Named(std::string_view key) { return Engine(AddressingOf(key).key); }

void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.key(); }

std::string EngineName(Engine engine) { return AddressingOf(engine.key()).name; }

std::unique_ptr<TestDatabase> TestDatabase::Create(Engine engine, std::string* why) {
  return TestPartOf(engine.key()).create(why);
}

std::vector<std::string> TestDatabase::RowsInWriteOrder(const std::string& table,
                                                        const std::string& columns) {
  const std::string order = WriteOrder();
  // For table "NewTable" and columns "a, b" on SQLite this runs "select a, b from NewTable order
  // by rowid"; an empty WriteOrder adds no order by.
  return Rows("select " + columns + " from " + table + (order.empty() ? "" : " order by " + order));
}

std::vector<Engine> AllEngines() {
  std::vector<Engine> engines;
  for (const engine::EngineAddressing* addressing : engine::EngineAddressings()) {
    // Called only for its throw, so one missing test part fails the whole parameter list.
    TestPartOf(addressing->key);  // every engine is tested
    engines.push_back(Engine::Named(addressing->key));
  }
  return engines;
}

std::string EngineParamName(Engine engine) { return TestPartOf(engine.key()).test_name; }

bool MustRunEveryEngine() {
  const char* ci = std::getenv("CI");
  // Only the exact value "true" counts; an unset variable, "1" or "TRUE" keeps untestable engines
  // skippable.
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace testing_support
