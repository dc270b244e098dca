// Sorting by a title click and filtering through the filter line, on the real grid widget under
// real input events, over a real SQLite file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "GridFixture.h"
#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/DataSource.h"
#include "data/Initialization.h"
#include "forms/FilterHeader.h"
#include "forms/GridCorner.h"
#include "forms/GridView.h"
#include "support/TempDatabase.h"

namespace {

using forms::GridView;
using testing_support::TempDatabase;

constexpr int kName = 1;
constexpr int kPrice = 2;

class GridFindRowsTest : public ::testing::Test {
 protected:
  GridFindRowsTest() {
    RunInitializationHooks();
    db_.Exec(
        "create table OldTable (OldTableID integer primary key, OldTable_Name text(40), "
        "Price float);"
        "insert into OldTable values (1, 'Moscow', 10), (2, 'banana', 9), (3, null, 3.5), "
        "(4, 'Москва', 20), (5, 'Apple', null), (6, 'MOSCOW region', 5), (7, 'apple', 0.1), "
        "(8, 'ёлка', 12);");
    const testing_support::QueryOverFile data =
        testing_support::MakeQueryOverFile(owner_, db_.path(), "Select * From OldTable", true);
    connection_ = data.connection;
    query_ = data.query;
    source_ = data.source;

    window_ = std::make_unique<QWidget>();
    grid_ = testing_support::MakeCollectingGrid(window_.get(), errors_);
    grid_->SetOptions(GridOptionBit(dgEditing) | GridOptionBit(dgTitles) |
                      GridOptionBit(dgIndicator) | GridOptionBit(dgColumnResize) |
                      GridOptionBit(dgTabs) | GridOptionBit(dgMultiSelect));
    grid_->SetRowFinding(true);
    grid_->setGeometry(0, 0, 600, 400);
    testing_support::ShowAndOpen(*window_, *grid_, *source_, *query_, 600, 400);
  }

  ~GridFindRowsTest() override { window_.reset(); }

  void Settle() { QCoreApplication::processEvents(); }

  // Runs `sql` on the file, then reads the table anew.
  void ExecAndReopen(const std::string& sql) {
    db_.Exec(sql);
    query_->Close();
    query_->Open();
    Settle();
  }

  void ClickTitle(int column) {
    QHeaderView* titles = grid_->horizontalHeader();
    const QPoint at(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2,
                    titles->viewport()->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    Settle();
  }

  // Replaces the text of a column's filter field by typing.
  void TypeFilter(int column, const QString& text) {
    QLineEdit* field = grid_->filter_header()->Field(column);
    EXPECT_TRUE(field->isVisible());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    // One key event per character, as a keyboard sends them; QTest only spells ASCII keys.
    for (const QChar c : text) {
      QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    Settle();
  }

  void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QRect cell = grid_->visualRect(grid_->model().index(row, 0));
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, modifiers, cell.center());
    Settle();
  }

  std::string Shown(int row, int column) {
    return grid_->model()
        .data(grid_->model().index(row, column), Qt::DisplayRole)
        .toString()
        .toStdString();
  }

  // The keys of the rows shown, top to bottom.
  std::vector<int> KeysShown() {
    std::vector<int> keys;
    for (int row = 0; row < grid_->model().rowCount(); ++row)
      keys.push_back(std::stoi(Shown(row, 0)));
    return keys;
  }

  // The keys of the selected rows, in the selection list's order.
  std::vector<int> KeysSelected() {
    std::vector<int> keys;
    const TBookmarkList& selected = grid_->selected_rows();
    for (int i = 0; i < selected.Count(); ++i) {
      keys.push_back(static_cast<int>(query_->ValueOf(selected.Items(i).row, 0).AsInteger()));
    }
    return keys;
  }

