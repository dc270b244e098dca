// A key list bound as one value picks the same rows as the list of literals it stands for, on
// every engine: the statement with its condition in parentheses, which no engine binds, is the
// yardstick.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "support/TestDatabase.h"

namespace {

using engine::EngineError;
using engine::Value;
using testing_support::Engine;
using testing_support::TestDatabase;

class KeyListRows : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    RECORDCOPY_CREATE_DATABASE(db_, GetParam());
    db_->Exec(
        "create table \"Keys\" (\"K\" integer, \"Small\" smallint, \"Name\" varchar(40), "
        "\"Price\" double precision)");
    db_->Exec(
        "insert into \"Keys\" values (1, 1, '1', 1.0), (2, 2, '01', 2.0), (3, 3, 'x', 3.5), "
        "(null, null, null, null), (2, 2, 'twice', 2.0), (-5, -5, '-5', -5.0), "
        "(2147483647, 32767, 'top', 7.0), (0, 0, '0', 0.0)");
    connection_ = engine::Connect(engine::ConnectionString::Parse(db_->ConnectionString()));
  }

  // The rows `sql` gives, sorted, or the kind of its failure; and how many parameters the
  // program sees.
  std::string Outcome(const std::string& sql, int* parameters = nullptr) {
    try {
      auto statement = connection_->Prepare(sql);
      if (parameters != nullptr) *parameters = statement->ParameterCount();
      std::vector<std::string> rows;
      while (statement->Step()) {
        std::string row;
        for (int i = 0; i < statement->ColumnCount(); ++i) {
          const Value value = statement->ColumnValue(i);
          row += i > 0 ? "|" : "";
          row += value.IsNull()                         ? "NULL"
                 : value.type() == Value::Type::Integer ? std::to_string(value.AsInteger())
                 : value.type() == Value::Type::Text    ? value.AsText()
                                                        : "?";
        }
        rows.push_back(row);
      }
      std::sort(rows.begin(), rows.end());
      std::string all;
      for (const std::string& row : rows) all += row + ";";
      return all;
    } catch (const EngineError& error) {
      return "error " + std::to_string(static_cast<int>(error.kind()));
    }
  }

  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<engine::Connection> connection_;
};

TEST_P(KeyListRows, AreThoseOfTheListOfLiterals) {
  const char* const conditions[] = {
      "K in (2, 1, 2)",                  // duplicates count once
      "K in (-5, 007, -0)",              // signs and leading zeros
      "Keys.K in (2147483647)",          // qualified, the largest integer
      "K in (9223372036854775807, 1)",   // beyond the column's type
      "K in (-9223372036854775808, 3)",  //
      "Small in (1, 40000, 32767)",      // a smallint column
      "Price in (2, 3)",                 // a float column
      "Name in (1, 2)",                  // a text column
      "K in (1, null)",                  // a null in the list
      "K in (1.0, 2)",                   // a key that is no whole number
      "K in ('1', 3)",                   // a key in quotes
      "Missing in (1, 2)",               // no such column
  };
  for (const char* condition : conditions) {
    const std::string select = std::string("Select K, Name From Keys Where ");
    int parameters = -1;
    const std::string bound = Outcome(select + condition, &parameters);
    EXPECT_EQ(bound, Outcome(select + "(" + condition + ")")) << condition;
    if (bound.rfind("error", 0) != 0) {
      EXPECT_EQ(parameters, 0) << condition;
    }
  }
  EXPECT_EQ(Outcome("Select K, Name From Keys Where K in (2, 1, 2)"), "1|1;2|01;2|twice;");
}

TEST_P(KeyListRows, TheCopyByKeysStoresEachPickedRowOnce) {
  db_->CreateOldTable(5);
  connection_->Execute(testing_support::kCreateNewTable);
  auto copy = connection_->Prepare(
      "Insert Into NewTable                     \n"
      " Select OldTableID, OldTable_Name, Price \n"
      " From OldTable                           \n"
      " Where OldTableID in (4,2,4,9)   \n");
  EXPECT_EQ(copy->ParameterCount(), 0);
  EXPECT_FALSE(copy->Step());
  EXPECT_EQ(connection_->ChangedRows(), 2);
  // Run again, it binds the same keys.
  copy->Reset();
  EXPECT_FALSE(copy->Step());
  EXPECT_EQ(db_->Rows("select \"oldtableID\", \"oldtable_Name\" from \"NewTable\" order by 1"),
            (std::vector<std::string>{"2|Name 2", "2|Name 2", "4|Name 4", "4|Name 4"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyListRows, ::testing::ValuesIn(testing_support::AllEngines()),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return testing_support::EngineParamName(info.param);
                         });

}  // namespace
