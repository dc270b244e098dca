// The key-list statements the window sends take every engine's fast path: the keys bound as one
// value. A change of the window's text that the recogniser no longer reads as a key list would
// otherwise go unnoticed, the copy still right but compiling one literal per key.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/MainStatements.h"
#include "engine/dialect/JetKeyList.h"
#include "engine/mariadb/MariaDbDialect.h"
#include "engine/postgresql/PostgresDialect.h"
#include "engine/sqlite/SqliteDialect.h"

namespace {

using namespace main_statements;

// The key-list statements of the window, with `keys` as the window writes them.
std::vector<std::string> WindowKeyLists(const std::string& keys = "3,7,12") {
  return {std::string(kCopyByKeysHead) + keys + kCopyByKeysTail,
          std::string(kRowsByKeysHead) + keys + kCopyByKeysTail};
}

// Keys that make more runs than a statement takes conditions: 1, 3, 5, ...
std::string ScatteredKeys() {
  std::string keys;
  for (std::size_t key = 1; key <= 2 * engine::kJetMostKeyRuns + 1; key += 2) {
    keys += (key > 1 ? "," : "") + std::to_string(key);
  }
  return keys;
}

TEST(WindowKeyList, IsReadAsAKeyListOfOldTable) {
  for (const std::string& sql : WindowKeyLists()) {
    const std::optional<engine::JetKeyList> list = engine::FindJetKeyList(sql, '[', ']');
    ASSERT_TRUE(list) << sql;
    EXPECT_EQ(list->table, "OldTable");
    EXPECT_EQ(list->column, "OldTableID");
    EXPECT_EQ(list->keys, "[3,7,12]");
  }
}

TEST(WindowKeyList, BindsTheKeysAsOneValueOnEveryEngine) {
  const engine::Catalog postgres_catalog = {
      {"public",
       "OldTable",
       {{"OldTableID", "integer"},
        {"OldTable_Name", "character varying(40)"},
        {"Price", "double precision"}}},
      {"public",
       "NewTable",
       {{"oldtableID", "integer"},
        {"oldtable_Name", "character varying(40)"},
        {"price", "double precision"}}},
  };
  const auto integer = [](const std::string& table, const std::string& column) {
    return table == "OldTable" && column == "OldTableID";
  };
  const engine::Catalog mariadb_catalog = {
      {"shop", "OldTable", {{"OldTableID", "int(11)"}, {"OldTable_Name", "varchar(40)"}}},
      {"shop", "NewTable", {{"oldtableID", "int(11)"}, {"oldtable_Name", "varchar(40)"}}},
  };
  const std::string keys = ScatteredKeys();
  for (const std::string& sql : WindowKeyLists(keys)) {
    const engine::Translation mariadb =
        engine::mariadb::MariaDbDialect::Translate(sql, mariadb_catalog);
    EXPECT_EQ(mariadb.keys, "[" + keys + "]") << sql;
    EXPECT_NE(mariadb.sql.find("JSON_TABLE(?"), std::string::npos) << mariadb.sql;
    EXPECT_EQ(engine::sqlite::SqliteDialect::TranslateToRun(sql, integer).keys, "[" + keys + "]")
        << sql;
    EXPECT_EQ(engine::postgresql::PostgresDialect::Translate(sql, postgres_catalog).keys,
              "{" + keys + "}")
        << sql;
  }
  // A few runs of keys: a condition a run, no list left and none bound.
  for (const std::string& sql : WindowKeyLists()) {
    for (const engine::Translation& translation :
         {engine::sqlite::SqliteDialect::TranslateToRun(sql, integer),
          engine::postgresql::PostgresDialect::Translate(sql, postgres_catalog),
          engine::mariadb::MariaDbDialect::Translate(sql, mariadb_catalog)}) {
      EXPECT_FALSE(translation.keys) << translation.sql;
      EXPECT_EQ(translation.sql.find("3,7,12"), std::string::npos) << translation.sql;
      EXPECT_NE(translation.sql.find(" = 12"), std::string::npos) << translation.sql;
    }
  }
}

}  // namespace
