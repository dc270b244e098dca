// Both Access files imported into each engine: every table with its rows, every value as
// libmdb's own row reading shows it, the names as Access stores them, the types enforced after
// the import, and what the command does with a table that is there already.
#include <gtest/gtest.h>
#include <mdbtools.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ImportRun.h"
#include "LibmdbReading.h"
#include "engine/Engine.h"
#include "engine/postgresql/PostgresAddress.h"
#include "import/ImportCommand.h"
#include "support/PostgresDatabase.h"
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
  // Creates the target database for this instance's engine and holds it in db_ for the test's
  // queries and imports.
  void SetUp() override { RECORDCOPY_CREATE_DATABASE(db_, GetParam()); }

  // Each call parses db_'s connection string and opens its own engine connection, which lives as
  // long as the returned pointer.
  std::unique_ptr<engine::Connection> Connect() {
    return engine::Connect(engine::ConnectionString::Parse(db_->ConnectionString()));
  }

  // Every row of `table` in the target, canonical, sorted.
  std::vector<std::string> TargetRows(const LibmdbTable& source, const std::string& table) {
    auto connection = Connect();
    // The columns are selected in libmdb's order, so value i of a row lines up with
    // source.types[i] when ComparableRows writes it as text.
    std::string columns;
    for (const std::string& column : source.columns) {
      if (!columns.empty()) columns += ", ";
      columns += connection->QuoteIdentifier(column);
    }
    // The table name is quoted by the connection as well, since names such as "Order Details" and
    // "Umsätze" hold a space or a non-ASCII letter.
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
    // Each value is written as text for the libmdb type of its column, and the rows are sorted, so
    // the order in which the target returns rows does not matter.
    return import_testing::ComparableRows(rows, source);
  }

  // DateTest's rows in the target, in the order of their IDCol, with the dates as text.
  std::vector<std::vector<engine::Value>> DateTestRows() {
    auto connection = Connect();
    // ORDER BY IDCol gives the rows the fixed order of import_testing::DateTestRows, which is
    // compared element by element.
    auto statement = connection->Prepare(
        "SELECT IDCol, DateTimeCol, DateCol, TimeCol, LongTextCol, ShortTextCol FROM DateTest "
        "ORDER BY IDCol");
    std::vector<std::vector<engine::Value>> rows;
    while (statement->Step()) {
      std::vector<engine::Value> row;
      // The six reads match the six columns of the SELECT and the six values of each expected row.
      for (int i = 0; i < 6; ++i) row.push_back(statement->ColumnValue(i));
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Returns the one row's text. With any other count it returns e.g. "(0 rows)" or "(2 rows)", so
  // a wrong row count shows in the failure message instead of reading past the vector.
  std::string One(const std::string& sql) {
    const std::vector<std::string> rows = db_->Rows(sql);
    return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
  }

  std::unique_ptr<TestDatabase> db_;
};

// Names each instantiation after its engine, as EngineParamName writes it.
std::string Name(const ::testing::TestParamInfo<Engine>& info) {
  return testing_support::EngineParamName(info.param);
}

// Both files go into the same target, one after the other, and each must exit with 0 before the
// values are compared.
TEST_P(ImportTest, EveryTableOfBothFilesArrivesWithEveryValue) {
  const Outcome nwind = Import({TestFile("nwind.mdb").string(), db_->DataSource()});
  ASSERT_EQ(nwind.code, 0) << nwind.out << nwind.err;
  const Outcome dates = Import({TestFile("DateTestDatabase.mdb").string(), db_->DataSource()});
  ASSERT_EQ(dates.code, 0) << dates.out << dates.err;
  // 4032 is the sum of kNwindRows: 2155 + 830 + 77 + 3 + 8 + 91 + 9 + 29 + 830.
  EXPECT_NE(nwind.out.find("9 of 9 tables copied, 4032 rows"), std::string::npos) << nwind.out;
  EXPECT_NE(nwind.out.find("Umsätze: 830 rows, "), std::string::npos) << nwind.out;

  // Each table is read again through libmdb. Its row count is checked against the note first, so a
  // misread source fails before the value comparison.
  for (const auto& [table, count] : kNwindRows) {
    SCOPED_TRACE(table);
    const LibmdbTable source = ReadWithLibmdb(TestFile("nwind.mdb"), table);
    ASSERT_EQ(static_cast<int>(source.rows.size()), count);
    // Both sides go through the same canonical text and sorting, so this compares every value of
    // every row regardless of order.
    EXPECT_EQ(TargetRows(source, table), ComparableRows(source));
  }
  EXPECT_EQ(DateTestRows(), import_testing::DateTestRows());
}

TEST_P(ImportTest, KnownValuesNamesAndSums) {
  const Outcome run = Import({TestFile("nwind.mdb").string(), db_->DataSource()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  // Northwind's orders are numbered 10248 to 11077, its products 1 to 77.
  EXPECT_EQ(One("SELECT SUM(\"OrderID\") FROM \"Orders\""), "8849875");
  // 830 orders from 10248 to 11077 sum to 830 × (10248 + 11077) / 2 = 8849875; products 1 to 77
  // sum to 77 × 78 / 2 = 3003.
  EXPECT_EQ(One("SELECT SUM(\"ProductID\") FROM \"Products\""), "3003");
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Order Details\" WHERE \"OrderID\" = 10248"), "3");
  EXPECT_EQ(One("SELECT \"CompanyName\" FROM \"Shippers\" WHERE \"ShipperID\" = 1"),
            "Speedy Express");
  EXPECT_EQ(One("SELECT \"Address\" FROM \"Customers\" WHERE \"CustomerID\" = 'ANATR'"),
            "Avda. de la Constitución 2222");
  // Null stays null and is not an empty string: 60 customers have no region.
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Customers\" WHERE \"Region\" IS NULL"), "60");
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Customers\" WHERE \"Region\" = ''"), "0");
  // The names are looked up as Access stores them, with the umlaut and the space.
  EXPECT_TRUE(db_->TableExists("Umsätze"));
  EXPECT_TRUE(db_->TableExists("Order Details"));

  // Sums of keys and of currency, against libmdb's own reading.
  const LibmdbTable details = ReadWithLibmdb(TestFile("nwind.mdb"), "Order Details");
  // The difference of the iterators is the position of UnitPrice among libmdb's columns, which is
  // also its index in each row.
  const auto price = std::find(details.columns.begin(), details.columns.end(), "UnitPrice") -
                     details.columns.begin();
  long long cents = 0;
  // Currency is summed in whole ten-thousandths, rounded value by value, so floating error from
  // stod cannot build up: "14.0000" adds 140000.
  for (const auto& row : details.rows) cents += std::llround(std::stod(row[price]) * 10000);
  auto connection = Connect();
  auto sum = connection->Prepare("SELECT \"UnitPrice\" FROM \"Order Details\"");
  long long imported = 0;
  // A target value is text or a number depending on the engine. Either way it is rounded to
  // ten-thousandths like the source, so the two integer sums must match exactly.
  while (sum->Step()) {
    const engine::Value value = sum->ColumnValue(0);
    // Exact: the decimal text, or a number that holds it.
    imported += value.type() == engine::Value::Type::Text
                    ? std::llround(std::stod(value.AsText()) * 10000)
                    : std::llround(sum->ColumnFloat(0) * 10000);
  }
  EXPECT_EQ(imported, cents);
}

