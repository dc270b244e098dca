// Which statements carry a key list an engine may bind as one value, and what each engine makes
// of it.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "engine/dialect/JetKeyList.h"
#include "engine/postgresql/PostgresDialect.h"
#include "engine/sqlite/SqliteDialect.h"

namespace {

using engine::FindJetKeyList;

// One statement and what FindJetKeyList should make of it. keys is the list found, written as a
// bracketed array with spaces and leading zeros gone, -0 written as 0, and duplicates kept in
// their order.
struct Shape {
  const char* sql;
  const char* keys;  // as found, or nullptr when the statement is not a key list
  const char* table = "";
  const char* column = "";
};

class KeyListShape : public ::testing::TestWithParam<Shape> {};

// The square brackets passed here are the quotes of a name, as in [Old Table]. For a found list
// the test also checks its offsets: in is where IN starts, and begin and end span the
// parenthesised list, with end one past its closing parenthesis.
TEST_P(KeyListShape, IsFoundOnlyWhereTheKeysPickTheRowsOfOneTable) {
  const Shape& shape = GetParam();
  const std::optional<engine::JetKeyList> list = FindJetKeyList(shape.sql, '[', ']');
  if (shape.keys == nullptr) {
    EXPECT_FALSE(list) << shape.sql;
    return;
  }
  ASSERT_TRUE(list) << shape.sql;
  EXPECT_EQ(list->keys, shape.keys);
  EXPECT_EQ(list->table, shape.table);
  EXPECT_EQ(list->column, shape.column);
  const std::string sql = shape.sql;
  EXPECT_EQ(std::tolower(sql[list->in]), 'i');
  EXPECT_EQ(std::tolower(sql[list->in + 1]), 'n');
  // column_end must fall one character short of in. So "OldTableID in" spans "OldTableID", and
  // "\"Old Table\".id IN" spans the whole qualified reference.
  EXPECT_EQ(sql.substr(list->condition, list->column_end - list->condition),
            sql.substr(list->condition, list->in - list->condition - 1));
  EXPECT_EQ(sql[list->begin], '(');
  EXPECT_EQ(sql[list->end - 1], ')');
}

// The found cases are a SELECT, or an INSERT ... SELECT, from one unaliased table whose whole
// WHERE is one column IN a list of signed 64-bit whole numbers, followed only by spaces,
// semicolons or a comment. -9223372036854775808 is in range, but one past either end is not. Each
// case with no keys breaks one of these.
INSTANTIATE_TEST_SUITE_P(
    Statements, KeyListShape,
    ::testing::Values(
        Shape{"Insert Into NewTable                     \n"
              " Select OldTableID, OldTable_Name, Price \n"
              " From OldTable                           \n"
              " Where OldTableID in (3,7,12)   \n",
              "[3,7,12]", "OldTable", "OldTableID"},
        Shape{"select * from [Old Table] where \"Old Table\".id IN ( 007 , -0,-5, 5 ,5 ) ;",
              "[7,0,-5,5,5]", "Old Table", "id"},
        Shape{"SELECT a FROM t WHERE k IN (9223372036854775807, -9223372036854775808) -- end",
              "[9223372036854775807,-9223372036854775808]", "t", "k"},
        Shape{"select * from t where k in (1)", "[1]", "t", "k"},
        Shape{"select * from t where k in (3,-7,0,12);", "[3,-7,0,12]", "t", "k"},
        Shape{"select * from t where k in (1,-0,05,2)", "[1,0,5,2]", "t", "k"},
        Shape{"select * from t where k in (1,2)x", nullptr},
        Shape{"select * from t where k in (1,2,)", nullptr},
        Shape{"select * from t where k in (1,-9223372036854775809)", nullptr},
        // Anything else takes the ordinary path.
        Shape{"select * from t where k in (9223372036854775808)", nullptr},
        Shape{"select * from t where k in (1, null)", nullptr},
        Shape{"select * from t where k in (1,,2)", nullptr},
        Shape{"select * from t where k in (1.0)", nullptr},
        Shape{"select * from t where k in (1e3)", nullptr},
        Shape{"select * from t where k in (0x10)", nullptr},
        Shape{"select * from t where k in ('1')", nullptr},
        Shape{"select * from t where k in (+1)", nullptr},
        Shape{"select * from t where k in ()", nullptr},
        Shape{"select * from t where k in (?)", nullptr},
        Shape{"select * from t where j = ? and k in (1)", nullptr},
        Shape{"select * from t where k not in (1)", nullptr},
        Shape{"select * from t where (k in (1))", nullptr},
        Shape{"select * from t where k in (1) or k = 2", nullptr},
        Shape{"select * from t where k in (1) order by k", nullptr},
        Shape{"select * from t where k in (1); select 1", nullptr},
        Shape{"select * from t where u.k in (1)", nullptr},
        Shape{"select * from t a where k in (1)", nullptr},
        Shape{"select * from t, u where k in (1)", nullptr},
        Shape{"select * from t join u on t.k = u.k where k in (1)", nullptr},
        Shape{"select * from (select * from t) where k in (1)", nullptr},
        Shape{"select 1 from t where k in (1) union select k from t where k in (2)", nullptr},
        Shape{"delete from t where k in (1)", nullptr},
        Shape{"update t set k = 1 where k in (1)", nullptr},
        Shape{"select * from t where k in (1", nullptr},
        Shape{"select * from t where k in (1) 'open", nullptr}));

TEST(KeyListTranslation, SqliteBindsTheKeysAsOneJsonArrayOverAWholeNumberColumn) {
  const auto integer = [](const std::string& table, const std::string& column) {
    return table == "OldTable" && column == "OldTableID";
  };
  // Keys in more runs than a statement takes conditions: bound as one list.
  std::string sql = "Insert Into NewTable Select * From OldTable Where OldTableID in (3,007,3";
  std::string keys = "[3,7,3";
  // The keys 9, 11, 13 and on are two apart, so each starts a run of its own. With the runs {3}
  // and {7} that makes kJetMostKeyRuns + 2 runs, more than a statement takes as conditions.
  for (std::size_t key = 9; key < 9 + 2 * engine::kJetMostKeyRuns; key += 2) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) of "," + text.
    sql += ',';
    sql += std::to_string(key);
    keys += ',';
    keys += std::to_string(key);
  }
  // Only the parenthesised list is replaced, so the spaces and newline after it stay as written.
  const engine::Translation run =
      engine::sqlite::SqliteDialect::TranslateToRun(sql + ")   \n", integer);
  EXPECT_EQ(run.sql,
            "Insert Into NewTable Select * From OldTable Where OldTableID in "
            "(SELECT value FROM json_each(?1))   \n");
  // The bound text keeps the keys in their order with duplicates and reads 007 as 7, giving
  // "[3,7,3,9,...]".
  EXPECT_EQ(run.keys, keys + "]");
  // Fewer runs: a condition a run, and no value bound.
  const engine::Translation ranges = engine::sqlite::SqliteDialect::TranslateToRun(
      "select * from OldTable where OldTable.OldTableID in (5,3,4,4,9,-1,0,1,7,8);", integer);
  EXPECT_EQ(ranges.sql,
            "select * from OldTable where (OldTable.OldTableID BETWEEN -1 AND 1 OR "
            "OldTable.OldTableID BETWEEN 3 AND 5 OR OldTable.OldTableID BETWEEN 7 AND 9) AND "
            "typeof(OldTable.OldTableID) = 'integer';");
  EXPECT_FALSE(ranges.keys);
  // Another column, another table: as written.
  for (const char* sql :
       {"select * from OldTable where OldTable_Name in (1)", "select * from t where k in (1)"}) {
    const auto other = engine::sqlite::SqliteDialect::TranslateToRun(sql, integer);
    EXPECT_EQ(other.sql, sql);
    EXPECT_FALSE(other.keys) << sql;
  }
}

