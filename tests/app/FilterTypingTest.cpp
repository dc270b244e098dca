// Typing into a filter field of the real window while its filter runs. The work is timed by a
// fake clock, so that the progress dialog and its guard are up at the filter's first safe point
// whatever the table's size, and the keys go through the window system to whichever window has
// the keyboard, as a keyboard's do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "ProgressUser.h"
#include "forms/FilterHeader.h"
#include "forms/GridView.h"

namespace app_testing {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::string>;
using forms::FilterHeader;

constexpr int kName = 1;
constexpr int kPrice = 2;

// Keys as a keyboard sends them: to the window that has the keyboard, through the window
// system's delivery.
QWindow* Keyboard() {
  QWindow* window = QGuiApplication::focusWindow();
  if (window == nullptr) ADD_FAILURE() << "no window has the keyboard";
  return window;
}
void Type(const std::string& keys) {
  for (const char key : keys) {
    if (QWindow* window = Keyboard()) QTest::keyClick(window, key);
  }
}
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  if (QWindow* window = Keyboard()) QTest::keyClick(window, key, modifiers);
}

// The first look at the filter's (or the sort's) own dialog: the handler around it, which waits
// for the database while a pending row is saved, may have shown its own first.
ProgressUser::When AtFirstLine(std::string start) {
  return [start](int, const std::string& line) { return line.starts_with(start); };
}

class FilterTypingTest : public AppTest {
 protected:
  void SetUp() override {
    db_.Exec(
        "create table OldTable (OldTableID integer primary key, OldTable_Name text(40), "
        "Price float);"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 400) "
        "insert into OldTable select i, case i % 8 when 0 then 'tea ' when 1 then 'team ' "
        "when 2 then 'steam ' when 3 then 'ta ' when 4 then 'Tea house ' when 5 then 'coffee ' "
        "when 6 then 'tex ' else 'xtea ' end || i, i * 1.5 from n;"
        "create table NewTable (oldtableID integer, oldtable_Name text(40), price float);"
        "insert into NewTable values (99, 'left from before', 0);");
    CreateForm();
    Open();
  }

  forms::GridView& Grid() { return *form_->DBGrid1->View(); }
  QLineEdit& Field(int column) { return *Grid().filter_header()->Field(column); }

  // Puts the keyboard in the field of `column` with a click, as a user does.
  void ClickInto(int column) {
    QLineEdit& field = Field(column);
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier,
                      QPoint(field.width() / 3, field.height() / 2));
    ProcessEvents();
    ASSERT_TRUE(field.hasFocus());
  }

  Rows NamesShown() {
    Rows names;
    const QAbstractItemModel& model = Grid().model();
    for (int row = 0; row < model.rowCount(); ++row) {
      names.push_back(model.data(model.index(row, kName)).toString().toStdString());
    }
    return names;
  }

  // The names that hold `text` in any letter case, in the table's order.
  Rows NamesHolding(const std::string& text) {
    return db_.Rows("select OldTable_Name from OldTable where instr(lower(OldTable_Name), '" +
                    text + "') > 0 order by OldTableID");
  }
};

struct TypingCase {
  const char* name;
  std::string before;            // typed and applied first, with no dialog
  std::function<void()> start;   // the keys that start the filter
  std::function<void()> during;  // the keys typed while it runs
  std::string after;             // what the field holds in the end
};

void PrintTo(const TypingCase& typing, std::ostream* out) { *out << typing.name; }