// The date file alone, so its rows are checked without nwind.mdb's tables in the same target.
TEST_P(ImportTest, DatesKeepTheirTimes) {
  const Outcome run = Import({TestFile("DateTestDatabase.mdb").string(), db_->DataSource()});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(DateTestRows(), import_testing::DateTestRows());
}

TEST_P(ImportTest, TypesAreEnforcedAfterTheImport) {
  // Only the three named tables are imported.
  const Outcome run = Import(
      {TestFile("nwind.mdb").string(), db_->DataSource(), "Customers", "Products", "Shippers"});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  auto connection = Connect();
  // CustomerID is Text(5); ReorderLevel Integer (16 bits).
  auto insert =
      connection->Prepare("INSERT INTO Customers (CustomerID, CompanyName) VALUES (?, ?)");
  // Five characters fill Text(5) exactly; the six-character key below is one too many and must
  // raise EngineError.
  insert->Bind(0, engine::Value("ABCDE"));
  insert->Bind(1, engine::Value("Five fits"));
  EXPECT_NO_THROW(insert->Step());
  insert->Reset();
  insert->Bind(0, engine::Value("ABCDEF"));
  EXPECT_THROW(insert->Step(), engine::EngineError);
  auto update = connection->Prepare("UPDATE Products SET ReorderLevel = ? WHERE ProductID = 1");
  // 32768 is one past the largest 16-bit value, 32767, which is accepted after the Reset.
  update->Bind(0, engine::Value(std::int64_t{32768}));
  EXPECT_THROW(update->Step(), engine::EngineError);
  update->Reset();
  update->Bind(0, engine::Value(std::int64_t{32767}));
  EXPECT_NO_THROW(update->Step());

  // The AutoNumber goes on after the largest imported number.
  connection->Execute("INSERT INTO Shippers (CompanyName) VALUES ('Fourth')");
  // The file holds three shippers, so the next AutoNumber is 4.
  EXPECT_EQ(One("SELECT \"ShipperID\" FROM \"Shippers\" WHERE \"CompanyName\" = 'Fourth'"), "4");
}

