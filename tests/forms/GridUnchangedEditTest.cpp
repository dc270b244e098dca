// Opening a cell's editor and confirming it without typing leaves the stored value exactly as it
// was, whatever the grid had to do to show it; typing into one cell writes that cell alone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "GridFixture.h"
#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/DataSource.h"
#include "data/Initialization.h"
#include "forms/GridView.h"
#include "support/TempDatabase.h"

namespace {

using forms::GridView;
using testing_support::TempDatabase;

// Stored values the grid cannot show as they are, one row each, and the column holding them.
struct StoredValue {
  const char* what;
  int column;  // 1 Name (text), 2 Price (float), 3 Amount (integer)
  const char* sql;
};
const StoredValue kStoredValues[] = {
    {"bytes that are not UTF-8", 1, "CAST(X'C328FF' AS TEXT)"},
    {"text with a line break", 1, "'first' || char(10) || 'second'"},
    {"a float shown rounded", 2, "0.1 + 0.2"},
    {"text in a float column", 2, "'cheap'"},
    {"text in an integer column", 3, "'many'"},
    {"a blob", 1, "X'00FF'"},
};

class GridUnchangedEditTest : public ::testing::Test {
 protected:
  GridUnchangedEditTest() {
    RunInitializationHooks();
    std::string setup =
        "create table OldTable (OldTableID integer primary key, OldTable_Name text(40), "
        "Price float, Amount integer);"
        // Every column named in an UPDATE's SET list leaves its name in Written.
        "create table Written (name text);";
    for (const char* column : {"OldTable_Name", "Price", "Amount"}) {
      setup += std::string("create trigger written_") + column + " after update of " + column +
               " on OldTable begin insert into Written values ('" + column + "'); end;";
    }
    int key = 1;
    for (const StoredValue& value : kStoredValues) {
      std::string row[] = {std::to_string(key++), "'name'", "1.5", "7"};
      row[value.column] = value.sql;
      setup += "insert into OldTable values (" + row[0] + ", " + row[1] + ", " + row[2] + ", " +
               row[3] + ");";
    }
    db_.Exec(setup);

    const testing_support::QueryOverFile data = testing_support::MakeQueryOverFile(
        owner_, db_.path(), "Select * From OldTable order by OldTableID", false);
    connection_ = data.connection;
    query_ = data.query;
    source_ = data.source;

    window_ = std::make_unique<QWidget>();
    grid_ = testing_support::MakeCollectingGrid(window_.get(), errors_);
    grid_->SetOptions(GridOptionBit(dgEditing) | GridOptionBit(dgTitles) |
                      GridOptionBit(dgIndicator) | GridOptionBit(dgTabs) |
                      GridOptionBit(dgCancelOnExit) | GridOptionBit(dgMultiSelect));
    grid_->setGeometry(0, 0, 600, 300);
    testing_support::ShowAndOpen(*window_, *grid_, *source_, *query_, 600, 300);
    grid_->setFocus();
  }

  ~GridUnchangedEditTest() override { window_.reset(); }

  void Settle() { QCoreApplication::processEvents(); }

  void Key(int key) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid_;
    QTest::keyClick(target, static_cast<Qt::Key>(key));
    Settle();
  }

  // Clicks a cell and opens its editor with F2; the editor, or nullptr.
  QLineEdit* OpenEditor(int row, int column) {
    const QRect cell = grid_->visualRect(grid_->model().index(row, column));
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    Settle();
    QTest::keyClick(grid_, Qt::Key_F2);
    Settle();
    return grid_->viewport()->findChild<QLineEdit*>();
  }

  // Every stored value as its type and bytes.
  std::vector<std::string> Stored() {
    return db_.Rows(
        "select OldTableID, typeof(OldTable_Name), hex(OldTable_Name), typeof(Price), "
        "printf('%!.17g', Price), typeof(Amount), hex(Amount) from OldTable "
        "order by OldTableID");
  }

  std::vector<std::string> Written() { return db_.Rows("select name from Written"); }

  TempDatabase db_;
  TComponent owner_{nullptr};
  TADOConnection* connection_;
  TADOQuery* query_;
  TDataSource* source_;
  std::unique_ptr<QWidget> window_;
  GridView* grid_;
  std::vector<std::string> errors_;
};

TEST_F(GridUnchangedEditTest, F2ThenEnterWritesNothing) {
  const std::vector<std::string> before = Stored();
  int row = 0;
  for (const StoredValue& value : kStoredValues) {
    SCOPED_TRACE(value.what);
    QLineEdit* editor = OpenEditor(row, value.column);
    ASSERT_NE(editor, nullptr) << "no editor opened";
    Key(Qt::Key_Return);
    EXPECT_EQ(query_->State(), dsBrowse) << ::testing::PrintToString(errors_);
    // Opening the editor again and leaving the row with it open settles the row the other way.
    ASSERT_NE(OpenEditor(row, value.column), nullptr);
    Key(row == 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(query_->RecNo(), row == 0 ? 2 : row);
    EXPECT_EQ(query_->State(), dsBrowse);
    ++row;
  }
  EXPECT_EQ(Written(), std::vector<std::string>{});
  EXPECT_EQ(Stored(), before);
  EXPECT_TRUE(errors_.empty()) << ::testing::PrintToString(errors_);
}

TEST_F(GridUnchangedEditTest, TypingTheShownTextBackWritesNothing) {
  const std::vector<std::string> before = Stored();
  QLineEdit* editor = OpenEditor(2, 2);  // the float shown rounded
  ASSERT_NE(editor, nullptr);
  const QString shown = editor->text();
  editor->selectAll();
  QTest::keyClicks(editor, shown);
  Key(Qt::Key_Return);
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(Written(), std::vector<std::string>{});
  EXPECT_EQ(Stored(), before);
}

TEST_F(GridUnchangedEditTest, TypingIntoOneCellWritesThatCellAlone) {
  // Row 1 holds bytes that are not UTF-8 in its name; the price is what the user changes.
  QLineEdit* editor = OpenEditor(0, 2);
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "2.5");
  Key(Qt::Key_Tab);  // confirms the price, leaves the row pending
  ASSERT_NE(OpenEditor(0, 1), nullptr);
  Key(Qt::Key_Return);  // confirms the name untouched and posts the row
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(Written(), std::vector<std::string>{"Price"});
  EXPECT_EQ(db_.Rows("select typeof(OldTable_Name), hex(OldTable_Name), Price from OldTable "
                     "where OldTableID = 1"),
            std::vector<std::string>{"text|C328FF|2.5"});
  EXPECT_TRUE(errors_.empty()) << ::testing::PrintToString(errors_);
}

}  // namespace
