// The data-aware grid under real input events on the offscreen platform, over a real SQLite file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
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

// Builds a six-row table in a fresh database for each test and shows the grid over it in a window.
// The window also holds a line edit below the grid, which a test can move the focus to.
class GridViewTest : public ::testing::Test {
 protected:
  GridViewTest() {
    RunInitializationHooks();
    // Six rows; the tests below count on this, with 6 records, row ID 4 named "Name 4" and row ID
    // 2 priced 3.0.
    db_.CreateOldTable(6);
    const testing_support::QueryOverFile data =
        testing_support::MakeQueryOverFile(owner_, db_.path(), "Select * From OldTable", false);
    connection_ = data.connection;
    query_ = data.query;
    source_ = data.source;

    window_ = std::make_unique<QWidget>();
    // The first callback runs each grid handler and turns a thrown std::exception into a message
    // in errors_, so a failing edit is counted rather than escaping the event loop. The second
    // records each question the grid asks and answers it with confirm_answer_.
    grid_ = new GridView(
        window_.get(),
        [this](const std::function<void()>& handler) {
          // Only std::exception is caught here; any other thrown type still propagates out of the
          // handler.
          try {
            handler();
          } catch (const std::exception& error) {
            errors_.push_back(error.what());
          }
        },
        [this](const QString& question) {
          questions_.push_back(question.toStdString());
          return confirm_answer_;
        });
    grid_->SetOptions(kUpperGridOptions);
    grid_->setGeometry(0, 0, 500, 300);
    // A focus target outside the grid, used to make the grid lose the focus.
    other_ = new QLineEdit(window_.get());
    other_->setGeometry(0, 310, 100, 20);
    // 340 high holds the 300-high grid plus the line edit at y 310, which is 20 high and ends at
    // 330.
    testing_support::ShowAndOpen(*window_, *grid_, *source_, *query_, 500, 340);
    grid_->setFocus();
  }

  ~GridViewTest() override {
    // Members are destroyed in reverse order, so errors_ and questions_ would go before window_.
    // Resetting first removes the grid, whose callbacks write into those vectors, while they still
    // exist.
    window_.reset();  // the grid goes before the data components it shows
  }

  // Runs pending events, so each click or key has taken effect before the next assertion.
  void Settle() { QCoreApplication::processEvents(); }

  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int column = 0) {
    const QRect cell = grid_->visualRect(grid_->model().index(row, column));
    // Clicks the centre of the cell in the viewport; with the default column 0, this is a click on
    // the row.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, modifiers, cell.center());
    Settle();
  }

  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Sends the key to the focused widget, so it reaches an open cell editor rather than the grid.
    // It falls back to the grid when nothing has focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid_;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    Settle();
  }

  // The selection list as 0-based positions, in list order.
  std::vector<int> Selected() {
    std::vector<int> rows;
    const TBookmarkList& list = grid_->selected_rows();
    for (int i = 0; i < list.Count(); ++i) {
      // Each bookmark is turned into its position in the dataset, and the list order is kept, so a
      // test sees the order the grid stores.
      rows.push_back(static_cast<int>(query_->PositionOf(list.Items(i).row)));
    }
    return rows;
  }

  bool PaintedSelected(int row) {
    QStyleOptionViewItem option;
    // Asks the delegate how column 1 of the row would be painted, which checks the drawing
    // separately from the bookmark list.
    static_cast<forms::GridDelegate*>(grid_->itemDelegate())
        ->initStyleOption(&option, grid_->model().index(row, 1));
    return option.state & QStyle::State_Selected;
  }

  // Clicks a cell, opens its editor with F2, replaces its text with `text`, and leaves the
  // editor open.
  void TypeIntoCell(int row, int column, const QString& text) {
    ClickRow(row, Qt::NoModifier, column);
    QTest::keyClick(grid_, Qt::Key_F2);
    Settle();
    auto* editor = grid_->viewport()->findChild<QLineEdit*>();
    // An ASSERT inside this void helper returns from the helper only; the calling test goes on
    // after the failure is recorded.
    ASSERT_NE(editor, nullptr) << "no editor opened";
    ASSERT_TRUE(grid_->IsEditing());
    // Selecting everything first makes the typed text replace the cell's value instead of being
    // added to it.
    editor->selectAll();
    QTest::keyClicks(editor, text);
  }

  TempDatabase db_;
  TComponent owner_{nullptr};
  TADOConnection* connection_;
  TADOQuery* query_;
  TDataSource* source_;
  std::unique_ptr<QWidget> window_;
  GridView* grid_;
  QLineEdit* other_;
  bool confirm_answer_ = true;
  std::vector<std::string> questions_;
  std::vector<std::string> errors_;
};

