#include "support/TestDatabase.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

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
  std::string WriteOrder() const override { return "rowid"; }

 private:
  TempDatabase db_;
};

// The engines the tests know, in the order they run; a new engine is one more line.
struct EngineEntry {
  Engine engine;
  const char* name;       // as messages name the engine
  const char* test_name;  // in a test's name
  std::unique_ptr<TestDatabase> (*create)(std::string* why);
};

constexpr EngineEntry kEngines[] = {
    {Engine::Sqlite, "SQLite", "Sqlite",
     [](std::string*) -> std::unique_ptr<TestDatabase> {
       return std::make_unique<SqliteDatabase>();
     }},
    {Engine::Postgres, "PostgreSQL", "Postgres",
     [](std::string* why) -> std::unique_ptr<TestDatabase> {
       return PostgresDatabase::Create(why);
     }},
};

const EngineEntry& EntryOf(Engine engine) {
  for (const EngineEntry& entry : kEngines) {
    if (entry.engine == engine) return entry;
  }
  throw std::logic_error("an engine the tests do not list");
}

}  // namespace

const char* EngineName(Engine engine) { return EntryOf(engine).name; }

std::unique_ptr<TestDatabase> TestDatabase::Create(Engine engine, std::string* why) {
  return EntryOf(engine).create(why);
}

std::vector<std::string> TestDatabase::RowsInWriteOrder(const std::string& table,
                                                        const std::string& columns) {
  return Rows("select " + columns + " from " + table + " order by " + WriteOrder());
}

std::vector<Engine> AllEngines() {
  std::vector<Engine> engines;
  for (const EngineEntry& entry : kEngines) engines.push_back(entry.engine);
  return engines;
}

std::string EngineParamName(Engine engine) { return EntryOf(engine).test_name; }

bool MustRunEveryEngine() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace testing_support
