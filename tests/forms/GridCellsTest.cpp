// What the grid's cells, its corner and Ctrl+C tell the user about the values, on real widgets
// on the offscreen platform over a real SQLite file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <memory>
#include <string>
#include <vector>

#include "GridFixture.h"
#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/DataSource.h"
#include "data/Initialization.h"
#include "forms/CellText.h"
#include "forms/GridView.h"
#include "support/TempDatabase.h"

namespace {

using forms::GridView;
using testing_support::TempDatabase;

// dgMultiSelect lets Ctrl-clicks build the selection the copy tests read. dgEditing lets F2 open a
// cell editor.
constexpr TDBGridOptions kUpperGridOptions =
    GridOptionBit(dgEditing) | GridOptionBit(dgTitles) | GridOptionBit(dgIndicator) |
    GridOptionBit(dgColumnResize) | GridOptionBit(dgColLines) | GridOptionBit(dgRowLines) |
    GridOptionBit(dgTabs) | GridOptionBit(dgConfirmDelete) | GridOptionBit(dgCancelOnExit) |
    GridOptionBit(dgMultiSelect);

// 3000 characters: longer than the 2000 the tooltip shows before its ellipsis, and still copied
// whole by Ctrl+C.
const std::string kLong(3000, 'w');

// Values of every kind a cell has to show truthfully: the widest integers and dates, text that
// needs quoting on the clipboard, null beside an empty string, text too long for its cell.
class GridCellsTest : public ::testing::Test {
 protected:
  // The rows hold the 32-bit integer extremes, a tab, a newline, quotes with markup characters,
  // null beside an empty string, and the long text.
  GridCellsTest() {
    RunInitializationHooks();
    db_.Exec(
        "create table Things (ID integer primary key, Name text, Price float, Made datetime);"
        "insert into Things values (1, 'plain', 1.5, '2024-01-05 10:30:00');"
        "insert into Things values (-2147483648, 'tab\there', null, '2000-12-28 23:59:59');"
        "insert into Things values (2147483647, 'two' || char(10) || 'lines', 2.25, null);"
        "insert into Things values (4, 'say \"hi\" <b>&</b>', 3, '2024-01-05 10:30:00');"
        "insert into Things values (5, null, 0.1, '2024-01-05 10:30:00');"
        "insert into Things values (6, '', 7, '2024-01-05 10:30:00');"
        "insert into Things values (7, '" +
        kLong + "', 8, '2024-01-05 10:30:00');");
    // "order by ID" fixes the rows as -2147483648, 1, 4, 5, 6, 7, 2147483647, so RowOf(2147483647)
    // is 6.
    const testing_support::QueryOverFile data = testing_support::MakeQueryOverFile(
        owner_, db_.path(), "Select * From Things order by ID", false);
    connection_ = data.connection;
    query_ = data.query;
    source_ = data.source;

    window_ = std::make_unique<QWidget>();
    // Errors the grid reports land in errors_; most tests end by requiring it to be empty.
    grid_ = testing_support::MakeCollectingGrid(window_.get(), errors_);
    grid_->SetOptions(kUpperGridOptions);
    grid_->setGeometry(0, 0, 700, 300);
    testing_support::ShowAndOpen(*window_, *grid_, *source_, *query_, 700, 300);
    // With no editor open, Key() falls back to this focus, so Ctrl+C reaches the grid.
    grid_->setFocus();
  }

  // Widgets go first, while errors_ still exists. errors_ is declared after window_, so the
  // implicit member destruction would destroy it before window_.
  ~GridCellsTest() override { window_.reset(); }

  void Settle() { QCoreApplication::processEvents(); }

  // Row positions in ID order: -2147483648, 1, 2147483647... sorted; this maps an ID to its row.
  int RowOf(long long id) {
    // Linear search over the dataset's rows on column 0. A missing ID records a failure and
    // returns row 0, so the test runs on.
    for (int row = 0; row < query_->RecordCount(); ++row) {
      if (query_->ValueAt(static_cast<std::size_t>(row), 0) == Variant(std::int64_t{id})) {
        return row;
      }
    }
    ADD_FAILURE() << "no row " << id;
    return 0;
  }

  QModelIndex Cell(long long id, int column) { return grid_->model().index(RowOf(id), column); }

