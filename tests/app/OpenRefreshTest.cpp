// "Open / Refresh" and closing the window, against real databases.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "AppFixture.h"

namespace app_testing {
namespace {

// Counts the rows in the model behind the grid's widget, which is taken as a QTableView; this is
// what the grid holds, not what is selected.
int GridRows(TDBGrid* grid) {
  return static_cast<QTableView*>(grid->Widget())->model()->rowCount();
}

TEST_F(AppTest, BothGridsCountTheirRowsAndCopyThemWithCtrlC) {
  db_.CreateOldTable(300);
  db_.Exec(
      "create table NewTable (oldtableID integer, oldtable_Name text(40), price float);"
      "insert into NewTable values (1, 'copied', null);");
  CreateForm();
  Open();
  forms::GridView* upper = form_->DBGrid1->View();
  forms::GridView* lower = form_->DBGrid2->View();
  // Each grid's corner shows its row count as text, so 300 above and 1 below.
  EXPECT_EQ(upper->Corner().Text().toStdString(), "300");
  EXPECT_EQ(lower->Corner().Text().toStdString(), "1");

  ClickRow(form_->DBGrid1, 0);
  // Ctrl+A then Ctrl+C copies every row: 301 newlines are the header line plus 300 rows, each
  // ending in a newline, with tabs between the columns.
  QTest::keyClick(upper, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(upper, Qt::Key_C, Qt::ControlModifier);
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_EQ(copied.count(u'\n'), 301);
  EXPECT_TRUE(copied.startsWith("OldTableID\tOldTable_Name\tPrice\n1\tName 1\t1.5\n"))
      << copied.left(80).toStdString();
  // After Select All, the corner's tooltip counts both the selected rows and all rows.
  EXPECT_EQ(upper->Corner().ToolTipText().toStdString(), "300 selected of 300 rows");

  // The read-only lower grid copies its current row.
  QTest::keyClick(lower, Qt::Key_C, Qt::ControlModifier);
  // The null price copies as an empty field, so the row ends in a tab followed by the newline.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "oldtableID\toldtable_Name\tprice\n1\tcopied\t\n");
  EXPECT_EQ(lower->Corner().ToolTipText().toStdString(), "1 row");
  EXPECT_TRUE(Messages().empty()) << Messages().front();
}

TEST_F(AppTest, OpenShowsOldTableAboveAndNewTableBelow) {
  db_.CreateOldTable(5);
  db_.Exec(
      "create table NewTable (oldtableID integer, oldtable_Name text(40), price float);"
      "insert into NewTable values (1, 'copied', 2.5);");
  CreateForm();
  EXPECT_EQ(GridRows(form_->DBGrid1), 0);  // nothing is open before the first press
  Open();
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  // One press of Open activates the query for each grid and the NewTable dataset together.
  EXPECT_TRUE(form_->ADOQuery1->Active());
  EXPECT_TRUE(form_->ADOQuery2->Active());
  EXPECT_TRUE(form_->ADOTable2->Active());
  EXPECT_EQ(GridRows(form_->DBGrid1), 5);
  EXPECT_EQ(GridRows(form_->DBGrid2), 1);

  // Pressing again shows the current contents and forgets the selection.
  ClickRow(form_->DBGrid1, 1);
  ClickRow(form_->DBGrid1, 3, Qt::ControlModifier);
  ASSERT_EQ(form_->DBGrid1->SelectedRows()->Count(), 2);
  // The row goes straight into the file while the form is open, so a count of 6 shows that Open
  // reads the table again rather than keeping the rows it had.
  db_.Exec("insert into OldTable values (6, 'Name 6', 9)");
  Open();
  EXPECT_EQ(GridRows(form_->DBGrid1), 6);
  EXPECT_EQ(form_->DBGrid1->SelectedRows()->Count(), 0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(AppTest, OpenWithoutNewTableFillsTheUpperGridAndSaysSo) {
  db_.CreateOldTable(3);
  CreateForm();
  Open();
  // A missing NewTable yields exactly one message naming it, yet the upper grid still fills and
  // the lower datasets stay closed.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("NewTable"), std::string::npos) << Messages()[0];
  EXPECT_EQ(GridRows(form_->DBGrid1), 3);
  EXPECT_FALSE(form_->ADOQuery2->Active());
  EXPECT_FALSE(form_->ADOTable2->Active());
  EXPECT_EQ(GridRows(form_->DBGrid2), 0);
}

TEST_F(AppTest, OpenOnAnUnreachableDatabaseLeavesBothGridsEmpty) {
  db_.CreateOldTable(3);
  CreateForm();
  // The file and its -wal and -shm companions are removed after the form exists, so the failure
  // comes at Open, and the one message names the path.
  std::filesystem::remove(db_.path());
  std::filesystem::remove(db_.path().string() + "-wal");
  std::filesystem::remove(db_.path().string() + "-shm");
  Open();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(db_.path().string()), std::string::npos) << Messages()[0];
  EXPECT_FALSE(form_->ADOConnection1->Connected());
  EXPECT_FALSE(form_->ADOQuery1->Active());
  EXPECT_EQ(GridRows(form_->DBGrid1), 0);
  EXPECT_EQ(GridRows(form_->DBGrid2), 0);
  EXPECT_FALSE(std::filesystem::exists(db_.path()));  // nothing was created in its place
  Click(form_->Bt_ClonePSQL);                         // no selection: nothing happens
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(AppTest, ClosingTheWindowClosesTheViewsQuietly) {
  db_.CreateOldTable(2);
  CreateForm();
  // Closing is checked twice: once with nothing opened, and once with all three datasets active.
  form_->Close();  // nothing was ever opened
  EXPECT_TRUE(Messages().empty());

  CreateForm();
  Open();
  ASSERT_TRUE(form_->ADOQuery1->Active());
  form_->Close();
  EXPECT_FALSE(form_->ADOQuery1->Active());
  EXPECT_FALSE(form_->ADOQuery2->Active());
  EXPECT_FALSE(form_->ADOTable2->Active());
  EXPECT_TRUE(form_->ADOConnection1->Connected());  // the connection goes with the window
  EXPECT_EQ(Messages().size(), 1u);                 // only the missing NewTable
}

}  // namespace
}  // namespace app_testing
