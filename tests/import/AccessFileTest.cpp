// Reading both Access files: the user tables, their columns and keys, and every value, against
// libmdb's own row reading.
#include <gtest/gtest.h>
#include <mdbtools.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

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
      const auto source = ReadWithLibmdb(TestFile(name), table_name);
      const auto rows = AllRows(file, table);
      EXPECT_EQ(static_cast<std::int64_t>(rows.size()), table.recorded_rows);
      EXPECT_EQ(ComparableRows(rows, source), ComparableRows(source));
    }
  }
}

TEST(AccessFile, TablesColumnsAndKeysOfNorthwind) {
  AccessFile file(TestFile("nwind.mdb"));
  EXPECT_EQ(file.FormatName(), "Jet 3 (Access 97)");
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
  const import::AccessIndex* key = nullptr;
  for (const auto& index : details.indexes) {
    if (index.primary_key) key = &index;
  }
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->columns.size(), 2u);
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
  std::size_t date = 0, freight = 0;
  for (std::size_t i = 0; i < orders.columns.size(); ++i) {
    if (orders.columns[i].name == "OrderDate") date = i;
    if (orders.columns[i].name == "Freight") freight = i;
  }
  const auto rows = AllRows(file, orders);
  ASSERT_EQ(rows.size(), 830u);
  const auto first = std::find_if(rows.begin(), rows.end(),
                                  [](const auto& row) { return row[0] == engine::Value(10248); });
  ASSERT_NE(first, rows.end());
  EXPECT_EQ((*first)[date], engine::Value("1994-08-04 00:00:00"));
  EXPECT_EQ((*first)[freight], engine::Value("32.3800"));
}

TEST(AccessFile, DatesOfTheJet4File) {
  AccessFile file(TestFile("DateTestDatabase.mdb"));
  EXPECT_EQ(file.FormatName(), "Jet 4 (Access 2000-2003)");
  ASSERT_EQ(file.TableNames(), std::vector<std::string>{"DateTest"});
  const AccessTable table = file.ReadTable("DateTest");
  ASSERT_EQ(table.columns.size(), 6u);
  EXPECT_EQ(table.columns[4].type, AccessType::Memo);
  EXPECT_EQ(table.columns[5].type, AccessType::Text);
  EXPECT_EQ(table.columns[5].text_size, 255);
  EXPECT_EQ(AllRows(file, table), import_testing::DateTestRows());
}

// Northwind keeps its text in Windows-1252, as the file says; read as Windows-1251 its ä and ó
// become д and у, in names and values alike.
TEST(AccessFile, ACodePageOverridesTheFilesOwn) {
  AccessFile own(TestFile("nwind.mdb"));
  EXPECT_EQ(own.CodePage(), 1252);
  AccessFile cyrillic(TestFile("nwind.mdb"), 1251);
  EXPECT_EQ(cyrillic.CodePage(), 1251);
  const std::vector<std::string> names = cyrillic.TableNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "Ums\xD0\xB4tze"), names.end());
  bool found = false;
  cyrillic.ReadRows(cyrillic.ReadTable("Customers"), [&](const import::AccessRow& row) {
    if (row[0] == engine::Value("ANATR")) {
      found = true;
      EXPECT_EQ(row[4], engine::Value("Avda. de la Constituci\xD1\x83n 2222"));
    }
    return true;
  });
  EXPECT_TRUE(found);
}

// The format comes from the version byte at 0x14, as libmdb reads it: an Access 2010 file holds
// 03 01 00 00 there.
TEST(AccessFile, EveryFormatLibmdbKnows) {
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
  EXPECT_EQ(AllRows(promotion, jobs).size(), 0u);
}

// A version byte beyond libmdb's table is refused before libmdb sees the file.
TEST(AccessFile, AnUnknownVersionIsRefused) {
  testing_support::TempFolder folder;
  const auto path = folder / "future.accdb";
  std::filesystem::copy_file(TestFile("testPromotionV2010.accdb"), path);
  {
    std::fstream bytes(path, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(0x14);
    bytes.put('\x07');
  }
  try {
    AccessFile file(path);
    FAIL() << "no error";
  } catch (const import::AccessError& error) {
    EXPECT_EQ(error.Message(),
              path.string() + ": an Access format libmdb does not know (version 7).");
  }
}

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
  for (std::size_t i = 1; i < 7; ++i) {
    EXPECT_EQ(test.columns[i].type, AccessType::Decimal);
    EXPECT_EQ(test.columns[i].precision, 18);
    EXPECT_EQ(test.columns[i].scale, 0);
  }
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

TEST(AccessFile, TheStoppedReadingStops) {
  AccessFile file(TestFile("nwind.mdb"));
  int seen = 0;
  file.ReadRows(file.ReadTable("Orders"), [&](const import::AccessRow&) { return ++seen < 10; });
  EXPECT_EQ(seen, 10);
}

}  // namespace