  // A plain click replaces the selection with that row; with Ctrl it adds the row.
  void ClickCell(long long id, int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, modifiers,
                      grid_->visualRect(Cell(id, column)).center());
    Settle();
  }

  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // An open cell editor gets the key, so Return commits it rather than going to the grid.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid_;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    Settle();
  }

  QStyleOptionViewItem Painted(long long id, int column) {
    QStyleOptionViewItem option;
    // Fills the option as the delegate does before painting. The shown text, font and palette can
    // then be checked without rendering.
    static_cast<forms::GridDelegate*>(grid_->itemDelegate())
        ->initStyleOption(&option, Cell(id, column));
    return option;
  }

  // What the database holds, "NULL" for null.
  std::string Stored(const std::string& column, long long id) {
    const auto rows =
        db_.Rows("select " + column + " from Things where ID = " + std::to_string(id));
    // A missing row reads "(no row)", which no stored value in these tests equals.
    return rows.empty() ? "(no row)" : rows[0];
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

// Clicks go to IDs 5, 4, min and max, but the copy follows the grid rows: min (row 0), 4 (row 2),
// 5 (row 3), max (row 6).
TEST_F(GridCellsTest, CtrlCCopiesTheSelectedRowsAsTextAndHtmlInTheGridsColumnOrder) {
  // Selected bottom-up, copied in the grid's order.
  ClickCell(5, 0);
  ClickCell(4, 0, Qt::ControlModifier);
  ClickCell(-2147483648, 0, Qt::ControlModifier);
  ClickCell(2147483647, 0, Qt::ControlModifier);
  Key(Qt::Key_C, Qt::ControlModifier);
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  // Plain text: a value holding a tab, newline or quote is wrapped in quotes, with inner quotes
  // doubled. A null price leaves an empty field.
  EXPECT_EQ(copied->text().toStdString(),
            "ID\tName\tPrice\tMade\n"
            "-2147483648\t\"tab\there\"\t\t2000-12-28 23:59:59\n"
            "4\t\"say \"\"hi\"\" <b>&</b>\"\t3\t2024-01-05 10:30:00\n"
            "5\t\t0.1\t2024-01-05 10:30:00\n"
            "2147483647\t\"two\nlines\"\t2.25\t\n");
  const std::string html = copied->html().toStdString();
  EXPECT_NE(html.find("<tr><th>ID</th><th>Name</th><th>Price</th><th>Made</th></tr>"),
            std::string::npos)
      << html;
  // In HTML the tab stays raw and nothing is quoted; only markup characters are escaped.
  EXPECT_NE(html.find("<tr><td>-2147483648</td><td>tab\there</td><td></td>"
                      "<td>2000-12-28 23:59:59</td></tr>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<td>say &quot;hi&quot; &lt;b&gt;&amp;&lt;/b&gt;</td>"), std::string::npos)
      << html;
  // A newline inside a value becomes <br> in the HTML.
  EXPECT_NE(html.find("<td>two<br>lines</td><td>2.25</td><td></td></tr>"), std::string::npos)
      << html;

  // Columns the user moved go in the order shown; a value cut off in its cell goes whole.
  grid_->horizontalHeader()->moveSection(3, 0);
  // Moving section 3 to the front makes the header read Made, ID, Name, Price. The plain click
  // leaves only ID 7 selected.
  ClickCell(7, 0);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "Made\tID\tName\tPrice\n2024-01-05 10:30:00\t7\t" + kLong + "\t8\n");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(GridCellsTest, CtrlCWithNothingSelectedCopiesTheCurrentRow) {
  ASSERT_EQ(grid_->selected_rows().Count(), 0);
  // Clearing first means a stale clipboard cannot pass the check.
  QGuiApplication::clipboard()->clear();
  Key(Qt::Key_C, Qt::ControlModifier);
  // With no selection the current row is copied, which after opening is row 0, ID -2147483648.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "ID\tName\tPrice\tMade\n-2147483648\t\"tab\there\"\t\t2000-12-28 23:59:59\n");
}

TEST_F(GridCellsTest, NullIsDrawnApartFromEmptyTextAndEditsAsNothing) {
  struct Case {
    long long id;
    int column;
    const char* text;
    bool as_null;
  };
  const Case cases[] = {
      {5, 1, "NULL", true},            // null text
      {6, 1, "", false},               // empty text
      {-2147483648, 2, "NULL", true},  // null number
      {2147483647, 3, "NULL", true},   // null date
      {1, 1, "plain", false},
  };
  for (const Case& c : cases) {
    const QStyleOptionViewItem option = Painted(c.id, c.column);
    EXPECT_EQ(option.text.toStdString(), c.text) << c.id << "," << c.column;
    EXPECT_EQ(option.font.italic(), c.as_null) << c.id << "," << c.column;
    // Null is told apart by italics and by a text colour that differs from the grid palette's;
    // empty text gets neither.
    EXPECT_EQ(option.palette.color(QPalette::Text) != grid_->palette().color(QPalette::Text),
              c.as_null)
        << c.id << "," << c.column;
  }

  // An editor on null opens empty; closing it unchanged, or after typing and erasing, keeps null.
  ClickCell(5, 1);
  Key(Qt::Key_F2);
  auto* editor = grid_->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), QString());
  Key(Qt::Key_Return);
  ClickCell(5, 1);
  Key(Qt::Key_F2);
  editor = grid_->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "x");
  QTest::keyClick(editor, Qt::Key_Backspace);
  Key(Qt::Key_Return);
  ClickCell(-2147483648, 2);
  Key(Qt::Key_F2);
  Key(Qt::Key_Return);
  Settle();
  // dsBrowse shows each edit ended, posted or cancelled, with no row left in edit state.
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(Stored("Name", 5), "NULL");
  EXPECT_EQ(Stored("Price", -2147483648), "NULL");
  EXPECT_TRUE(Painted(5, 1).font.italic());
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(GridCellsTest, AnEditOfAValueLongerThanALineEditorsDefaultKeepsItWhole) {
  // 40000 is beyond QLineEdit's default maxLength of 32767, so the editor must raise its limit to
  // hold the whole text.
  const std::string long_text(40000, 'v');
  db_.Exec("update Things set Name = '" + long_text + "' where ID = 1");
  // The update went straight to the file, so the query is reopened to read it.
  query_->Close();
  query_->Open();
  Settle();
  ClickCell(1, 1);
  Key(Qt::Key_F2);
  auto* editor = grid_->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text().size(), 40000);
  // Moves the caret to the end without selecting, so "!" is appended rather than replacing the
  // text.
  editor->end(false);
  QTest::keyClicks(editor, "!");
  Key(Qt::Key_Return);
  EXPECT_EQ(query_->State(), dsBrowse);
  EXPECT_EQ(Stored("Name", 1), long_text + "!");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(GridCellsTest, IntegerAndDateColumnsShowTheirWidestValuesWhole) {
  // Sized by type before any row is read: reopening over an empty result keeps the same widths.
  const std::pair<long long, int> widest[] = {
      {-2147483648, 0}, {2147483647, 0}, {-2147483648, 3}, {1, 3}};
  for (const auto& [id, column] : widest) {
    EXPECT_FALSE(grid_->CellIsCutOff(Cell(id, column))) << id << "," << column;
  }
  const int id_width = grid_->columnWidth(0);
  const int date_width = grid_->columnWidth(3);
  query_->Close();
  // No row has ID 0, so the reopened result is empty and only the types can size the columns.
  query_->SetSQL("Select * From Things where ID = 0");
  query_->Open();
  Settle();
  EXPECT_EQ(grid_->columnWidth(0), id_width);
  EXPECT_EQ(grid_->columnWidth(3), date_width);
}

