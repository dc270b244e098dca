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

// The key-list statements of the window, with the keys 3, 7 and 12 as the window writes them.
std::vector<std::string> WindowKeyLists() {
  return {std::string(kCopyByKeysHead) + "3,7,12" + kCopyByKeysTail,
          std::string(kRowsByKeysHead) + "3,7,12" + kCopyByKeysTail};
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
  for (const std::string& sql : WindowKeyLists()) {
    const engine::Translation sqlite = engine::sqlite::SqliteDialect::TranslateToRun(
        sql, [](const std::string& table, const std::string& column) {
          return table == "OldTable" && column == "OldTableID";
        });
    EXPECT_EQ(sqlite.keys, "[3,7,12]") << sql;
    const engine::Translation postgres =
        engine::postgresql::PostgresDialect::Translate(sql, postgres_catalog);
    EXPECT_EQ(postgres.keys, "{3,7,12}") << sql;
    engine::Catalog mariadb_catalog = {
        {"shop", "OldTable", {{"OldTableID", "int(11)"}, {"OldTable_Name", "varchar(40)"}}},
        {"shop", "NewTable", {{"oldtableID", "int(11)"}, {"oldtable_Name", "varchar(40)"}}},
    };
    const engine::Translation mariadb =
        engine::mariadb::MariaDbDialect::Translate(sql, mariadb_catalog);
    EXPECT_EQ(mariadb.keys, "[3,7,12]") << sql;
    EXPECT_NE(mariadb.sql.find("JSON_TABLE(?"), std::string::npos) << mariadb.sql;
  }
}

}  // namespace