TEST_P(ImportTest, ATableThereAlreadyIsRefusedUnlessReplaced) {
  // A Shippers table of a different shape, holding one row, 7, is already in the target before the
  // import.
  db_->Exec("CREATE TABLE \"Shippers\" (\"Mine\" integer)");
  db_->Exec("INSERT INTO \"Shippers\" VALUES (7)");
  const Outcome refused =
      Import({TestFile("nwind.mdb").string(), db_->DataSource(), "Shippers", "Suppliers"});
  // Exit code 1 tells that a table was refused. The check that follows shows the existing table
  // kept its single value.
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("\"Shippers\" exists in the target already"), std::string::npos)
      << refused.err;
  EXPECT_EQ(One("SELECT \"Mine\" FROM \"Shippers\""), "7");
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Suppliers\""), "29");  // the others go on
  // Suppliers is copied and Shippers is not, hence "1 of 2".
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
  // A second 'ALFKI' must be refused by the key on CustomerID. The loop below checks that the
  // column is marked primary_key in the table's description.
  EXPECT_THROW(connection->Execute(
                   "INSERT INTO Customers (CustomerID, CompanyName) VALUES ('ALFKI', 'Again')"),
               engine::EngineError);
  bool key = false;
  // key stays false if no column is named CustomerID, so a renamed column also fails the test.
  for (const engine::TableColumn& column : connection->DescribeTable("Customers")) {
    if (column.name == "CustomerID") key = column.primary_key;
  }
  EXPECT_TRUE(key);
}

