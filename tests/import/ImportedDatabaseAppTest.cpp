// The program bound to a database the import made: Northwind's Products, named as the program
// expects its source table, opens in the window and copies into NewTable.
#include <gtest/gtest.h>

#include <QTableView>
#include <sstream>
#include <string>
#include <vector>

#include "LibmdbReading.h"
#include "app/AppFixture.h"
#include "forms/GridView.h"
#include "import/ImportCommand.h"

namespace app_testing {
namespace {

// Only Products is imported into db_'s file. It is then renamed to the table and columns the
// window reads: OldTable, OldTableID, OldTable_Name and Price.
TEST_F(AppTest, AnImportedDatabaseOpensAndCopies) {
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(import::RunImport(
                {import_testing::TestFile("nwind.mdb").string(), db_.path().string(), "Products"},
                out, err, false),
            0)
      << err.str();
  db_.Exec(
      "ALTER TABLE Products RENAME TO OldTable;"
      "ALTER TABLE OldTable RENAME COLUMN ProductID TO OldTableID;"
      "ALTER TABLE OldTable RENAME COLUMN ProductName TO OldTable_Name;"
      "ALTER TABLE OldTable RENAME COLUMN UnitPrice TO Price;");
  CreateForm();
  Open();
  // The one message on opening is about NewTable, which does not exist yet.
  ASSERT_EQ(Messages().size(), 1u);  // no NewTable yet
  EXPECT_NE(Messages()[0].find("NewTable"), std::string::npos) << Messages()[0];
  // The upper grid shows all 77 imported products.
  EXPECT_EQ(static_cast<QTableView*>(form_->DBGrid1->Widget())->model()->rowCount(), 77);

  // After every row is selected and copied, the message count stays at 1, so the copy added no
  // message.
  form_->DBGrid1->SelectedRows()->SelectAll();
  Click(form_->Bt_ClonePSQL);
  EXPECT_EQ(Messages().size(), 1u) << Messages().back();
  const std::vector<std::string> rows = NewTableRows();
  ASSERT_EQ(rows.size(), 77u);
  // The first copied row: key 1, name Chai, and the price 18 written as 18.0.
  EXPECT_EQ(rows[0], "1|Chai|18.0");
}

// As the README's path from Northwind to the window goes: Products' key, name and price copied
// as OldTable beside every table, and each copy button copying them.
TEST_F(AppTest, AnAccessTableCopiedAsOldTableOpensAndCopiesByEveryMethod) {
  // --as-oldtable takes the Access table and its key, name and price columns, followed by the file
  // and the target.
  const std::vector<std::string> as = {
      "--as-oldtable",    "Products",  "ProductID",
      "ProductName",      "UnitPrice", import_testing::TestFile("nwind.mdb").string(),
      db_.path().string()};
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(import::RunImport(as, out, err, false), 0) << err.str();
  EXPECT_NE(out.str().find("OldTable: 77 rows"), std::string::npos) << out.str();
  // Ten tables: the nine of the file plus OldTable.
  EXPECT_NE(out.str().find("10 of 10 tables copied"), std::string::npos) << out.str();
  // Prices as numbers, keys as the table's key; Products itself keeps its exact currency.
  EXPECT_EQ(db_.Rows("SELECT typeof(Price), count(*) FROM OldTable GROUP BY 1"),
            std::vector<std::string>{"real|77"});
  EXPECT_EQ(db_.Rows("SELECT Price FROM OldTable WHERE OldTableID = 1"),
            std::vector<std::string>{"18.0"});
  EXPECT_EQ(db_.Rows("SELECT pk FROM pragma_table_info('OldTable') WHERE name = 'OldTableID'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(db_.Rows("SELECT UnitPrice FROM Products WHERE ProductID = 1"),
            std::vector<std::string>{"18.0000"});

  // An OldTable that is there follows --replace.
  std::ostringstream again_out;
  std::ostringstream again_err;
  std::vector<std::string> only = as;
  // Naming Shippers limits the run to it, yet OldTable is still made. Because OldTable exists from
  // the first run, this run exits with 1 until --replace is added.
  only.push_back("Shippers");
  EXPECT_EQ(import::RunImport(only, again_out, again_err, false), 1);
  EXPECT_NE(again_err.str().find("\"OldTable\" exists in the target already"), std::string::npos)
      << again_err.str();
  only.insert(only.begin(), "--replace");
  std::ostringstream replaced_err;
  EXPECT_EQ(import::RunImport(only, again_out, replaced_err, false), 0) << replaced_err.str();

  CreateForm();
  Open();
  ASSERT_EQ(Messages().size(), 1u);  // no NewTable yet
  EXPECT_NE(Messages()[0].find("NewTable"), std::string::npos) << Messages()[0];
  EXPECT_EQ(form_->DBGrid1->View()->model().rowCount(), 77);
  // Every copy method must leave exactly the 77 rows in NewTable, with the same values.
  for (TBitBtn* button : {form_->Bt_ClonePSQL, form_->Bt_CloneInsert, form_->Bt_ClonePK}) {
    SCOPED_TRACE(button->Name());
    form_->DBGrid1->SelectedRows()->SelectAll();
    Click(button);
    EXPECT_EQ(Messages().size(), 1u) << Messages().back();
    const std::vector<std::string> rows = NewTableRows();
    ASSERT_EQ(rows.size(), 77u);
    EXPECT_EQ(rows[0], "1|Chai|18.0");
    // Row 37 is product 38. Its name has a non-ASCII letter and its price a fraction.
    EXPECT_EQ(rows[37], "38|C\u00f4te de Blaye|263.5");
  }
}

// After a full import without OldTable, opening gives one message that names the tables in
// alphabetical order and the columns OldTable needs. The upper grid stays empty.
TEST_F(AppTest, ADatabaseWithoutOldTableSaysWhatItHasAndWhatOldTableNeeds) {
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(import::RunImport({import_testing::TestFile("nwind.mdb").string(), db_.path().string()},
                              out, err, false),
            0)
      << err.str();
  CreateForm();
  Open();
  ASSERT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
  EXPECT_EQ(Messages()[0],
            "The database has no table OldTable, whose rows the upper grid shows. Its tables are "
            "Categories, Customers, Employees, Order Details, Orders, Products, Shippers, "
            "Suppliers, Umsätze.\nOldTable needs the columns OldTableID (its key, a whole number), "
            "OldTable_Name and Price; recordcopy-import --as-oldtable copies one from an Access "
            "table.");
  EXPECT_EQ(form_->DBGrid1->View()->model().rowCount(), 0);
}

}  // namespace
}  // namespace app_testing