TEST_F(GridViewTest, SelectionGesturesKeepTheListInSourceOrder) {
  ClickRow(4);
  ClickRow(1, Qt::ControlModifier);
  // Rows clicked in the order 4, 1, 3 come back as {1, 3, 4}.
  ClickRow(3, Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 3, 4}));
  EXPECT_TRUE(PaintedSelected(3));
  EXPECT_FALSE(PaintedSelected(2));

  ClickRow(3, Qt::ControlModifier);  // toggles it off again
  EXPECT_EQ(Selected(), (std::vector<int>{1, 4}));
  EXPECT_FALSE(PaintedSelected(3));

  // The range runs from row 3, the last row clicked even though that click cleared it, to row 5.
  // It replaces the earlier selection, so row 1 drops out.
  ClickRow(5, Qt::ShiftModifier);  // a range from the last clicked row
  EXPECT_EQ(Selected(), (std::vector<int>{3, 4, 5}));
  Key(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{3, 4}));

  ClickRow(2);  // a plain click selects that row alone
  EXPECT_EQ(Selected(), (std::vector<int>{2}));
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // The current row is 1-based record 3, which is 0-based row 2 from the last plain click; Ctrl+A
  // did not move it.
  EXPECT_EQ(query_->RecNo(), 3);  // selecting does not move the current row
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridViewTest, OpeningOrClosingTheDataSetEmptiesTheSelection) {
  ClickRow(1);
  ClickRow(2, Qt::ControlModifier);
  ASSERT_EQ(grid_->selected_rows().Count(), 2);
  query_->Close();
  EXPECT_EQ(grid_->selected_rows().Count(), 0);
  query_->Open();
  Settle();
  EXPECT_EQ(grid_->selected_rows().Count(), 0);
  EXPECT_EQ(grid_->model().rowCount(), 6);
}