// Orders' definition made to record one row more than the table holds: the reading fails after
// its last row, when every row has been written, and the table's transaction takes them back.
TEST_P(ImportTest, ATableThatFailsAtItsEndLeavesNothing) {
  // The damage is done to a copy in a temporary folder, so the test file itself stays as it is.
  testing_support::TempFolder folder;
  const auto damaged = folder / "nwind.mdb";
  std::filesystem::copy_file(TestFile("nwind.mdb"), damaged);
  // Orders' recorded count goes from 830 to 831, while its pages still hold 830 rows.
  import_testing::RecordOneRowMore(damaged, "Orders");
  // Shippers is copied before Orders fails. Its three rows remaining shows that one table's
  // failure does not undo another table's transaction.
  const Outcome run = Import({damaged.string(), db_->DataSource(), "Shippers", "Orders"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("830 of the 831 rows"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Orders: not copied"), std::string::npos) << run.out;
  EXPECT_FALSE(db_->TableExists("Orders"));
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Shippers\""), "3");
}

// The Access 2007-and-later, Decimal, calculated-column, index and code-page files: every table
// arrives; the exit status says whether something was left out, and a warning line what.
TEST_P(ImportTest, EveryFileArrivesAndSaysWhatItLeftOut) {
  // code is the expected exit status: 0 when everything arrived, 3 when something was left out.
  // summary is a part of stdout; warnings are the exact lines stderr must hold.
  struct Case {
    const char* file;
    int code;
    const char* summary;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"testPromotionV2010.accdb", 0, "1 of 1 tables copied, 0 rows", {}},
      {"fixedNumericTestV2000.mdb", 0, "1 of 1 tables copied, 1 rows", {}},
      {"testIndexCodesV1997.mdb", 0, "29 of 29 tables copied, 1536 rows", {}},
      {"calcFieldTestV2010.accdb",
       3,
       "1 of 1 tables copied, 4 rows, ",
       {"Table \"Table1\": the calculated column \"BigNumTest\" has 2 results with more digits "
        "than a Decimal holds, rounded to 17 places after the point."}},
      {"testIndexPropertiesV2000.mdb",
       3,
       "6 of 6 tables copied, 42 rows, ",
       {"Table \"TableIgnoreNulls2\": its keys could not be read (libmdb cannot read its index "
        "definitions); they were not created.",
        "Table \"TableUnique1_temp\": its keys could not be read (libmdb cannot read its index "
        "definitions); they were not created.",
        "Table \"TableUnique2_temp\": its keys could not be read (libmdb cannot read its index "
        "definitions); they were not created."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // --replace lets every file go into the same target even where a table of the same name came
    // from an earlier case.
    const Outcome run = Import({"--replace", TestFile(c.file).string(), db_->DataSource()});
    EXPECT_EQ(run.code, c.code) << run.out << run.err;
    EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("not copied"), std::string::npos) << run.out;
    std::string warnings;
    // Each warning is prefixed with "recordcopy-import: warning: " and ends in a newline. stderr
    // must equal the whole text, so no warnings means an empty stderr.
    for (const std::string& line : c.warnings)
      warnings += "recordcopy-import: warning: " + line + "\n";
    EXPECT_EQ(run.err, warnings);
    // The phrase "with something left out" must appear exactly when the exit status is 3.
    EXPECT_EQ(run.out.find("with something left out") != std::string::npos, c.code == 3) << run.out;
  }
}

// Decimal values as mdb-export writes them, digit for digit, and calculated columns as the
// results Access stored.
TEST_P(ImportTest, DecimalsAndCalculatedResultsDigitForDigit) {
  const Outcome fixed = Import({TestFile("fixedNumericTestV2000.mdb").string(), db_->DataSource()});
  ASSERT_EQ(fixed.code, 0) << fixed.err;
  // Rows joins a row's fields with '|'.
  EXPECT_EQ(db_->Rows("SELECT \"col1\", \"col2\", \"col3\", \"col4\", \"col5\", \"col6\", "
                      "\"col7\" FROM \"test\""),
            std::vector<std::string>{"some data|1|0|0|4|-1|1"});
  auto connection = Connect();
  // Numeric (18, 0): 18 digits and no more, none after the point.
  EXPECT_NO_THROW(connection->Execute("INSERT INTO test (col2) VALUES ('999999999999999999')"));
  EXPECT_THROW(connection->Execute("INSERT INTO test (col2) VALUES ('1000000000000000000')"),
               engine::EngineError);
  EXPECT_THROW(connection->Execute("INSERT INTO test (col2) VALUES ('1.5')"), engine::EngineError);

  const Outcome calculated =
      Import({TestFile("calcFieldTestV2010.accdb").string(), db_->DataSource()});
  // Status 3 because of the rounded calculated results that the warning in the previous test
  // names.
  ASSERT_EQ(calculated.code, 3) << calculated.err;
  // MariaDB's decimals read without the zeros their scale adds (its DECIMAL(65,30) has 30), and
  // a single as its text protocol writes it, with six digits.
  const auto decimals = [&](std::vector<std::string> rows) {
    if (GetParam() != testing_support::Engine::MariaDb) return rows;
    for (std::string& row : rows) {
      std::vector<std::string> fields;
      // Splits on '|'. When no bar is left, substr with npos takes the rest of the row as the last
      // field and the loop ends.
      for (std::size_t begin = 0;;) {
        const std::size_t bar = row.find('|', begin);
        fields.push_back(row.substr(begin, bar - begin));
        if (bar == std::string::npos) break;
        begin = bar + 1;
      }
      for (std::size_t i : {0, 1, 4, 5}) {
        std::string& field = fields[i];
        if (field.find('.') == std::string::npos) continue;
        while (field.back() == '0') field.pop_back();
        if (field.back() == '.') field.pop_back();
      }
      char single[32];
      std::snprintf(single, sizeof single, "%.6g", std::strtod(fields[7].c_str(), nullptr));
      fields[7] = single;
      // %.6g writes 0 as "0", so ".0" is added to give "0.0". "1.27413e-10" keeps its exponent as
      // it is.
      if (fields[7].find_first_of(".e") == std::string::npos) fields[7] += ".0";
      row.clear();
      for (const std::string& field : fields) row += (row.empty() ? "" : "|") + field;
    }
    return rows;
  };
  EXPECT_EQ(
      db_->Rows("SELECT \"Popularity\", \"DecimalTest\", \"LastFirst\", \"LastFirstLen\", "
                "\"MonthlySalary\", \"WeeklySalary\", \"AllNames\", \"FloatTest\", "
                "CASE WHEN \"IsRich\" THEN 'yes' ELSE 'no' END FROM \"Table1\" ORDER BY \"ID\""),
      decimals((std::vector<std::string>{
          "50.325000|50.325000|Wayne, Bruce|12|83333.3333|19230.7692307692000000|Wayne, "
          "Bruce=Wayne, Bruce|2583.2092|yes",
          "-36.222200|-36.222200|Simpson, Bart|13|-0.0833|-0.0192307692307692|Simpson, "
          "Bart=Simpson, Bart|0.0035889593|no",
          "0.012300|0.012300|Doe, John|9|0.0000|0.0000000000000000|Doe, John=Doe, John|0.0|no",
          "102030405060.654321|102030405060.654321|User, Test|10|8.3333|1.9230769230769200|User, "
          "Test=User, Test|1.27413e-10|no"})));
}

// Keys and NOT NULL as mdb-schema shows them.
TEST_P(ImportTest, KeysAndRequiredColumnsAsTheFileHasThem) {
  ASSERT_EQ(
      Import({TestFile("nwind.mdb").string(), db_->DataSource(), "Products", "Shippers"}).code, 0);
  // Status 3 because the keys of three tables of that file could not be read.
  ASSERT_EQ(Import({TestFile("testIndexPropertiesV2000.mdb").string(), db_->DataSource()}).code, 3);
  auto connection = Connect();
  // Cases run in order on one connection, so each repeated insert meets the row the one before it
  // added. A unique key refuses it; a table without one takes it.
  struct Refused {
    const char* sql;
    bool refused;
  };
  const std::vector<Refused> cases = {
      // Required: ProductName, CompanyName.
      {"INSERT INTO Products (ProductName) VALUES (NULL)", true},
      {"INSERT INTO Products (ProductName, QuantityPerUnit) VALUES ('Tea', NULL)", false},
      {"INSERT INTO Shippers (CompanyName) VALUES (NULL)", true},
      // The keys libmdb reads: "row" of TableIgnoreNulls1 and TableIgnoreNulls2_temp.
      {"INSERT INTO TableIgnoreNulls1 (row) VALUES ('again')", false},
      {"INSERT INTO TableIgnoreNulls1 (row) VALUES ('again')", true},
      {"INSERT INTO TableIgnoreNulls2_temp (row) VALUES ('again')", false},
      {"INSERT INTO TableIgnoreNulls2_temp (row) VALUES ('again')", true},
      // Those it cannot read were not created.
      {"INSERT INTO TableUnique1_temp (row) VALUES ('again')", false},
      {"INSERT INTO TableUnique1_temp (row) VALUES ('again')", false},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.sql);
    bool refused = false;
    // Only EngineError counts as a refusal; any other exception ends the test.
    try {
      connection->Execute(c.sql);
    } catch (const engine::EngineError&) {
      refused = true;
    }
    EXPECT_EQ(refused, c.refused);
  }
}

