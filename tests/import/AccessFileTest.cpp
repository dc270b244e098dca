// Reading both Access files: the user tables, their columns and keys, and every value, against
// libmdb's own row reading.
#include <gtest/gtest.h>
#include <mdbtools.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "LibmdbReading.h"
#include "import/AccessFile.h"
#include "support/TempDatabase.h"

namespace {

using import::AccessFile;
using import::AccessTable;
using import::AccessType;
using import_testing::ComparableRows;
using import_testing::ReadWithLibmdb;
using import_testing::TestFile;

// Collects every row of the table; returning true from the callback asks for the next one.
std::vector<std::vector<engine::Value>> AllRows(AccessFile& file, const AccessTable& table) {
  std::vector<std::vector<engine::Value>> rows;
  file.ReadRows(table, [&](const import::AccessRow& row) {
    rows.push_back(row);
    return true;
  });
  return rows;
}

// DateTestDatabase.mdb is left to the known rows below: libmdb's own text for a date before
// 1900 or after about 2700 is "1900-01-00 00:00:00".
TEST(AccessFile, EveryValueOfEveryTableAsLibmdbReadsIt) {
  for (const char* name : {"nwind.mdb"}) {
    SCOPED_TRACE(name);
    AccessFile file(TestFile(name));
    for (const std::string& table_name : file.TableNames()) {
      SCOPED_TRACE(table_name);
      const AccessTable table = file.ReadTable(table_name);
      // libmdb reads the same table directly, giving the values to compare against.
      const auto source = ReadWithLibmdb(TestFile(name), table_name);
      const auto rows = AllRows(file, table);
      // recorded_rows, the count the table's definition records, must equal the rows actually
      // delivered.
      EXPECT_EQ(static_cast<std::int64_t>(rows.size()), table.recorded_rows);
      // Both sides go through ComparableRows so that they are compared in one form.
      EXPECT_EQ(ComparableRows(rows, source), ComparableRows(source));
    }
  }
}

TEST(AccessFile, TablesColumnsAndKeysOfNorthwind) {
  AccessFile file(TestFile("nwind.mdb"));
  EXPECT_EQ(file.FormatName(), "Jet 3 (Access 97)");
  // Only user tables, in the file's own order, not sorted.
  EXPECT_EQ(file.TableNames(), (std::vector<std::string>{"Order Details", "Orders", "Products",
                                                         "Shippers", "Categories", "Customers",
                                                         "Employees", "Suppliers", "Umsätze"}));
  const AccessTable products = file.ReadTable("Products");
  EXPECT_EQ(products.recorded_rows, 77);
  std::map<std::string, const import::AccessColumn*> columns;
  for (const auto& column : products.columns) columns[column.name] = &column;
  ASSERT_TRUE(columns.count("ProductID") && columns.count("ProductName") &&
              columns.count("UnitPrice") && columns.count("Discontinued"));
  EXPECT_TRUE(columns["ProductID"]->auto_number);
  EXPECT_EQ(columns["ProductName"]->type, AccessType::Text);
  EXPECT_EQ(columns["ProductName"]->text_size, 40);
  EXPECT_EQ(columns["UnitPrice"]->type, AccessType::Currency);
  EXPECT_EQ(columns["Discontinued"]->type, AccessType::Boolean);

  const AccessTable details = file.ReadTable("Order Details");
  // If several indexes were marked primary, the last would be kept.
  const import::AccessIndex* key = nullptr;
  for (const auto& index : details.indexes) {
    if (index.primary_key) key = &index;
  }
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->columns.size(), 2u);
  // An index holds column numbers into the table's column list.
  EXPECT_EQ(details.columns[static_cast<std::size_t>(key->columns[0])].name, "OrderID");
  EXPECT_EQ(details.columns[static_cast<std::size_t>(key->columns[1])].name, "ProductID");
}

