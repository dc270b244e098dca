// Both Access files imported into each engine: every table with its rows, every value as
// libmdb's own row reading shows it, the names as Access stores them, the types enforced after
// the import, and what the command does with a table that is there already.
#include <gtest/gtest.h>
#include <mdbtools.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ImportRun.h"
#include "LibmdbReading.h"
#include "engine/Engine.h"
#include "import/ImportCommand.h"
#include "support/TempDatabase.h"
#include "support/TestDatabase.h"

namespace {

using import_testing::ComparableRows;
using import_testing::Import;
using import_testing::LibmdbTable;
using import_testing::Outcome;
using import_testing::ReadWithLibmdb;
using import_testing::TestFile;
using testing_support::Engine;
using testing_support::TestDatabase;

// The row counts of the note that comes with the files.
const std::map<std::string, int> kNwindRows = {
    {"Order Details", 2155}, {"Orders", 830},   {"Products", 77},
    {"Shippers", 3},         {"Categories", 8}, {"Customers", 91},
    {"Employees", 9},        {"Suppliers", 29}, {"Umsätze", 830}};

class ImportTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override { RECORDCOPY_CREATE_DATABASE(db_, GetParam()); }

  std::unique_ptr<engine::Connection> Connect() {
    return engine::Connect(engine::ConnectionString::Parse(db_->ConnectionString()));
  }

  // Every row of `table` in the target, canonical, sorted.
  std::vector<std::string> TargetRows(const LibmdbTable& source, const std::string& table) {
    auto connection = Connect();
    std::string columns;
    for (const std::string& column : source.columns) {
      if (!columns.empty()) columns += ", ";
      columns += connection->QuoteIdentifier(column);
    }
    auto statement =
        connection->Prepare("SELECT " + columns + " FROM " + connection->QuoteIdentifier(table));
    std::vector<std::vector<engine::Value>> rows;
    while (statement->Step()) {
      std::vector<engine::Value> values;
      for (std::size_t i = 0; i < source.columns.size(); ++i) {
        values.push_back(statement->ColumnValue(static_cast<int>(i)));
      }
      rows.push_back(std::move(values));
    }
    return import_testing::ComparableRows(rows, source);
  }

  // DateTest's rows in the target, in the order of their IDCol, with the dates as text.
  std::vector<std::vector<engine::Value>> DateTestRows() {
    auto connection = Connect();
    auto statement = connection->Prepare(
        "SELECT IDCol, DateTimeCol, DateCol, TimeCol, LongTextCol, ShortTextCol FROM DateTest "
        "ORDER BY IDCol");
    std::vector<std::vector<engine::Value>> rows;
    while (statement->Step()) {
      std::vector<engine::Value> row;
      for (int i = 0; i < 6; ++i) row.push_back(statement->ColumnValue(i));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  std::string One(const std::string& sql) {
    const std::vector<std::string> rows = db_->Rows(sql);
    return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
  }

  std::unique_ptr<TestDatabase> db_;
};

std::string Name(const ::testing::TestParamInfo<Engine>& info) {
  return testing_support::EngineParamName(info.param);
}

TEST_P(ImportTest, EveryTableOfBothFilesArrivesWithEveryValue) {
  const Outcome nwind = Import({TestFile("nwind.mdb").string(), db_->DataSource()});
  ASSERT_EQ(nwind.code, 0) << nwind.out << nwind.err;
  const Outcome dates = Import({TestFile("DateTestDatabase.mdb").string(), db_->DataSource()});
  ASSERT_EQ(dates.code, 0) << dates.out << dates.err;
  EXPECT_NE(nwind.out.find("9 of 9 tables copied, 4032 rows"), std::string::npos) << nwind.out;
  EXPECT_NE(nwind.out.find("Umsätze: 830 rows, "), std::string::npos) << nwind.out;

  for (const auto& [table, count] : kNwindRows) {
    SCOPED_TRACE(table);
    const LibmdbTable source = ReadWithLibmdb(TestFile("nwind.mdb"), table);
    ASSERT_EQ(static_cast<int>(source.rows.size()), count);
    EXPECT_EQ(TargetRows(source, table), ComparableRows(source));
  }
  EXPECT_EQ(DateTestRows(), import_testing::DateTestRows());
}

TEST_P(ImportTest, KnownValuesNamesAndSums) {
  const Outcome run = Import({TestFile("nwind.mdb").string(), db_->DataSource()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  // Northwind's orders are numbered 10248 to 11077, its products 1 to 77.
  EXPECT_EQ(One("SELECT SUM(\"OrderID\") FROM \"Orders\""), "8849875");
  EXPECT_EQ(One("SELECT SUM(\"ProductID\") FROM \"Products\""), "3003");
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Order Details\" WHERE \"OrderID\" = 10248"), "3");
  EXPECT_EQ(One("SELECT \"CompanyName\" FROM \"Shippers\" WHERE \"ShipperID\" = 1"),
            "Speedy Express");
  EXPECT_EQ(One("SELECT \"Address\" FROM \"Customers\" WHERE \"CustomerID\" = 'ANATR'"),
            "Avda. de la Constitución 2222");
  // Null stays null and is not an empty string: 60 customers have no region.
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Customers\" WHERE \"Region\" IS NULL"), "60");
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Customers\" WHERE \"Region\" = ''"), "0");
  EXPECT_TRUE(db_->TableExists("Umsätze"));
  EXPECT_TRUE(db_->TableExists("Order Details"));

  // Sums of keys and of currency, against libmdb's own reading.
  const LibmdbTable details = ReadWithLibmdb(TestFile("nwind.mdb"), "Order Details");
  const auto price = std::find(details.columns.begin(), details.columns.end(), "UnitPrice") -
                     details.columns.begin();
  long long cents = 0;
  for (const auto& row : details.rows) cents += std::llround(std::stod(row[price]) * 10000);
  auto connection = Connect();
  auto sum = connection->Prepare("SELECT \"UnitPrice\" FROM \"Order Details\"");
  long long imported = 0;
  while (sum->Step()) {
    const engine::Value value = sum->ColumnValue(0);
    // Exact: the decimal text, or a number that holds it.
    imported += value.type() == engine::Value::Type::Text
                    ? std::llround(std::stod(value.AsText()) * 10000)
                    : std::llround(sum->ColumnFloat(0) * 10000);
  }
  EXPECT_EQ(imported, cents);
}