// A null that the file holds in a Required column: the column arrives nullable with the null,
// and a warning counts it.
TEST_P(ImportTest, ANullInARequiredColumnArrivesWithAWarning) {
  testing_support::TempFolder folder;
  const auto damaged = folder / "nwind.mdb";
  std::filesystem::copy_file(TestFile("nwind.mdb"), damaged);
  // Clears the null-mask bit of ProductName in the first row of Products, in the copy only.
  import_testing::MakeFirstRowNull(damaged, "Products", "ProductName");
  const Outcome run = Import({damaged.string(), db_->DataSource(), "Products", "Shippers"});
  EXPECT_EQ(run.code, 3) << run.out << run.err;
  EXPECT_EQ(run.err,
            "recordcopy-import: warning: Table \"Products\": column \"ProductName\" is Required, "
            "but 1 row holds NULL in it; it was created without NOT NULL.\n");
  // All 77 products still arrive, one of them with a null name.
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Products\""), "77");
  EXPECT_EQ(One("SELECT COUNT(*) FROM \"Products\" WHERE \"ProductName\" IS NULL"), "1");
  // Shippers' CompanyName keeps its NOT NULL, since the null was only in Products.
  EXPECT_THROW(Connect()->Execute("INSERT INTO Shippers (CompanyName) VALUES (NULL)"),
               engine::EngineError);
}

// Singles as Access shows them: 0.05, not the widened 0.0500000007450581.
TEST_P(ImportTest, SinglesReadAsAccessShowsThem) {
  ASSERT_EQ(Import({TestFile("nwind.mdb").string(), db_->DataSource(), "Order Details"}).code, 0);
  // Each distinct discount must read back in its shortest decimal form.
  EXPECT_EQ(db_->Rows("SELECT DISTINCT \"Discount\" FROM \"Order Details\" ORDER BY 1"),
            (std::vector<std::string>{"0.0", "0.01", "0.02", "0.03", "0.04", "0.05", "0.06", "0.1",
                                      "0.15", "0.2", "0.25"}));
  // Read through the engine, as the program reads it.
  auto connection = Connect();
  auto statement = connection->Prepare("SELECT Discount FROM [Order Details]");
  int five_percent = 0;
  while (statement->Step()) five_percent += statement->ColumnValue(0) == engine::Value(0.05);
  EXPECT_EQ(five_percent, 185);
}

