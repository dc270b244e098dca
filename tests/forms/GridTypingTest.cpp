// What the user types after moving between cells is what the table stores: after Tab, Shift+Tab,
// Enter or an arrow key while editing, typing replaces the next cell's old text; F2 and a double
// click open the cell to amend it, the caret at the end. Real key events, one at a time with the
// event loop running between them as a keyboard delivers them, into the real grid over a real
// SQLite file.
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

constexpr TDBGridOptions kUpperGridOptions =
    GridOptionBit(dgEditing) | GridOptionBit(dgTitles) | GridOptionBit(dgIndicator) |
    GridOptionBit(dgColumnResize) | GridOptionBit(dgColLines) | GridOptionBit(dgRowLines) |
    GridOptionBit(dgTabs) | GridOptionBit(dgConfirmDelete) | GridOptionBit(dgCancelOnExit) |
    GridOptionBit(dgMultiSelect);

constexpr int kName = 1;
constexpr int kPrice = 2;
constexpr int kChocolateRow = 1;  // OldTableID 153

class GridTypingTest : public ::testing::Test {
 protected:
  GridTypingTest() {
    RunInitializationHooks();
    db_.Exec(
        "create table OldTable (OldTableID integer primary key, OldTable_Name text(40), "
        "Price float);"
        "insert into OldTable values (152, 'Milk chocolate', 215.5), "
        "(153, 'Dark chocolate, 2 kg', 417.06), (154, 'Cocoa', 88.25);");
    const testing_support::QueryOverFile data = testing_support::MakeQueryOverFile(
        owner_, db_.path(), "Select * From OldTable order by OldTableID", false);
    query_ = data.query;
    source_ = data.source;
    window_ = std::make_unique<QWidget>();
    grid_ = testing_support::MakeCollectingGrid(window_.get(), errors_);
    grid_->SetOptions(kUpperGridOptions);
    grid_->setGeometry(0, 0, 600, 300);
    testing_support::ShowAndOpen(*window_, *grid_, *source_, *query_, 600, 300);
    grid_->setFocus();
  }

  ~GridTypingTest() override { window_.reset(); }

  void Settle() { QCoreApplication::processEvents(); }

  // One key to whatever has the keyboard, then the event loop runs (unless `busy_`: on a busy
  // machine keys come in a batch, before the work they queue has run).
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid_;
    QTest::keyClick(target, key, modifiers);
    if (!busy_) Settle();
  }

  // Types `text` a key at a time, each to whatever has the keyboard when it comes.
  void Type(const std::string& text) {
    for (const char c : text) {
      QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid_;
      QTest::keyClick(target, c);
      if (!busy_) Settle();
    }
  }

  QRect CellRect(int row, int column) {
    return grid_->visualRect(grid_->model().index(row, column));
  }

  void ClickCell(int row, int column) {
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier,
                      CellRect(row, column).center());
    Settle();
  }

  // The cell editor that has the keyboard, or nullptr.
  QLineEdit* Editor() {
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return editor != nullptr && grid_->isAncestorOf(editor) ? editor : nullptr;
  }

  std::string Stored(int id) {
    const auto rows = db_.Rows("select OldTable_Name, Price from OldTable where OldTableID = " +
                               std::to_string(id));
    return rows.empty() ? "(no row)" : rows[0];
  }

  TempDatabase db_;
  TComponent owner_{nullptr};
  TADOQuery* query_;
  TDataSource* source_;
  std::unique_ptr<QWidget> window_;
  GridView* grid_;
  std::vector<std::string> errors_;
  bool busy_ = false;
};

TEST_F(GridTypingTest, TypingAfterAMoveWhileEditingReplacesTheNextCell) {
  struct Case {
    const char* what;
    int column;          // edited first: F2, End, `amend`
    const char* amend;   // appended to the cell's text
    Qt::Key key;         // then this key (Backtab with Shift, as a keyboard sends it)
    const char* typed;   // then this, and Enter
    const char* stored;  // what rows 152, 153 and 154 then hold
  };
  const Case cases[] = {
      {"Tab from the name to the price", kName, " X", Qt::Key_Tab, "5",
       "Milk chocolate|215.5; Dark chocolate, 2 kg X|5.0; Cocoa|88.25"},
      {"Shift+Tab from the price to the name", kPrice, "1", Qt::Key_Backtab, "Milk",
       "Milk chocolate|215.5; Milk|417.061; Cocoa|88.25"},
      {"Down from the name", kName, " X", Qt::Key_Down, "Tea",
       "Milk chocolate|215.5; Dark chocolate, 2 kg X|417.06; Tea|88.25"},
      {"Up from the price", kPrice, "1", Qt::Key_Up, "7",
       "Milk chocolate|7.0; Dark chocolate, 2 kg|417.061; Cocoa|88.25"},
      {"Enter on the price", kPrice, "1", Qt::Key_Return, "9",
       "Milk chocolate|215.5; Dark chocolate, 2 kg|9.0; Cocoa|88.25"},
  };
  for (const bool busy : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (busy ? ", keys in a batch" : ""));
      db_.Exec(
          "update OldTable set OldTable_Name = 'Milk chocolate', Price = 215.5 where OldTableID = "
          "152; update OldTable set OldTable_Name = 'Dark chocolate, 2 kg', Price = 417.06 where "
          "OldTableID = 153; update OldTable set OldTable_Name = 'Cocoa', Price = 88.25 where "
          "OldTableID = 154;");
      query_->Close();
      query_->Open();
      Settle();
      ClickCell(kChocolateRow, c.column);
      busy_ = busy;
      Key(Qt::Key_F2);
      Key(Qt::Key_End);
      Type(c.amend);
      Key(c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      Type(c.typed);
      Key(Qt::Key_Return);
      busy_ = false;
      Settle();
      EXPECT_EQ(Stored(152) + "; " + Stored(153) + "; " + Stored(154), c.stored);
      EXPECT_EQ(query_->State(), dsBrowse);
    }
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(GridTypingTest, F2OrADoubleClickOpensTheCellToAmendIt) {
  // F2 on a cell, and F2 again in the editor Tab opened with its text selected.
  ClickCell(kChocolateRow, kPrice);
  Key(Qt::Key_F2);
  Type("5");
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  Key(Qt::Key_F2);
  Type(" X");
  Key(Qt::Key_Return);
  EXPECT_EQ(Stored(153), "Dark chocolate, 2 kg X|417.065");

  // A double click: its first click makes the cell current, its second opens the editor.
  ClickCell(kChocolateRow + 1, kName);
  QTest::mouseDClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier,
                     CellRect(kChocolateRow + 1, kName).center());
  Settle();
  ASSERT_NE(Editor(), nullptr);
  Type("!");
  Key(Qt::Key_Return);
  EXPECT_EQ(Stored(154), "Cocoa!|88.25");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(GridTypingTest, ARefusedValueStaysSelectedSoThatTypingReplacesIt) {
  ClickCell(kChocolateRow, kPrice);
  Key(Qt::Key_F2);
  Key(Qt::Key_A, Qt::ControlModifier);
  Type("cheap");
  Key(Qt::Key_Tab);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("Price"), std::string::npos) << errors_[0];
  QLineEdit* editor = Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->selectedText(), "cheap");
  Type("8");
  Key(Qt::Key_Return);
  EXPECT_EQ(Stored(153), "Dark chocolate, 2 kg|8.0");
  EXPECT_EQ(errors_.size(), 1u);
}

}  // namespace
