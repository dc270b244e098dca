#include "support/TestDatabase.h"

#include <cstdlib>
#include <cstring>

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

}  // namespace

const char* EngineName(Engine engine) { return engine == Engine::Sqlite ? "SQLite" : "PostgreSQL"; }

std::unique_ptr<TestDatabase> TestDatabase::Create(Engine engine, std::string* why) {
  if (engine == Engine::Sqlite) return std::make_unique<SqliteDatabase>();
  return PostgresDatabase::Create(why);
}

std::vector<std::string> TestDatabase::RowsInWriteOrder(const std::string& table,
                                                        const std::string& columns) {
  return Rows("select " + columns + " from " + table + " order by " + WriteOrder());
}

std::vector<Engine> AllEngines() { return {Engine::Sqlite, Engine::Postgres}; }

std::string EngineParamName(Engine engine) {
  return engine == Engine::Sqlite ? "Sqlite" : "Postgres";
}

bool MustRunEveryEngine() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace testing_support