TEST_P(ImportTest, DatesKeepTheirTimes) {
  const Outcome run = Import({TestFile("DateTestDatabase.mdb").string(), db_->DataSource()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(DateTestRows(), import_testing::DateTestRows());
}

TEST_P(ImportTest, TypesAreEnforcedAfterTheImport) {
  const Outcome run = Import(
      {TestFile("nwind.mdb").string(), db_->DataSource(), "Customers", "Products", "Shippers"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  auto connection = Connect();
  // CustomerID is Text(5); ReorderLevel Integer (16 bits).
  auto insert =
      connection->Prepare("INSERT INTO Customers (CustomerID, CompanyName) VALUES (?, ?)");
  insert->Bind(0, engine::Value("ABCDE"));
  insert->Bind(1, engine::Value("Five fits"));
  EXPECT_NO_THROW(insert->Step());
  insert->Reset();
  insert->Bind(0, engine::Value("ABCDEF"));
  EXPECT_THROW(insert->Step(), engine::EngineError);
  auto update = connection->Prepare("UPDATE Products SET ReorderLevel = ? WHERE ProductID = 1");
  update->Bind(0, engine::Value(std::int64_t{32768}));
  EXPECT_THROW(update->Step(), engine::EngineError);
  update->Reset();
  update->Bind(0, engine::Value(std::int64_t{32767}));
  EXPECT_NO_THROW(update->Step());

  // The AutoNumber goes on after the largest imported number.
  connection->Execute("INSERT INTO Shippers (CompanyName) VALUES ('Fourth')");
  EXPECT_EQ(One("SELECT \"ShipperID\" FROM \"Shippers\" WHERE \"CompanyName\" = 'Fourth'"), "4");
}

TEST_P(ImportTest, ATableThereAlreadyIsRefusedUnlessReplaced) {
  db_->Exec("CREATE TABLE \"Shippers\" (\"Mine\" integer)");
  db_->Exec("INSERT INTO \"Shippers\" VALUES (7)");
  const Outcome refused =
      Import({TestFile("nwind.mdb").string(), db_->DataSource(), "Shippers", "Suppliers"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("\"Shippers\" exists in the target already"), std::string::npos)
      << refused.err;
  EXPECT_EQ(One("SELECT \"Mine\" FROM \"Shippers\""), "7");
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Suppliers\""), "29");  // the others go on
  EXPECT_NE(refused.out.find("1 of 2 tables copied"), std::string::npos) << refused.out;

  const Outcome replaced =
      Import({"--replace", TestFile("nwind.mdb").string(), db_->DataSource(), "Shippers"});
  EXPECT_EQ(replaced.code, 0) << replaced.err;
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Shippers\""), "3");
}

TEST_P(ImportTest, KeysAndUniqueIndexesComeAlong) {
  const Outcome run = Import({TestFile("nwind.mdb").string(), db_->DataSource(), "Order Details",
                              "Customers", "Shippers"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  auto connection = Connect();
  // Order Details is keyed by the order and the product together.
  EXPECT_THROW(connection->Execute("INSERT INTO \"Order Details\" (OrderID, ProductID, UnitPrice, "
                                   "Quantity, Discount) VALUES (10248, 11, 1, 1, 0)"),
               engine::EngineError);
  EXPECT_THROW(connection->Execute(
                   "INSERT INTO Customers (CustomerID, CompanyName) VALUES ('ALFKI', 'Again')"),
               engine::EngineError);
  bool key = false;
  for (const engine::TableColumn& column : connection->DescribeTable("Customers")) {
    if (column.name == "CustomerID") key = column.primary_key;
  }
  EXPECT_TRUE(key);
}

// Orders' definition made to record one row more than the table holds: the reading fails after
// its last row, when every row has been written, and the table's transaction takes them back.
TEST_P(ImportTest, ATableThatFailsAtItsEndLeavesNothing) {
  testing_support::TempFolder folder;
  const auto damaged = folder / "nwind.mdb";
  std::filesystem::copy_file(TestFile("nwind.mdb"), damaged);
  import_testing::RecordOneRowMore(damaged, "Orders");
  const Outcome run = Import({damaged.string(), db_->DataSource(), "Shippers", "Orders"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("830 of the 831 rows"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Orders: not copied"), std::string::npos) << run.out;
  EXPECT_FALSE(db_->TableExists("Orders"));
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Shippers\""), "3");
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportTest, ::testing::ValuesIn(testing_support::AllEngines()),
                         Name);

}  // namespace
