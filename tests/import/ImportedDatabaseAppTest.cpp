// The program bound to a database the import made: Northwind's Products, named as the program
// expects its source table, opens in the window and copies into NewTable.
#include <gtest/gtest.h>

#include <QTableView>
#include <sstream>

#include "LibmdbReading.h"
#include "app/AppFixture.h"
#include "import/ImportCommand.h"

namespace app_testing {
namespace {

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
  ASSERT_EQ(Messages().size(), 1u);  // no NewTable yet
  EXPECT_NE(Messages()[0].find("NewTable"), std::string::npos) << Messages()[0];
  EXPECT_EQ(static_cast<QTableView*>(form_->DBGrid1->Widget())->model()->rowCount(), 77);

  form_->DBGrid1->SelectedRows()->SelectAll();
  Click(form_->Bt_ClonePSQL);
  EXPECT_EQ(Messages().size(), 1u) << Messages().back();
  const std::vector<std::string> rows = NewTableRows();
  ASSERT_EQ(rows.size(), 77u);
  EXPECT_EQ(rows[0], "1|Chai|18.0");
}

}  // namespace
}  // namespace app_testing