class TypingDuringAFilterTest : public FilterTypingTest,
                                public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingDuringAFilterTest, LandsInTheFieldAndTheRowsFollowIt) {
  const TypingCase& typing = GetParam();
  QGuiApplication::clipboard()->setText(QStringLiteral("ea"));
  ClickInto(kName);
  Type(typing.before);
  ProcessEvents();
  ASSERT_EQ(NamesShown(), NamesHolding(typing.before));

  ProgressUser user(1s);
  bool field_had_the_keyboard = false;
  user.ActWhen(AtFirstLine("Filtering "), [&](QProgressDialog&) {
    // The dialog is up (and the window system has done what it was asked meanwhile), and has
    // not taken the keyboard from the field.
    QCoreApplication::processEvents();
    field_had_the_keyboard = QApplication::focusWidget() == &Field(kName);
    typing.during();
  });
  typing.start();
  ProcessEvents();

  ASSERT_TRUE(user.acted());
  EXPECT_TRUE(field_had_the_keyboard);
  EXPECT_EQ(Field(kName).text().toStdString(), typing.after);
  EXPECT_EQ(NamesShown(), NamesHolding(typing.after));
  EXPECT_EQ(Grid().filter_header()->MarkOf(kName), FilterHeader::Mark::kNone);
  EXPECT_TRUE(Field(kName).hasFocus());
  EXPECT_EQ(VisibleProgressDialog(), nullptr);
  EXPECT_TRUE(Messages().empty()) << Messages().front();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypingDuringAFilterTest,
    ::testing::Values(TypingCase{"Letters", "", [] { Type("t"); }, [] { Type("ea"); }, "tea"},
                      TypingCase{"Backspace", "te", [] { Type("x"); },
                                 [] {
                                   Press(Qt::Key_Backspace);
                                   Type("a");
                                 },
                                 "tea"},
                      TypingCase{"Delete", "tea",
                                 [] {
                                   Press(Qt::Key_Home);
                                   Type("x");
                                 },
                                 [] {
                                   Press(Qt::Key_Left);
                                   Press(Qt::Key_Delete);
                                 },
                                 "tea"},
                      TypingCase{"Paste", "", [] { Type("t"); },
                                 [] { Press(Qt::Key_V, Qt::ControlModifier); }, "tea"},
                      TypingCase{"AllReplaced", "coffee", [] { Press(Qt::Key_Backspace); },
                                 [] {
                                   Press(Qt::Key_A, Qt::ControlModifier);
                                   Type("ta");
                                 },
                                 "ta"}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

TEST_F(FilterTypingTest, EscStopsTheFilterAndTheTextStaysMarkedUntilEnterAppliesIt) {
  ClickInto(kName);
  Type("te");
  ProcessEvents();
  const Rows shown_before = NamesShown();
  {
    ProgressUser user(1s);
    user.ActWhen(AtFirstLine("Filtering "), [](QProgressDialog&) {
      QCoreApplication::processEvents();
      Press(Qt::Key_Escape);
    });
    Type("a");
    ProcessEvents();
    ASSERT_TRUE(user.acted());
  }
  EXPECT_EQ(Messages(), Rows{"Filtering stopped: the rows are shown as they were."});
  EXPECT_EQ(Field(kName).text(), "tea");
  EXPECT_EQ(NamesShown(), shown_before);
  EXPECT_EQ(Grid().filter_header()->MarkOf(kName), FilterHeader::Mark::kNotApplied);
  EXPECT_TRUE(Field(kName).toolTip().contains("Enter applies it"))
      << Field(kName).toolTip().toStdString();
  // The keyboard is back in the field once the box is gone.
  ASSERT_TRUE(Field(kName).hasFocus());

  Press(Qt::Key_Return);
  ProcessEvents();
  EXPECT_EQ(NamesShown(), NamesHolding("tea"));
  EXPECT_EQ(Field(kName).text(), "tea");
  EXPECT_EQ(Grid().filter_header()->MarkOf(kName), FilterHeader::Mark::kNone);
  EXPECT_TRUE(Field(kName).toolTip().isEmpty());
  EXPECT_TRUE(Grid().hasFocus());  // as Enter does in a field applied already
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(FilterTypingTest, TheRestOfTheWindowAndSortingStayGuarded) {
  ClickInto(kName);
  {
    ProgressUser user(1s);
    user.ActWhen(AtFirstLine("Filtering "), [this](QProgressDialog&) {
      QCoreApplication::processEvents();
      // A click as the window system brings it: to the window, at the button.
      QWidget* button = form_->Bt_ClonePK->Widget();
      QTest::mouseClick(button->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        button->mapTo(button->window(), button->rect().center()));
      QTest::keyClick(&Grid(), Qt::Key_A, Qt::ControlModifier);
      Type("ea");
    });
    Type("t");
    ProcessEvents();
    ASSERT_TRUE(user.acted());
  }
  EXPECT_EQ(Field(kName).text(), "tea");
  EXPECT_EQ(NamesShown(), NamesHolding("tea"));
  EXPECT_EQ(Grid().SelectedCount(), 0);
  EXPECT_EQ(NewTableRows(), Rows{"99|left from before|0.0"});  // no copy ran, then or later

  // A sort lets no key into the field that has the keyboard.
  QHeaderView* titles = Grid().horizontalHeader();
  ProgressUser user(1s);
  user.ActWhen(AtFirstLine("Sorting "), [](QProgressDialog&) {
    QCoreApplication::processEvents();
    Type("m");
  });
  QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(titles->sectionViewportPosition(kPrice) + 5, titles->height() / 3));
  ProcessEvents();
  ASSERT_TRUE(user.acted());
  EXPECT_EQ(titles->sortIndicatorSection(), kPrice);
  EXPECT_EQ(Field(kName).text(), "tea");
  EXPECT_EQ(NamesShown(), NamesHolding("tea"));
  EXPECT_TRUE(Messages().empty()) << Messages().front();
}

}  // namespace
}  // namespace app_testing