TEST(AccessFile, KnownRows) {
  AccessFile file(TestFile("nwind.mdb"));
  const auto shippers = AllRows(file, file.ReadTable("Shippers"));
  ASSERT_EQ(shippers.size(), 3u);
  EXPECT_EQ(shippers[0], (std::vector<engine::Value>{1, "Speedy Express", "(503) 555-9831"}));
  // Dates with their times; currency as exact text.
  const AccessTable orders = file.ReadTable("Orders");
  // Column positions found by name, staying 0 if a name is absent.
  std::size_t date = 0, freight = 0;
  for (std::size_t i = 0; i < orders.columns.size(); ++i) {
    if (orders.columns[i].name == "OrderDate") date = i;
    if (orders.columns[i].name == "Freight") freight = i;
  }
  const auto rows = AllRows(file, orders);
  ASSERT_EQ(rows.size(), 830u);
  // The order is looked up by its first column, the order number, not by its position in the file.
  const auto first = std::find_if(rows.begin(), rows.end(),
                                  [](const auto& row) { return row[0] == engine::Value(10248); });
  ASSERT_NE(first, rows.end());
  // Dates come as "YYYY-MM-DD hh:mm:ss" text and currency as text with four decimals.
  EXPECT_EQ((*first)[date], engine::Value("1994-08-04 00:00:00"));
  EXPECT_EQ((*first)[freight], engine::Value("32.3800"));
}

TEST(AccessFile, DatesOfTheJet4File) {
  AccessFile file(TestFile("DateTestDatabase.mdb"));
  EXPECT_EQ(file.FormatName(), "Jet 4 (Access 2000-2003)");
  // Only the one user table.
  ASSERT_EQ(file.TableNames(), std::vector<std::string>{"DateTest"});
  const AccessTable table = file.ReadTable("DateTest");
  ASSERT_EQ(table.columns.size(), 6u);
  EXPECT_EQ(table.columns[4].type, AccessType::Memo);
  EXPECT_EQ(table.columns[5].type, AccessType::Text);
  EXPECT_EQ(table.columns[5].text_size, 255);
  // Every row is compared with the known rows of DateTestRows.
  EXPECT_EQ(AllRows(file, table), import_testing::DateTestRows());
}

// Northwind keeps its text in Windows-1252, as the file says; read as Windows-1251 its ä and ó
// become д and у, in names and values alike.
TEST(AccessFile, ACodePageOverridesTheFilesOwn) {
  AccessFile own(TestFile("nwind.mdb"));
  EXPECT_EQ(own.CodePage(), 1252);
  // A code page given to the constructor replaces the file's own for every text read afterwards.
  AccessFile cyrillic(TestFile("nwind.mdb"), 1251);
  EXPECT_EQ(cyrillic.CodePage(), 1251);
  const std::vector<std::string> names = cyrillic.TableNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "Ums\xD0\xB4tze"), names.end());
  bool found = false;
  cyrillic.ReadRows(cyrillic.ReadTable("Customers"), [&](const import::AccessRow& row) {
    if (row[0] == engine::Value("ANATR")) {
      found = true;
      // Column 4 of the customer ANATR, read with the overriding code page.
      EXPECT_EQ(row[4], engine::Value("Avda. de la Constituci\xD1\x83n 2222"));
    }
    return true;
  });
  EXPECT_TRUE(found);
}

// The format comes from the version byte at 0x14, as libmdb reads it: an Access 2010 file holds
// 03 01 00 00 there.
TEST(AccessFile, EveryFormatLibmdbKnows) {
  // Each file paired with the format name its version byte must give.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"nwind.mdb", "Jet 3 (Access 97)"},
      {"DateTestDatabase.mdb", "Jet 4 (Access 2000-2003)"},
      {"testPromotionV2010.accdb", "ACE 14 (Access 2010)"},
      {"calcFieldTestV2010.accdb", "ACE 14 (Access 2010)"},
  };
  for (const auto& [name, format] : cases) {
    SCOPED_TRACE(name);
    AccessFile file(TestFile(name));
    EXPECT_EQ(file.FormatName(), format);
  }
  AccessFile promotion(TestFile("testPromotionV2010.accdb"));
  ASSERT_EQ(promotion.TableNames(), std::vector<std::string>{"jobDB1"});
  const AccessTable jobs = promotion.ReadTable("jobDB1");
  EXPECT_EQ(jobs.columns.size(), 10u);
  // The table is defined but holds no rows.
  EXPECT_EQ(AllRows(promotion, jobs).size(), 0u);
}