TEST_F(GridCellsTest, ACutOffValueShowsInATooltipUpToABound) {
  // 60 pixels makes most names overflow column 1.
  grid_->setColumnWidth(1, 60);
  struct Case {
    long long id;
    bool cut_off;
    std::string tooltip;
  };
  // A cell that fits still has its value as tooltip. kLong's tooltip is its first 2000 characters
  // plus an ellipsis.
  const Case cases[] = {
      {1, false, "plain"},
      {4, true, "say \"hi\" <b>&</b>"},  // too wide for its cell
      {2147483647, true, "two\nlines"},  // the second line does not show
      {7, true, kLong.substr(0, 2000) + "\u2026"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grid_->CellIsCutOff(Cell(c.id, 1)), c.cut_off) << c.id;
    EXPECT_EQ(Cell(c.id, 1).data(Qt::ToolTipRole).toString().toStdString(), c.tooltip) << c.id;
  }

  // The tooltip itself, as hovering the cell shows it; never read as markup.
  const QRect cell = grid_->visualRect(Cell(4, 1));
  // A tooltip event at the cell centre, as hovering would send, with the matching global position.
  QHelpEvent hover(QEvent::ToolTip, cell.center(), grid_->viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(grid_->viewport(), &hover);
  EXPECT_TRUE(QToolTip::isVisible());
  // The shown tooltip equals the plain-text conversion, so "<b>" appears literally instead of
  // bolding.
  EXPECT_EQ(QToolTip::text().toStdString(),
            Qt::convertFromPlainText("say \"hi\" <b>&</b>", Qt::WhiteSpaceNormal).toStdString());
  QToolTip::hideText();
}

TEST_F(GridCellsTest, TheCornerShowsTheRowCountAndItsTooltipTheSelectionAndTheLastFill) {
  forms::GridCorner& corner = grid_->Corner();
  EXPECT_TRUE(corner.isVisible());
  EXPECT_EQ(corner.Text().toStdString(), "7");
  // The corner's right edge meets the viewport's left, so it sits over the indicator column.
  EXPECT_EQ(corner.geometry().right() + 1, grid_->viewport()->geometry().left());
  ClickCell(1, 0);
  ClickCell(4, 0, Qt::ControlModifier);
  EXPECT_EQ(corner.ToolTipText().toStdString(), "2 selected of 7 rows");
  // 1204 rows show as "1,204" and 1.73 seconds as "1.7".
  grid_->SetLastFill(forms::LastFillFigures{1204, 1.73, "by the book"});
  EXPECT_EQ(corner.ToolTipText().toStdString(),
            "2 selected of 7 rows\n1,204 rows in 1.7 s by the book");

  QHelpEvent hover(QEvent::ToolTip, corner.rect().center(),
                   corner.mapToGlobal(corner.rect().center()));
  QApplication::sendEvent(&corner, &hover);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), corner.ToolTipText());
  QToolTip::hideText();

  // The indicator column widens for a count that needs it.
  db_.Exec(
      "with recursive n(i) as (select 8 union all select i + 1 from n where i < 120000) "
      "insert into Things select i, 'row', i, null from n");
  query_->Close();
  query_->Open();
  Settle();
  EXPECT_EQ(corner.Text().toStdString(), "120,000");
  EXPECT_GE(corner.width(), corner.fontMetrics().horizontalAdvance("120,000"));
  EXPECT_EQ(corner.geometry().right() + 1, grid_->viewport()->geometry().left());
  // The first 22 characters, "0 selected of 120,000 ", show the reopening left nothing selected.
  EXPECT_EQ(corner.ToolTipText().toStdString().substr(0, 22), "0 selected of 120,000 ");
}