TEST(KeyListTranslation, PostgresqlBindsTheKeysAsOneArrayOfTheColumnsType) {
  using engine::postgresql::PostgresDialect;
  // The catalog gives each column's type. The translation also quotes names as the catalog spells
  // them, so oldtableid becomes "OldTableID".
  const engine::Catalog catalog = {
      {"public",
       "OldTable",
       {{"OldTableID", "integer"}, {"Small", "smallint"}, {"Big", "bigint"}, {"Price", "numeric"}}},
  };
  std::string sql = "Select OldTableID From OldTable Where oldtableid in (3,-7,3";
  std::string keys = "{3,-7,3";
  // As for SQLite, each appended key is a run of its own, taking the list over kJetMostKeyRuns
  // runs. Here the keys go as a Postgres array literal in braces.
  for (std::size_t key = 9; key < 9 + 2 * engine::kJetMostKeyRuns; key += 2) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) of "," + text.
    sql += ',';
    sql += std::to_string(key);
    keys += ',';
    keys += std::to_string(key);
  }
  // The list becomes one placeholder, $1, and parameters counts it.
  const engine::Translation keyed = PostgresDialect::Translate(sql + ")", catalog);
  EXPECT_EQ(keyed.sql, "Select \"OldTableID\" From \"OldTable\" Where \"OldTableID\" = ANY ($1)");
  EXPECT_EQ(keyed.keys, keys + "}");
  EXPECT_EQ(keyed.parameters, 1);
  // A few runs of keys: a condition a run, and no value bound.
  const engine::Translation ranges = PostgresDialect::Translate(
      "select * from OldTable where OldTable.Big in (3000000001,3000000000,12,3000000002)",
      catalog);
  EXPECT_EQ(ranges.sql,
            "select * from \"OldTable\" where (\"OldTable\".\"Big\" = 12 OR \"OldTable\".\"Big\" "
            "BETWEEN 3000000000 AND 3000000002)");
  EXPECT_FALSE(ranges.keys);
  EXPECT_EQ(ranges.parameters, 0);
  // Keys the column's type does not hold, or a column of another type: the list as written.
  for (const char* sql : {"select * from OldTable where OldTableID in (1, 3000000000)",
                          "select * from OldTable where Small in (40000)",
                          "select * from OldTable where Price in (1, 2)",
                          "select * from Nothing where k in (1, 2)"}) {
    const engine::Translation plain = PostgresDialect::Translate(sql, catalog);
    EXPECT_FALSE(plain.keys) << sql;
    EXPECT_EQ(plain.parameters, 0) << sql;
    EXPECT_EQ(plain.sql.find("ANY"), std::string::npos) << plain.sql;
  }
}

}  // namespace