// A version byte beyond libmdb's table is refused before libmdb sees the file.
TEST(AccessFile, AnUnknownVersionIsRefused) {
  testing_support::TempFolder folder;
  const auto path = folder / "future.accdb";
  // A copy is patched so the test file stays untouched.
  std::filesystem::copy_file(TestFile("testPromotionV2010.accdb"), path);
  {
    // The inner block closes the stream, writing the byte out before AccessFile opens the file.
    std::fstream bytes(path, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(0x14);
    bytes.put('\x07');
  }
  try {
    AccessFile file(path);
    FAIL() << "no error";
  } catch (const import::AccessError& error) {
    // The message gives the path and the version number found.
    EXPECT_EQ(error.Message(),
              path.string() + ": an Access format libmdb does not know (version 7).");
  }
}

// Counts the process's open descriptors by listing /proc/self/fd, which exists on Linux; the
// listing's own descriptor is counted in every call alike.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The reader fails after libmdb opened the file: libmdb's handle and its descriptor go with it.
TEST(AccessFile, NothingStaysOpenWhenOpeningFails) {
  const int before = OpenDescriptors();
  for (int i = 0; i < 20; ++i) {
    // Code page 99999 makes opening fail after libmdb has opened the file; twenty rounds turn even
    // one leaked descriptor per failure into a visible difference.
    EXPECT_THROW(AccessFile(TestFile("nwind.mdb"), 99999), import::AccessError);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// libmdb's column holds a Decimal's precision where its name says scale, and the other way round:
// mdb-schema shows Numeric (18, 0) and Numeric (18, 6), and mdb-export the values as below.
TEST(AccessFile, DecimalsKeepTheirPrecisionAndScale) {
  AccessFile fixed(TestFile("fixedNumericTestV2000.mdb"));
  const AccessTable test = fixed.ReadTable("test");
  ASSERT_EQ(test.columns.size(), 7u);
  // Columns 1 to 6 are the Decimal columns; column 0 holds text.
  for (std::size_t i = 1; i < 7; ++i) {
    EXPECT_EQ(test.columns[i].type, AccessType::Decimal);
    EXPECT_EQ(test.columns[i].precision, 18);
    EXPECT_EQ(test.columns[i].scale, 0);
  }
  // Decimals are read as exact text.
  EXPECT_EQ(
      AllRows(fixed, test),
      (std::vector<std::vector<engine::Value>>{{"some data", "1", "0", "0", "4", "-1", "1"}}));

  AccessFile calculated(TestFile("calcFieldTestV2010.accdb"));
  const AccessTable table = calculated.ReadTable("Table1");
  std::size_t popularity = 0;
  while (table.columns[popularity].name != "Popularity") ++popularity;
  EXPECT_EQ(table.columns[popularity].precision, 18);
  EXPECT_EQ(table.columns[popularity].scale, 6);
}

// Returns the column's position; a missing name records a non-fatal failure and gives 0 so the
// test goes on.
std::size_t ColumnNumber(const AccessTable& table, const std::string& name) {
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (table.columns[i].name == name) return i;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// Calculated columns read as columns of their result's type (its ResultType, not the type the
// column's descriptor gives) holding what Access stored, worked out here from the expressions.
TEST(AccessFile, CalculatedColumnsHoldTheirStoredResults) {
  AccessFile file(TestFile("calcFieldTestV2010.accdb"));
  AccessTable table = file.ReadTable("Table1");
  struct Expected {
    const char* column;
    AccessType type;
    bool calculated;
  };
  const std::vector<Expected> columns = {
      {"ID", AccessType::LongInteger, false},
      {"LastFirst", AccessType::Text, true},
      {"LastFirstLen", AccessType::LongInteger, true},
      {"Salary", AccessType::Currency, false},
      {"MonthlySalary", AccessType::Currency, true},
      {"IsRich", AccessType::Boolean, true},
      {"AllNames", AccessType::Memo, true},
      {"WeeklySalary", AccessType::Decimal, true},
      {"SalaryTest", AccessType::Currency, true},
      {"BoolTest", AccessType::Boolean, true},
      {"Popularity", AccessType::Decimal, false},
      {"DecimalTest", AccessType::Decimal, true},
      {"FloatTest", AccessType::Single, true},
      {"BigNumTest", AccessType::Decimal, true},
  };
  // Each column's reported type and calculated flag are checked in turn.
  for (const Expected& expected : columns) {
    SCOPED_TRACE(expected.column);
    const import::AccessColumn& column = table.columns[ColumnNumber(table, expected.column)];
    EXPECT_EQ(column.type, expected.type);
    EXPECT_EQ(column.calculated, expected.calculated);
  }
  // Survey updates the columns in place, which is why the table is not const; the precision, scale
  // and rounded figures checked below are read after it.
  file.Survey(table);
  const import::AccessColumn& weekly = table.columns[ColumnNumber(table, "WeeklySalary")];
  // "19230.7692307692000000" has 5 digits before the point and 16 after: precision 5 + 16 = 21,
  // scale 16.
  EXPECT_EQ(weekly.precision, 21);
  EXPECT_EQ(weekly.scale, 16);
  EXPECT_EQ(weekly.rounded, 0);
  // [Popularity] needs 12 digits before the point and 6 after it.
  const import::AccessColumn& decimal = table.columns[ColumnNumber(table, "DecimalTest")];
  EXPECT_EQ(decimal.precision, 18);
  EXPECT_EQ(decimal.scale, 6);
  // Results of 11 digits before the point and of 28 after it: no Decimal holds both.
  const import::AccessColumn& big = table.columns[ColumnNumber(table, "BigNumTest")];
  // With 11 integer digits the 28 digits allowed leave 28 − 11 = 17 for the fraction.
  EXPECT_EQ(big.precision, 28);
  EXPECT_EQ(big.scale, 17);
  EXPECT_EQ(big.rounded, 2);

  const auto rows = AllRows(file, table);
  ASSERT_EQ(rows.size(), 4u);
  // A value by row number and column name.
  auto value = [&](std::size_t row, const char* column) {
    return rows[row][ColumnNumber(table, column)];
  };
  EXPECT_EQ(value(0, "LastFirst"), engine::Value("Wayne, Bruce"));
  EXPECT_EQ(value(0, "LastFirstLen"), engine::Value(12));
  EXPECT_EQ(value(0, "MonthlySalary"), engine::Value("83333.3333"));  // [Salary]/12
  EXPECT_EQ(value(1, "MonthlySalary"), engine::Value("-0.0833"));
  // Booleans read as 1 and 0.
  EXPECT_EQ(value(0, "IsRich"), engine::Value(1));  // [Salary]>100000
  EXPECT_EQ(value(3, "IsRich"), engine::Value(0));
  EXPECT_EQ(value(2, "BoolTest"), engine::Value(1));
  EXPECT_EQ(value(2, "AllNames"), engine::Value("Doe, John=Doe, John"));
  EXPECT_EQ(value(0, "AllNames"), engine::Value("Wayne, Bruce=Wayne, Bruce"));   // a long value
  EXPECT_EQ(value(0, "WeeklySalary"), engine::Value("19230.7692307692000000"));  // [Salary]/52
  EXPECT_EQ(value(1, "WeeklySalary"), engine::Value("-0.0192307692307692"));
  EXPECT_EQ(value(0, "SalaryTest"), engine::Value("1000000.0000"));
  EXPECT_EQ(value(3, "DecimalTest"), engine::Value("102030405060.654321"));
  EXPECT_EQ(value(0, "FloatTest"), engine::Value(2583.2092));  // [Salary]*0.13/[DecimalTest]
  EXPECT_EQ(value(0, "BigNumTest"), engine::Value("56505085819.42479129657228018"));
  EXPECT_EQ(value(1, "BigNumTest"), engine::Value("-0.07847344991806130"));  // rounded

  // The ordinary Decimal beside them: Numeric (18, 6), as mdb-export shows it.
  std::vector<engine::Value> popularity;
  for (const auto& row : rows) popularity.push_back(row[ColumnNumber(table, "Popularity")]);
  // Each value keeps six decimals, the column's scale of 6.
  EXPECT_EQ(popularity, (std::vector<engine::Value>{"50.325000", "-36.222200", "0.012300",
                                                    "102030405060.654321"}));
}

// libmdb lists the indexes of three tables without their key columns: those tables say that
// their keys could not be read; the others keep their primary key on "row".
TEST(AccessFile, KeysThatCannotBeReadAreNoticed) {
  AccessFile file(TestFile("testIndexPropertiesV2000.mdb"));
  // Every table of the file must appear here, so an added or renamed table fails the ASSERT below.
  const std::map<std::string, bool> unreadable = {
      {"TableIgnoreNulls1", false}, {"TableIgnoreNulls1_temp", false},
      {"TableIgnoreNulls2", true},  {"TableIgnoreNulls2_temp", false},
      {"TableUnique1_temp", true},  {"TableUnique2_temp", true}};
  for (const std::string& name : file.TableNames()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(unreadable.count(name));
    const AccessTable table = file.ReadTable(name);
    EXPECT_EQ(table.keys_unreadable, unreadable.at(name));
    if (!table.keys_unreadable) {
      ASSERT_EQ(table.indexes.size(), 1u);
      EXPECT_TRUE(table.indexes[0].primary_key);
      // The readable tables' single primary key is on column 0.
      EXPECT_EQ(table.indexes[0].columns, std::vector<int>{0});
    }
  }
  AccessFile nwind(TestFile("nwind.mdb"));
  for (const std::string& name : nwind.TableNames()) {
    EXPECT_FALSE(nwind.ReadTable(name).keys_unreadable) << name;
  }
}

// The Required columns as mdb-schema shows them (NOT NULL), none holding null.
TEST(AccessFile, RequiredColumns) {
  AccessFile file(TestFile("nwind.mdb"));
  const std::map<std::string, std::vector<std::string>> required = {
      {"Order Details", {"ProductID", "UnitPrice", "Quantity", "Discount"}},
      {"Products", {"ProductName"}},
      {"Shippers", {"CompanyName"}},
      {"Categories", {"CategoryName"}},
      {"Customers", {"CompanyName"}},
      {"Employees", {"LastName", "FirstName"}},
      {"Suppliers", {"CompanyName"}}};
  for (const std::string& name : file.TableNames()) {
    SCOPED_TRACE(name);
    AccessTable table = file.ReadTable(name);
    file.Survey(table);
    std::vector<std::string> found;
    for (const auto& column : table.columns) {
      if (column.required) found.push_back(column.name);
      EXPECT_EQ(column.nulls, 0) << column.name;
    }
    const auto expected = required.find(name);
    // A table absent from the list must have no required column.
    EXPECT_EQ(found, expected != required.end() ? expected->second : std::vector<std::string>{});
  }
}

TEST(AccessFile, ANullInARequiredColumnIsCounted) {
  testing_support::TempFolder folder;
  const auto path = folder / "nwind.mdb";
  std::filesystem::copy_file(TestFile("nwind.mdb"), path);
  // The helper writes a null into the first row's ProductName of the copy only.
  import_testing::MakeFirstRowNull(path, "Products", "ProductName");
  AccessFile file(path);
  AccessTable table = file.ReadTable("Products");
  file.Survey(table);
  // The one null written is counted, though the column is required.
  EXPECT_EQ(table.columns[ColumnNumber(table, "ProductName")].nulls, 1);
}

// A Single is the shortest decimal that reads back to the same float, as Access shows it.
TEST(AccessFile, SinglesAsTheirShortestDecimal) {
  AccessFile file(TestFile("testIndexCodesV1997.mdb"));
  const AccessTable table = file.ReadTable("Table5");
  std::map<std::string, engine::Value> values;
  // Rows keyed by their first column's text, such as "row13".
  for (const auto& row : AllRows(file, table)) values[row[0].AsText()] = row[1];
  EXPECT_EQ(values["row13"], engine::Value(43.32));
  EXPECT_EQ(values["row10"], engine::Value(-0.00035134));
  EXPECT_EQ(values["row12"], engine::Value(-834573.8));
  EXPECT_EQ(values["row16"], engine::Value(-8540982000.0));
  // row5 holds a null, read as an empty Value.
  EXPECT_EQ(values["row5"], engine::Value());

  AccessFile nwind(TestFile("nwind.mdb"));
  const AccessTable details = nwind.ReadTable("Order Details");
  const std::size_t discount = ColumnNumber(details, "Discount");
  std::set<double> discounts;
  // Had the float been widened to double, 0.05 would not equal the double 0.05; the shortest
  // decimal makes each discount match its written literal.
  for (const auto& row : AllRows(nwind, details)) discounts.insert(row[discount].AsFloat());
  EXPECT_EQ(discounts,
            (std::set<double>{0, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.1, 0.15, 0.2, 0.25}));
}

// Bytes that code page 1252 leaves without a character are the C1 controls Windows maps them to.
TEST(AccessFile, TheUndefinedBytesOfCodePage1252) {
  AccessFile file(TestFile("testIndexCodesV1997.mdb"));
  std::map<std::string, std::string> data;
  for (const auto& row : AllRows(file, file.ReadTable("Table1"))) {
    // Only text values are kept; rows holding a null there are skipped.
    if (row[1].type() == engine::Value::Type::Text) data[row[0].AsText()] = row[1].AsText();
  }
  EXPECT_EQ(data["row129"], "AA\u0081AA");
  EXPECT_EQ(data["row141"], "AA\u008DAA");
  EXPECT_EQ(data["row143"], "AA\u008FAA");
  EXPECT_EQ(data["row144"], "AA\u0090AA");
  EXPECT_EQ(data["row157"], "AA\u009DAA");
  for (const auto& [name, text] : data) {
    // No value holds the replacement character U+FFFD.
    EXPECT_EQ(text.find("\uFFFD"), std::string::npos) << name;
  }
}

// Types libmdb has no reading for are named in words, with their code.
TEST(AccessFile, TypesWithNoReadingAreNamed) {
  const std::vector<std::pair<unsigned char, const char*>> cases = {
      {0x12, "attachment or multi-value [0x12]"},
      {0x13, "Large Number [0x13]"},
      {0x14, "Date/Time Extended [0x14]"},
      {0x0D, "an unknown type [0x0D]"},
  };
  for (const auto& [code, name] : cases) {
    SCOPED_TRACE(name);
    // A fresh folder per case, so each copy starts from the unaltered file.
    testing_support::TempFolder folder;
    const auto path = folder / "dates.mdb";
    std::filesystem::copy_file(TestFile("DateTestDatabase.mdb"), path);
    // The column's type code is rewritten in the copy to the case's code.
    import_testing::SetColumnType(path, "DateTest", "DateTimeCol", code);
    AccessFile file(path);
    const AccessTable table = file.ReadTable("DateTest");
    const import::AccessColumn& column = table.columns[ColumnNumber(table, "DateTimeCol")];
    EXPECT_EQ(column.type, AccessType::Unsupported);
    EXPECT_EQ(column.type_name, name);
  }
}

TEST(AccessFile, TheStoppedReadingStops) {
  AccessFile file(TestFile("nwind.mdb"));
  int seen = 0;
  // The callback returns false on the tenth row; a count of exactly 10 shows that no row follows a
  // false.
  file.ReadRows(file.ReadTable("Orders"), [&](const import::AccessRow&) { return ++seen < 10; });
  EXPECT_EQ(seen, 10);
}

}  // namespace