struct ShownCase {
  std::string value;
  std::string shown;
};

TEST(CellTextTest, ACellShowsItsFirstLineUpToABoundAndMarksWhatItLeftOut) {
  const std::string many(forms::kShownCellCharacters + 5, 'a');
  // Each "ж" is two UTF-8 bytes. The bound counts characters, so kShownCellCharacters + 1 of them
  // are cut to kShownCellCharacters plus an ellipsis.
  const std::string cyrillic_many = [] {
    std::string text;
    for (int i = 0; i < forms::kShownCellCharacters + 1; ++i) text += "ж";
    return text;
  }();
  const std::string cyrillic_shown = [] {
    std::string text;
    for (int i = 0; i < forms::kShownCellCharacters; ++i) text += "ж";
    return text + "\u2026";
  }();
  // A text of exactly kShownCellCharacters gets no ellipsis; a CRLF ends the first line at the \r,
  // as a lone \n does.
  const ShownCase cases[] = {
      {"short", "short"},
      {"", ""},
      {"first\nsecond", "first\u2026"},
      {"first\r\nsecond", "first\u2026"},
      {many, std::string(forms::kShownCellCharacters, 'a') + "\u2026"},
      {std::string(forms::kShownCellCharacters, 'a'),
       std::string(forms::kShownCellCharacters, 'a')},
      {cyrillic_many, cyrillic_shown},
      {std::string(10'000'000, 'x'), std::string(forms::kShownCellCharacters, 'x') + "\u2026"},
  };
  for (const ShownCase& c : cases) {
    EXPECT_EQ(forms::ShownCellText(Variant(c.value)).toStdString(), c.shown)
        << c.value.substr(0, 20);
  }
  // The integer minimum shows in full, its sign included.
  EXPECT_EQ(forms::ShownCellText(Variant(std::int64_t{-2147483648})).toStdString(), "-2147483648");
  // The tooltip keeps the newline that the cell text cuts at.
  EXPECT_EQ(forms::CellToolTipText(Variant("a\nb")).toStdString(), "a\nb");
}

}  // namespace