TEST_F(GridViewTest, EditingACellAndLeavingTheRowWritesTheTable) {
  TypeIntoCell(0, 1, "Edited");
  EXPECT_EQ(query_->State(), dsEdit);  // opening the editor starts editing the row
  Key(Qt::Key_Down);
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(query_->RecNo(), 2);
  EXPECT_EQ(db_.Rows("select OldTable_Name from OldTable where OldTableID = 1"),
            std::vector<std::string>{"Edited"});

  // Enter confirms the cell and posts the row.
  TypeIntoCell(2, 2, "12,5");
  Key(Qt::Key_Return);
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(db_.Rows("select Price from OldTable where OldTableID = 3"),
            std::vector<std::string>{"12.5"});

  // Esc drops the cell's text, a second Esc the row's pending change.
  TypeIntoCell(3, 1, "Dropped");
  Key(Qt::Key_Escape);
  Key(Qt::Key_Escape);
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(db_.Rows("select OldTable_Name from OldTable where OldTableID = 4"),
            std::vector<std::string>{"Name 4"});
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(GridViewTest, AValueTheFieldCannotTakeIsRefusedWithOneError) {
  TypeIntoCell(1, 2, "cheap");
  Key(Qt::Key_Return);
  ASSERT_EQ(errors_.size(), 1u) << ::testing::PrintToString(errors_);
  EXPECT_NE(errors_[0].find("Price"), std::string::npos) << errors_[0];
  EXPECT_EQ(db_.Rows("select Price from OldTable where OldTableID = 2"),
            std::vector<std::string>{"3.0"});
}

TEST_F(GridViewTest, AConflictingPostShowsOneErrorAndStaysOnTheRow) {
  TypeIntoCell(1, 1, "Mine");
  Key(Qt::Key_Tab);  // the cell is confirmed, the row still pending
  ASSERT_EQ(query_->State(), dsEdit);
  // Writes straight to the file, behind the query, so the pending edit of row 2 no longer matches
  // the stored row.
  db_.Exec("update OldTable set OldTable_Name = 'Theirs' where OldTableID = 2");
  // Leaving the row tries to post it. The post fails with one error, and the grid keeps the row
  // current and still in edit.
  ClickRow(4);
  EXPECT_EQ(errors_.size(), 1u) << ::testing::PrintToString(errors_);
  EXPECT_EQ(query_->RecNo(), 2);
  EXPECT_EQ(query_->State(), dsEdit);
  EXPECT_EQ(db_.Rows("select OldTable_Name from OldTable where OldTableID = 2"),
            std::vector<std::string>{"Theirs"});
}

TEST_F(GridViewTest, InsertKeyAddsARowThatLeavingTheGridDropsWhenUnchanged) {
  ClickRow(2);
  // The new record takes the current position, 1-based record 3, and the record count rises to 7.
  Key(Qt::Key_Insert);
  EXPECT_EQ(query_->State(), dsInsert);
  EXPECT_EQ(query_->RecordCount(), 7);
  EXPECT_EQ(query_->RecNo(), 3);
  // Moving the focus out of the grid drops the unchanged inserted row, bringing the count back to
  // 6.
  other_->setFocus();
  Settle();
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(query_->RecordCount(), 6);
  EXPECT_EQ(grid_->model().rowCount(), 6);
}

TEST_F(GridViewTest, TheSelectionFollowsANewRowAndComesBackWhenItIsGivenUp) {
  ClickRow(1);
  ClickRow(3, Qt::ControlModifier);
  ASSERT_EQ(Selected(), (std::vector<int>{1, 3}));
  Key(Qt::Key_Insert);
  ASSERT_EQ(query_->State(), dsInsert);
  // Row 3 (0-based) was current, so the new record sits there as 1-based record 4. This pushes the
  // old row 3 down to 4.
  ASSERT_EQ(query_->RecNo(), 4);
  // The new row stands at 3, marked, current and selected; the rows it pushed down are not.
  EXPECT_EQ(Selected(), (std::vector<int>{3}));
  EXPECT_TRUE(PaintedSelected(3));
  EXPECT_FALSE(PaintedSelected(4));
  EXPECT_EQ(grid_->currentIndex().row(), 3);
  // Giving up the insert brings back the earlier selection {1, 3} at their old positions.
  Key(Qt::Key_Escape);
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(Selected(), (std::vector<int>{1, 3}));
  EXPECT_EQ(query_->RecNo(), 4);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(GridViewTest, TheLastColumnTakesTheRoomTheOthersLeaveAndKeepsItsOwnWidth) {
  QHeaderView* titles = grid_->horizontalHeader();
  const auto total = [titles] {
    int width = 0;
    for (int column = 0; column < titles->count(); ++column) width += titles->sectionSize(column);
    return width;
  };
  // Narrower than the columns: each keeps its width, and the grid scrolls sideways.
  grid_->resize(150, 300);
  Settle();
  const int own = titles->sectionSize(2);
  EXPECT_GT(total(), grid_->viewport()->width());
  // Wider: the last column takes the rest, the others stay as they were.
  const int first = titles->sectionSize(0);
  grid_->resize(700, 300);
  Settle();
  EXPECT_EQ(total(), grid_->viewport()->width());
  EXPECT_GT(titles->sectionSize(2), own);
  EXPECT_EQ(titles->sectionSize(0), first);
  // A column the user widens takes its room from the last one, down to the last one's own width.
  titles->resizeSection(1, titles->sectionSize(1) + 60);
  Settle();
  EXPECT_EQ(total(), grid_->viewport()->width());
  // Widening it by 1000 cannot shrink the last column below its own width, which was recorded
  // while the grid was 150 wide.
  titles->resizeSection(1, titles->sectionSize(1) + 1000);
  Settle();
  EXPECT_EQ(titles->sectionSize(2), own);
  // A reading of the rows again starts from the columns' own widths.
  query_->Close();
  query_->Open();
  Settle();
  EXPECT_EQ(total(), grid_->viewport()->width());
  EXPECT_EQ(titles->sectionSize(0), first);
}

TEST_F(GridViewTest, CtrlDeleteAsksBeforeDeleting) {
  ClickRow(0);
  confirm_answer_ = false;
  // With the answer false, nothing is deleted; with true, the current row (ID 1) goes and the
  // count drops to 5.
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(query_->RecordCount(), 6);
  confirm_answer_ = true;
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(query_->RecordCount(), 5);
  EXPECT_EQ(db_.Rows("select count(*) from OldTable where OldTableID = 1"),
            std::vector<std::string>{"0"});
}

TEST_F(GridViewTest, TheDeleteQuestionNamesTheRowByItsKeyElseByItsFirstField) {
  struct Case {
    const char* sql;
    const char* question;
  };
  const Case cases[] = {
      {"Select * From OldTable", "Delete the row with OldTableID 3?"},
      {"Select Price, OldTableID From OldTable", "Delete the row with OldTableID 3?"},
      // Without its key the dataset knows none: the first field names the row.
      {"Select OldTable_Name, Price From OldTable", "Delete the row with OldTable_Name 'Name 3'?"},
  };
  // Every question is refused, so all six rows remain after all the cases.
  confirm_answer_ = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    query_->Close();
    // The SQL is changed while the query is closed, and each case reopens it before clicking the
    // third row.
    query_->SetSQL(c.sql);
    query_->Open();
    Settle();
    ClickRow(2);
    questions_.clear();
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(questions_, std::vector<std::string>{c.question});
  }
  EXPECT_EQ(db_.Rows("select count(*) from OldTable"), std::vector<std::string>{"6"});
}

TEST_F(GridViewTest, AReadOnlyGridRefusesEveryEdit) {
  grid_->SetReadOnly(true);
  ClickRow(0, Qt::NoModifier, 1);
  Key(Qt::Key_F2);
  EXPECT_FALSE(grid_->IsEditing());
  // Typing a letter into a cell does not open an editor either.
  Key(Qt::Key_X);
  EXPECT_FALSE(grid_->IsEditing());
  Key(Qt::Key_Insert);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(query_->RecordCount(), 6);
  EXPECT_EQ(db_.Rows("select count(*) from OldTable"), std::vector<std::string>{"6"});
}

}  // namespace