  TempDatabase db_;
  TComponent owner_{nullptr};
  TADOConnection* connection_;
  TADOQuery* query_;
  TDataSource* source_;
  std::unique_ptr<QWidget> window_;
  GridView* grid_;
  std::vector<std::string> errors_;
};

TEST_F(GridFindRowsTest, TitleClicksSortUpDownAndBackKeepingTheSelection) {
  ClickRow(1);                       // banana
  ClickRow(3, Qt::ControlModifier);  // Москва
  QHeaderView* titles = grid_->horizontalHeader();

  ClickTitle(kPrice);
  // Nulls first, then by value: 0.1 before 3.5 before 5 before 9 before 10.
  EXPECT_EQ(KeysShown(), (std::vector<int>{5, 7, 3, 6, 2, 1, 8, 4}));
  EXPECT_EQ(titles->sortIndicatorSection(), kPrice);
  EXPECT_EQ(titles->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(KeysSelected(), (std::vector<int>{2, 4}));

  ClickTitle(kPrice);
  EXPECT_EQ(KeysShown(), (std::vector<int>{4, 8, 1, 2, 6, 3, 7, 5}));
  EXPECT_EQ(titles->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(KeysSelected(), (std::vector<int>{4, 2}));  // in the order shown

  ClickTitle(kPrice);
  EXPECT_EQ(KeysShown(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(titles->sortIndicatorSection(), -1);

  // Text in the order of the language, not of the bytes: "apple" and "Apple" stand together,
  // before "banana"; Latin before Cyrillic; "ёлка" before "Москва".
  ClickTitle(kName);
  EXPECT_EQ(KeysShown(), (std::vector<int>{3, 7, 5, 2, 1, 6, 8, 4}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, ASortWalkedAgainGivesWhatASortAnewWouldGive) {
  // Names equal to earlier ones, and a second null: ties stand in the table's order both ways.
  ExecAndReopen(
      "insert into OldTable values (9, 'apple', 1), (10, 'Moscow', 2), (11, null, 4), "
      "(12, 'banana', 3);");
  const std::vector<int> ascending = {3, 11, 7, 9, 5, 2, 12, 1, 10, 6, 8, 4};
  ClickTitle(kName);
  EXPECT_EQ(KeysShown(), ascending);
  ClickTitle(kName);
  EXPECT_EQ(KeysShown(), (std::vector<int>{4, 8, 6, 1, 10, 2, 12, 5, 7, 9, 3, 11}));
  ClickTitle(kName);
  ClickTitle(kName);
  EXPECT_EQ(KeysShown(), ascending);

  // A filter typed and cleared again: every row back in the name's order.
  TypeFilter(kName, "an");
  EXPECT_EQ(KeysShown(), (std::vector<int>{2, 12}));
  TypeFilter(kName, "");
  EXPECT_EQ(KeysShown(), ascending);

  // A deleted row is left out; a changed one is sorted where its new name belongs.
  ClickRow(9);  // key 6
  query_->Delete();
  Settle();
  ClickTitle(kName);
  EXPECT_EQ(KeysShown(), (std::vector<int>{4, 8, 1, 10, 2, 12, 5, 7, 9, 3, 11}));
  query_->First();  // key 4
  query_->Edit();
  query_->FieldByName("OldTable_Name")->SetValue(Variant("Aardvark"));
  query_->Post();
  Settle();
  ClickTitle(kName);
  ClickTitle(kName);
  EXPECT_EQ(KeysShown(), (std::vector<int>{3, 11, 4, 7, 9, 5, 2, 12, 1, 10, 8}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, AnOpeningSortsAgainUnlessItReadTheSameRows) {
  ClickTitle(kName);
  const std::vector<int> ascending = {3, 7, 5, 2, 1, 6, 8, 4};
  EXPECT_EQ(KeysShown(), ascending);
  ExecAndReopen("");
  EXPECT_EQ(KeysShown(), ascending);
  // Another process renamed a row: the next opening shows it where its new name belongs.
  ExecAndReopen("update OldTable set OldTable_Name = 'Zurich' where OldTableID = 2;");
  EXPECT_EQ(KeysShown(), (std::vector<int>{3, 7, 5, 1, 6, 2, 8, 4}));

  // A row changed here, sorted again, and changed back elsewhere: the rows read then are the
  // rows of an earlier opening, not those the last sort saw.
  query_->First();
  query_->Next();  // key 7
  query_->Edit();
  query_->FieldByName("OldTable_Name")->SetValue(Variant("yew"));
  query_->Post();
  Settle();
  ClickTitle(kName);
  ClickTitle(kName);
  ClickTitle(kName);
  EXPECT_EQ(KeysShown(), (std::vector<int>{3, 5, 1, 6, 7, 2, 8, 4}));
  ExecAndReopen("update OldTable set OldTable_Name = 'apple' where OldTableID = 7;");
  EXPECT_EQ(KeysShown(), (std::vector<int>{3, 7, 5, 1, 6, 2, 8, 4}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, ANumericSortPutsNegativesZeroAndTextInTheirPlaces) {
  ExecAndReopen(
      "insert into OldTable values (9, 'x', -2), (10, 'y', 'n/a'), (11, 'z', -0.5), "
      "(12, 'w', 0), (13, 'v', 7);");
  ClickTitle(kPrice);
  // Null, numbers by value (whole and fractional alike), then the text.
  EXPECT_EQ(KeysShown(), (std::vector<int>{5, 9, 11, 12, 7, 3, 6, 13, 2, 1, 8, 4, 10}));
  ClickTitle(kPrice);
  EXPECT_EQ(KeysShown(), (std::vector<int>{10, 4, 8, 1, 2, 13, 6, 3, 7, 12, 11, 9, 5}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, TheFilterLineHidesRowsThatDoNotMatch) {
  struct Case {
    int column;
    QString text;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {kName, "mosc", {1, 6}},                // any letter case
      {kName, "МОСК", {4}},                   // Cyrillic too
      {kName, "", {1, 2, 3, 4, 5, 6, 7, 8}},  // empty: every row, the null one too
      {kPrice, "0.1", {7}},                   // the text as shown
      {kPrice, "=5", {6}},
      {kPrice, ">10", {4, 8}},
      {kPrice, "<=3.5", {3, 7}},
      {kPrice, "10..20", {1, 4, 8}},
      {kPrice, "<>9", {1, 3, 4, 6, 7, 8}},  // a null is no number
  };
  for (const Case& c : cases) {
    TypeFilter(c.column, c.text);
    EXPECT_EQ(KeysShown(), c.keys) << c.text.toStdString();
    TypeFilter(c.column, "");
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, AnAsciiFilterFindsItsTextAmongOtherScriptsAndCaseFoldings) {
  // A Cyrillic name that holds a Latin one; the Kelvin sign, which folds to 'k'; the long s,
  // which folds to 's'.
  ExecAndReopen(
      "insert into OldTable values (9, 'Город Moscow', 1), (10, '\u212Aiev', 2), "
      "(11, 'ſunday', 3), (12, 'Кiev', 4);");
  const std::vector<std::pair<QString, std::vector<int>>> cases = {
      {"mosc", {1, 6, 9}},
      {"KIEV", {10}},  // the Cyrillic К of row 12 is no Latin K
      {"sun", {11}},
      {"iev", {10, 12}},
  };
  for (const auto& [text, keys] : cases) {
    TypeFilter(kName, text);
    EXPECT_EQ(KeysShown(), keys) << text.toStdString();
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, SelectingAllTakesOnlyTheRowsShown) {
  grid_->setFocus();
  QTest::keyClick(grid_, Qt::Key_A, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(grid_->selected_rows().Count(), 8);
  // A selected row that the filter hides leaves the selection.
  TypeFilter(kName, "a");  // Latin: "Москва" holds a Cyrillic "а"
  EXPECT_EQ(KeysShown(), (std::vector<int>{2, 5, 7}));
  EXPECT_EQ(KeysSelected(), (std::vector<int>{2, 5, 7}));
  TypeFilter(kName, "");
  EXPECT_EQ(KeysSelected(), (std::vector<int>{2, 5, 7}));  // the hidden rows stay out
  TypeFilter(kName, "mosc");
  grid_->setFocus();
  QTest::keyClick(grid_, Qt::Key_A, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(KeysSelected(), (std::vector<int>{1, 6}));
  // The corner tells what is shown of all there is.
  EXPECT_EQ(grid_->Corner().ToolTipText(), "2 of 8 rows, 2 selected");
  TypeFilter(kName, "");
  EXPECT_EQ(grid_->Corner().ToolTipText(), "2 selected of 8 rows");
}

TEST_F(GridFindRowsTest, EnterOrDownInAFilterFieldGivesTheKeyboardBackToTheGrid) {
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Down}) {
    TypeFilter(kName, "mosc");
    QLineEdit* field = grid_->filter_header()->Field(kName);
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, key);
    Settle();
    EXPECT_EQ(field->text(), "mosc");
    ASSERT_TRUE(grid_->hasFocus()) << key;
    // Ctrl+A now selects the rows shown, not the field's text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(KeysSelected(), (std::vector<int>{1, 6})) << key;
    ClickRow(0);
  }
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, TypingAFilterLeavesTheColumnsWhereTheyAre) {
  // A count of three digits over the table, of one digit once filtered.
  ExecAndReopen(
      "with recursive n(i) as (select 9 union all select i + 1 from n where i < 120) "
      "insert into OldTable select i, 'Row ' || i, i from n");
  QLineEdit* field = grid_->filter_header()->Field(kName);
  const QPoint field_at = field->mapTo(window_.get(), QPoint(0, 0));
  const int column_at = grid_->viewport()->mapTo(window_.get(), QPoint(0, 0)).x() +
                        grid_->columnViewportPosition(kName);
  for (const QString& text : {QString("mosc"), QString("row 1"), QString()}) {
    TypeFilter(kName, text);
    EXPECT_EQ(field->mapTo(window_.get(), QPoint(0, 0)), field_at) << text.toStdString();
    EXPECT_EQ(grid_->viewport()->mapTo(window_.get(), QPoint(0, 0)).x() +
                  grid_->columnViewportPosition(kName),
              column_at)
        << text.toStdString();
  }
  EXPECT_EQ(grid_->Corner().Text(), "120");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, TheCurrentRowStaysInSightWhenTheRowsAreArrangedAnew) {
  ExecAndReopen(
      "with recursive n(i) as (select 100 union all select i + 1 from n where i < 399) "
      "insert into OldTable select i, 'Row ' || i, 400 - i from n");
  const auto current_in_sight = [this] {
    const QModelIndex current = grid_->currentIndex();
    return current.isValid() && grid_->viewport()->rect().contains(grid_->visualRect(current));
  };
  TypeFilter(kName, "row 39");
  ClickRow(grid_->model().rowCount() - 1);
  EXPECT_EQ(Shown(grid_->currentIndex().row(), 0), "399");
  // Every row again: the row stays current, far down, and the grid shows it.
  TypeFilter(kName, "");
  EXPECT_EQ(Shown(grid_->currentIndex().row(), 0), "399");
  EXPECT_TRUE(current_in_sight());
  // Sorted by price, a row far down stays current and in sight as a filter narrows the rows.
  ClickTitle(kPrice);
  const std::vector<int> keys = KeysShown();
  const int far_down = static_cast<int>(std::find(keys.begin(), keys.end(), 120) - keys.begin());
  grid_->scrollTo(grid_->model().index(far_down, 0));
  ClickRow(far_down);
  TypeFilter(kName, "row 12");
  EXPECT_EQ(Shown(grid_->currentIndex().row(), 0), "120");
  EXPECT_TRUE(current_in_sight());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, ATitleClickShowsTheTopOfTheSortedRowsWithTheFirstCurrent) {
  ExecAndReopen(
      "with recursive n(i) as (select 100 union all select i + 1 from n where i < 399) "
      "insert into OldTable select i, 'Row ' || i, 400 - i from n");
  ClickRow(2);
  grid_->scrollToBottom();
  Settle();
  ClickRow(grid_->rowAt(grid_->viewport()->height() / 2));
  ASSERT_GT(query_->RecNo(), 100);
  // A pending change is saved first, as any move saves it.
  const QRect cell = grid_->visualRect(grid_->currentIndex().siblingAtColumn(kName));
  QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  QTest::keyClick(grid_, Qt::Key_F2);
  QTest::keyClicks(QApplication::focusWidget(), "!");
  const std::string key = Shown(grid_->currentIndex().row(), 0);
  for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    ClickTitle(kPrice);
    ASSERT_EQ(grid_->horizontalHeader()->sortIndicatorOrder(), order);
    // Ascending: the null price first; descending: the dearest.
    EXPECT_EQ(Shown(0, 0), order == Qt::AscendingOrder ? "5" : "100");
    EXPECT_EQ(query_->RecNo(), 1);
    EXPECT_EQ(grid_->currentIndex().row(), 0);
    EXPECT_EQ(grid_->verticalScrollBar()->value(), 0);
    EXPECT_EQ(grid_->rowAt(0), 0);
  }
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(db_.Rows("select OldTable_Name from OldTable where OldTableID = " + key),
            std::vector<std::string>{"Row " + key + "!"});
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(GridFindRowsTest, SelectingAllKeepsTheCurrentRowAndWhatTheGridShows) {
  ExecAndReopen(
      "with recursive n(i) as (select 100 union all select i + 1 from n where i < 399) "
      "insert into OldTable select i, 'Row ' || i, 400 - i from n");
  grid_->verticalScrollBar()->setValue(120);
  Settle();
  ClickRow(grid_->rowAt(grid_->viewport()->height() / 2));
  const int current = grid_->currentIndex().row();
  const int record = query_->RecNo();
  const int scrolled = grid_->verticalScrollBar()->value();
  QTest::keyClick(grid_, Qt::Key_A, Qt::ControlModifier);
  Settle();
  EXPECT_EQ(grid_->selected_rows().Count(), 308);
  EXPECT_EQ(grid_->currentIndex().row(), current);
  EXPECT_EQ(query_->RecNo(), record);
  EXPECT_EQ(grid_->verticalScrollBar()->value(), scrolled);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(GridFindRowsTest, ScrolledToTheEndNoRowIsHalfHidden) {
  ExecAndReopen(
      "with recursive n(i) as (select 100 union all select i + 1 from n where i < 399) "
      "insert into OldTable select i, 'Row ' || i, 400 - i from n");
  // Heights that leave a part of a row over, under the filter line and at the bottom.
  for (const int height : {400, 417, 433}) {
    SCOPED_TRACE(height);
    grid_->resize(600, height);
    Settle();
    grid_->setFocus();
    QTest::keyClick(grid_, Qt::Key_End, Qt::ControlModifier);
    Settle();
    const int last = grid_->model().rowCount() - 1;
    ASSERT_EQ(grid_->currentIndex().row(), last);
    EXPECT_EQ(grid_->rowViewportPosition(grid_->rowAt(0)), 0);
    EXPECT_LE(grid_->visualRect(grid_->model().index(last, 0)).bottom(),
              grid_->viewport()->height());
    grid_->verticalScrollBar()->setValue(grid_->verticalScrollBar()->maximum());
    Settle();
    EXPECT_EQ(grid_->rowViewportPosition(grid_->rowAt(0)), 0);
  }
}

TEST_F(GridFindRowsTest, AnEditedRowStaysWhereItIsUntilTheNextChange) {
  TypeFilter(kName, "mosc");
  ClickTitle(kPrice);
  EXPECT_EQ(KeysShown(), (std::vector<int>{6, 1}));
  // The first row shown no longer matches and would sort last: it stays, where it was.
  query_->First();
  query_->Edit();
  query_->FieldByName("OldTable_Name")->SetValue(Variant("Tver"));
  query_->FieldByName("Price")->SetValue(Variant(99.0));
  query_->Post();
  Settle();
  EXPECT_EQ(KeysShown(), (std::vector<int>{6, 1}));
  EXPECT_EQ(Shown(0, kName), "Tver");
  // A new row inserted here stays too.
  ClickRow(1);
  grid_->setFocus();
  QTest::keyClick(grid_, Qt::Key_Insert);
  Settle();
  query_->FieldByName("OldTableID")->SetValue(Variant(9));
  query_->Post();
  Settle();
  EXPECT_EQ(KeysShown(), (std::vector<int>{6, 9, 1}));
  // The next sort puts every row in its place.
  ClickTitle(kPrice);
  EXPECT_EQ(KeysShown(), (std::vector<int>{1}));  // descending; only Moscow still matches
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, TypingOnInAFilterKeepsTheSortAndPutsChangedRowsInTheirPlaces) {
  ClickTitle(kPrice);
  // Each text holds the one before: the rows come from those shown, still in price order.
  TypeFilter(kName, "o");
  EXPECT_EQ(KeysShown(), (std::vector<int>{6, 1}));
  TypeFilter(kName, "os");
  EXPECT_EQ(KeysShown(), (std::vector<int>{6, 1}));

  // A row changed in the meantime stays where it stood until the filter changes; then it goes
  // where the sort puts it.
  query_->First();
  query_->Edit();
  query_->FieldByName("Price")->SetValue(Variant(99.0));
  query_->Post();
  Settle();
  EXPECT_EQ(KeysShown(), (std::vector<int>{6, 1}));
  TypeFilter(kName, "osc");
  EXPECT_EQ(KeysShown(), (std::vector<int>{1, 6}));

  // So does a row changed in its cell and not yet saved when the user goes to the filter line.
  const QRect cell = grid_->visualRect(grid_->model().index(1, kPrice));
  QTest::mouseDClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  Settle();
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, "1");
  QLineEdit* field = grid_->filter_header()->Field(kName);
  const QPoint end(field->width() - 30, field->height() / 2);
  QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, end);
  field->end(false);
  QTest::keyClick(field, Qt::Key_O);
  Settle();
  EXPECT_EQ(field->text(), "osco");
  EXPECT_EQ(KeysShown(), (std::vector<int>{6, 1}));
  EXPECT_EQ(Shown(0, kPrice), "1");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, AnOpeningKeepsTheSortAndTheFilter) {
  ClickTitle(kPrice);
  ClickTitle(kPrice);
  TypeFilter(kName, "a");
  EXPECT_EQ(KeysShown(), (std::vector<int>{2, 7, 5}));  // by price, descending: nulls last
  ExecAndReopen("insert into OldTable values (10, 'Kazan', 15)");
  EXPECT_EQ(KeysShown(), (std::vector<int>{10, 2, 7, 5}));
  EXPECT_EQ(grid_->filter_header()->Field(kName)->text(), "a");
  EXPECT_EQ(grid_->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(GridFindRowsTest, TheLongWorkNamesTheRowsItGoesThrough) {
  ExecAndReopen(
      "with recursive n(i) as (select 100 union all select i + 1 from n where i < 399) "
      "insert into OldTable select i, 'Row ' || i, 400 - i from n");
  std::vector<std::string> told;
  grid_->SetLongWorkRunner(
      [&](const std::string& what, int rows, QWidget*, const GridView::LongWork& work) {
        told.push_back(what + " " + std::to_string(rows));
        work([] {});
      });
  // The last key of each typing: "1" after "row " picks among the rows shown.
  TypeFilter(kName, "row 1");
  EXPECT_EQ(told.back(), "Filtering 300");
  ClickTitle(kPrice);  // sorts the rows shown
  EXPECT_EQ(told.back(), "Sorting 100");
  QLineEdit* field = grid_->filter_header()->Field(kName);
  field->setFocus();
  field->end(false);
  QTest::keyClick(field, Qt::Key_Backspace);  // "row ": every row is looked at again
  Settle();
  EXPECT_EQ(told.back(), "Filtering 308");
  // Few rows shown, and fewer still once more is typed, each in its place by price.
  TypeFilter(kName, "row 39");
  EXPECT_EQ(KeysShown(), (std::vector<int>{399, 398, 397, 396, 395, 394, 393, 392, 391, 390}));
  field->end(false);
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClick(field, Qt::Key_5);
  Settle();
  EXPECT_EQ(told.back(), "Filtering 100");  // "row 3" looked at every row, "row 35" at its 100
  EXPECT_EQ(KeysShown(), (std::vector<int>{359, 358, 357, 356, 355, 354, 353, 352, 351, 350}));
  QTest::keyClick(field, Qt::Key_5);
  Settle();
  EXPECT_EQ(told.back(), "Filtering 10");
  EXPECT_EQ(KeysShown(), (std::vector<int>{355}));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, AStoppedArrangementLeavesTheRowsAsTheyWere) {
  // Enough rows that the work reaches its checks.
  ExecAndReopen(
      "with recursive n(i) as (select 100 union all select i + 1 from n where i < 80099) "
      "insert into OldTable select i, 'Row ' || i, i % 97 from n");
  TypeFilter(kName, "row 1");
  const int shown = grid_->model().rowCount();
  EXPECT_GT(shown, 0);
  grid_->SetLongWorkRunner([](const std::string&, int, QWidget*, const GridView::LongWork& work) {
    work([] { throw Exception("stopped"); });
  });
  ClickTitle(kPrice);
  QLineEdit* field = grid_->filter_header()->Field(kName);
  field->setFocus();
  field->end(false);
  QTest::keyClick(field, Qt::Key_0);
  Settle();
  EXPECT_EQ(errors_, (std::vector<std::string>{"stopped", "stopped"}));
  EXPECT_EQ(grid_->model().rowCount(), shown);
  EXPECT_EQ(grid_->horizontalHeader()->sortIndicatorSection(), -1);
  // The sort is gone from the title; the text typed stays in its field, marked, to be applied.
  EXPECT_EQ(field->text(), "row 10");
  EXPECT_EQ(grid_->filter_header()->MarkOf(kName), forms::FilterHeader::Mark::kNotApplied);
  grid_->SetLongWorkRunner(nullptr);
  QTest::keyClick(field, Qt::Key_Return);
  Settle();
  EXPECT_EQ(grid_->filter_header()->MarkOf(kName), forms::FilterHeader::Mark::kNone);
  EXPECT_EQ(KeysShown().size(), 1110u);  // 100 to 109, 1000 to 1099, 10000 to 10999
}

TEST_F(GridFindRowsTest, AComparisonThatDoesNotReadIsMarkedAndHidesNoRows) {
  const std::vector<int> every_row = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    int column;
    QString text;
    std::vector<int> keys;
    QString problem;  // "" when the text reads
  };
  const std::vector<Case> cases = {
      {kPrice, ">abc", every_row, "\"abc\" is not a number"},
      {kPrice, ">>5", every_row, "\">5\" is not a number"},
      {kPrice, "=", every_row, "\"=\" needs a number after it"},
      {kPrice, "<>", every_row, "\"<>\" needs a number after it"},
      {kPrice, "10..", {1, 4, 8}, ""},
      {kPrice, "..5", {3, 6, 7}, ""},
      {kPrice, "20..10", {1, 4, 8}, ""},
      {kPrice, "<=3,5", {3, 7}, ""},
      {kPrice, "!=9", {1, 3, 4, 6, 7, 8}, ""},
      {kPrice, "3.5", {3}, ""},  // no comparison: the text shown
      {kName, ">abc", {}, ""},   // a text column searches for every text
  };
  forms::FilterHeader& header = *grid_->filter_header();
  for (const Case& c : cases) {
    TypeFilter(c.column, c.text);
    EXPECT_EQ(KeysShown(), c.keys) << c.text.toStdString();
    QLineEdit* field = header.Field(c.column);
    // Red shows on the field's frame only when it is marked.
    const QImage look = field->grab().toImage();
    const QColor edge = look.pixelColor(1, look.height() / 2);
    const bool red = edge.red() > 150 && edge.green() < 80 && edge.blue() < 80;
    if (c.problem.isEmpty()) {
      EXPECT_EQ(header.MarkOf(c.column), forms::FilterHeader::Mark::kNone) << c.text.toStdString();
      EXPECT_TRUE(field->toolTip().isEmpty()) << c.text.toStdString();
      EXPECT_FALSE(red) << c.text.toStdString();
    } else {
      EXPECT_EQ(header.MarkOf(c.column), forms::FilterHeader::Mark::kUnreadable)
          << c.text.toStdString();
      EXPECT_TRUE(field->toolTip().startsWith("Not understood: " + c.problem + "."))
          << field->toolTip().toStdString();
      EXPECT_TRUE(field->toolTip().contains("10..20")) << field->toolTip().toStdString();
      EXPECT_TRUE(red) << c.text.toStdString();
    }
    TypeFilter(c.column, "");
  }
  // Typed on until it reads, the comparison filters.
  TypeFilter(kPrice, ">");
  EXPECT_EQ(header.MarkOf(kPrice), forms::FilterHeader::Mark::kUnreadable);
  QTest::keyClick(header.Field(kPrice), Qt::Key_1);
  QTest::keyClick(header.Field(kPrice), Qt::Key_0);
  Settle();
  EXPECT_EQ(KeysShown(), (std::vector<int>{4, 8}));
  EXPECT_EQ(header.MarkOf(kPrice), forms::FilterHeader::Mark::kNone);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridFindRowsTest, EveryFilterFieldShowsItsPlaceholderWhole) {
  // The placeholder typed as text, beside the clear button: in a field wide enough the caret
  // goes from its first letter to past its last without the text scrolling.
  for (int column = 0; column < grid_->model().columnCount(); ++column) {
    QLineEdit* field = grid_->filter_header()->Field(column);
    field->setText(field->placeholderText());
    QCoreApplication::processEvents();
    field->home(false);
    const int start = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    field->end(false);
    EXPECT_EQ(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() - start,
              field->fontMetrics().horizontalAdvance(field->placeholderText()))
        << column;
    field->clear();
  }
}

}  // namespace