// A server target as the window takes one, and a server's schemas as CREATE and DROP see them.
class ServerTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // Create returns null and fills why when no server is at hand, and the test is then skipped.
    db_ = testing_support::PostgresDatabase::Create(&why);
    if (db_ == nullptr) GTEST_SKIP() << why;
  }
  // As ImportTest::One: the one row's text, or the row count in brackets.
  std::string One(const std::string& sql) {
    const std::vector<std::string> rows = db_->Rows(sql);
    return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
  }
  std::unique_ptr<testing_support::PostgresDatabase> db_;
};

TEST_F(ServerTargetTest, EverySpellingTheWindowTakesForAServerIsOne) {
  const std::string uri = db_->DataSource();
  // The same address as libpq's key=value settings.
  const engine::postgresql::AddressReading reading = engine::postgresql::ReadAddress(uri);
  ASSERT_EQ(reading.verdict, engine::postgresql::AddressReading::Verdict::Usable) << reading.why;
  std::string settings;
  for (std::size_t i = 0; i < reading.keys.size(); ++i) {
    std::string value;
    for (const char c : reading.values[i]) {
      if (c == '\'' || c == '\\') value += '\\';
      value += c;
    }
    settings += (i == 0 ? "" : " ") + reading.keys[i] + "='" + value + "'";
  }
  std::string capitals = uri;
  for (std::size_t i = 0; i < capitals.find(':'); ++i)
    capitals[i] = static_cast<char>(std::toupper(capitals[i]));
  // Three spellings of the same server: an upper-case scheme, the address with spaces around it,
  // and libpq key=value settings.
  for (const std::string& target : {capitals, "  " + uri + " ", settings}) {
    SCOPED_TRACE(target);
    const Outcome run = Import({"--replace", TestFile("nwind.mdb").string(), target, "Shippers"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(One("SELECT COUNT(*) FROM \"Shippers\""), "3");
    // A target taken for a file path would leave a file of that name behind.
    EXPECT_FALSE(std::filesystem::exists(target)) << "a file was made";
  }
}

TEST_F(ServerTargetTest, OnlyATableOfTheSchemaNewTablesGoToCountsAndIsReplaced) {
  // Shippers is made in schema later, and the database's search_path is set to public, then later.
  // A new Shippers then goes to public, while a lookup through the path alone would find later's.
  db_->Exec(
      "CREATE SCHEMA later; CREATE TABLE later.\"Shippers\" (\"Mine\" integer); "
      "INSERT INTO later.\"Shippers\" VALUES (7); "
      "ALTER DATABASE \"" +
      db_->name() + "\" SET search_path = public, later");
  const std::vector<std::string> shippers = {TestFile("nwind.mdb").string(), db_->DataSource(),
                                             "Shippers"};
  // Only in a later schema: not counted, left alone, and said to be hidden.
  const Outcome first = Import(shippers);
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_NE(first.err.find("note: Table \"Shippers\" of schema \"later\""), std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find("hides it"), std::string::npos) << first.err;
  EXPECT_EQ(One("SELECT COUNT(*) FROM public.\"Shippers\""), "3");
  EXPECT_EQ(One("SELECT \"Mine\" FROM later.\"Shippers\""), "7");

  // Now one is where the new one would go: refused, then replaced; the later one stays.
  const Outcome again = Import(shippers);
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("exists in the target already"), std::string::npos) << again.err;
  std::vector<std::string> replace = shippers;
  replace.insert(replace.begin(), "--replace");
  const Outcome replaced = Import(replace);
  EXPECT_EQ(replaced.code, 0) << replaced.err;
  EXPECT_EQ(One("SELECT COUNT(*) FROM public.\"Shippers\""), "3");
  EXPECT_EQ(One("SELECT \"Mine\" FROM later.\"Shippers\""), "7");
}

// One instance of every ImportTest per engine, named by Name.
INSTANTIATE_TEST_SUITE_P(Engines, ImportTest, ::testing::ValuesIn(testing_support::AllEngines()),
                         Name);

}  // namespace
