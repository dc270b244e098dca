// The real main window's layout: every control's parent, geometry and caption as the widgets show
// them, at the density the layout was designed for, on a 96 pixels-per-inch screen, and after the
// window is resized.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "AppFixture.h"

namespace app_testing {
namespace {

class MainWindowTest : public AppTest {
 protected:
  MainWindowTest() { Screen->SetPixelsPerInch(120); }
  ~MainWindowTest() override { Screen->SetPixelsPerInch(0); }

  QRect Shown(const std::string& name) {
    auto* control = dynamic_cast<TControl*>(form_->FindComponent(name));
    if (control == nullptr || control->Widget() == nullptr) return QRect();
    return control->Widget()->geometry();
  }
};

struct ControlRow {
  const char* name;
  const char* parent;
  const char* caption;  // as shown, UTF-8; nullptr for the grids and panels
};

// Every control of the window, in the order of the layout.
const ControlRow kControls[] = {
    {"Panel_Grid", "Form1", nullptr},
    {"DBGrid1", "Panel_Grid", nullptr},
    {"DBGrid2", "Panel_Grid", nullptr},
    {"Panel_Top", "Form1", nullptr},
    {"Label1", "Panel_Top", "Вставить отобранные записи методом ..."},
    {"Bt_Open", "Panel_Top", "Open / Refresh"},
    {"Bt_ClonePSQL", "Panel_Top", "Парамтриз. запрос"},
    {"Bt_CloneInsert", "Panel_Top", "Table->Insert()"},
    {"Bt_ClonePK", "Panel_Top", "Использование PK"},
};

// Where every control belongs in a client area of `width` x `height`, when design pixels become
// `scale(value)` screen pixels: the panels and grids by their alignment (the band and the lower
// grid keep their scaled heights, the panels' bevels are one pixel), the rest where the layout
// puts them.
template <class Scale>
std::map<std::string, QRect> ExpectedGeometry(int width, int height, Scale scale) {
  const int top = scale(65);
  const int lower = scale(138);
  const int grid_height = height - top;
  auto at = [&scale](int left, int top, int width, int height) {
    return QRect(scale(left), scale(top), scale(width), scale(height));
  };
  return {
      {"Panel_Top", QRect(0, 0, width, top)},
      {"Panel_Grid", QRect(0, top, width, grid_height)},
      {"DBGrid1", QRect(1, 1, width - 2, grid_height - 2 - lower)},
      {"DBGrid2", QRect(1, grid_height - 1 - lower, width - 2, lower)},
      {"Label1", at(124, 4, 389, 25)},
      {"Bt_Open", at(4, 16, 105, 25)},
      {"Bt_ClonePSQL", at(124, 32, 141, 25)},
      {"Bt_CloneInsert", at(268, 32, 105, 25)},
      {"Bt_ClonePK", at(376, 32, 137, 25)},
  };
}

int Unscaled(int value) { return value; }

// Every caption fits inside its control's frame, which is one pixel on each side: nothing is cut
// off at either end.
void ExpectCaptionsFit(TForm1& form) {
  for (TControl* control :
       {static_cast<TControl*>(form.Label1), static_cast<TControl*>(form.Bt_Open),
        static_cast<TControl*>(form.Bt_ClonePSQL), static_cast<TControl*>(form.Bt_CloneInsert),
        static_cast<TControl*>(form.Bt_ClonePK)}) {
    QWidget* widget = control->Widget();
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
    const QFontMetrics metrics(widget->font());
    EXPECT_LE(metrics.horizontalAdvance(text), widget->width() - 2)
        << control->Name() << " in " << QFontInfo(widget->font()).family().toStdString();
    EXPECT_LE(metrics.height(), widget->height() - 2) << control->Name();
  }
}

TEST_F(MainWindowTest, At120PixelsPerInchEveryControlIsWhereTheLayoutPutsIt) {
  CreateForm();
  QWidget* window = form_->Widget();
  EXPECT_EQ(window->windowTitle(), "Form1");
  EXPECT_EQ(window->size(), QSize(555, 532));
  EXPECT_EQ(window->font().pixelSize(), 13);

  // The numbers of the layout, spelled out once.
  const std::map<std::string, QRect> expected = ExpectedGeometry(555, 532, Unscaled);
  EXPECT_EQ(expected.at("Panel_Grid"), QRect(0, 65, 555, 467));
  EXPECT_EQ(expected.at("DBGrid1"), QRect(1, 1, 553, 327));
  EXPECT_EQ(expected.at("DBGrid2"), QRect(1, 328, 553, 138));

  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.name);
    auto* control = dynamic_cast<TControl*>(form_->FindComponent(row.name));
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->Parent(), nullptr);
    EXPECT_EQ(control->Parent()->Name(), row.parent);
    EXPECT_EQ(control->Owner(), form_.get());
    EXPECT_EQ(control->Widget()->parentWidget(), control->Parent()->Widget());
    EXPECT_TRUE(control->Widget()->isVisible());
    EXPECT_EQ(Shown(row.name), expected.at(row.name));
    EXPECT_EQ(QRect(control->Left(), control->Top(), control->Width(), control->Height()),
              expected.at(row.name));
    QString caption;
    if (auto* label = qobject_cast<QLabel*>(control->Widget())) caption = label->text();
    if (auto* button = qobject_cast<QPushButton*>(control->Widget())) caption = button->text();
    EXPECT_EQ(caption, row.caption != nullptr ? QString::fromUtf8(row.caption) : QString());
  }

  auto* label = static_cast<QLabel*>(form_->Label1->Widget());
  EXPECT_EQ(label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);

  using Options = TDBGridOptions;
  const Options upper = GridOptionBit(dgEditing) | GridOptionBit(dgTitles) |
                        GridOptionBit(dgIndicator) | GridOptionBit(dgColumnResize) |
                        GridOptionBit(dgColLines) | GridOptionBit(dgRowLines) |
                        GridOptionBit(dgTabs) | GridOptionBit(dgConfirmDelete) |
                        GridOptionBit(dgCancelOnExit) | GridOptionBit(dgMultiSelect);
  EXPECT_EQ(form_->DBGrid1->Options(), upper);
  EXPECT_FALSE(form_->DBGrid1->ReadOnly());
  EXPECT_EQ(form_->DBGrid2->Options(), TDBGrid::kDefaultOptions);
  EXPECT_TRUE(form_->DBGrid2->ReadOnly());

  // Tab walks the grids, then the buttons left to right; the label takes no focus.
  const std::vector<QWidget*> tab_order = {
      form_->DBGrid1->Widget(),      form_->DBGrid2->Widget(),        form_->Bt_Open->Widget(),
      form_->Bt_ClonePSQL->Widget(), form_->Bt_CloneInsert->Widget(), form_->Bt_ClonePK->Widget()};
  std::vector<QWidget*> chain = {tab_order.front()};
  QWidget* widget = tab_order.front();
  for (int steps = 0; steps < 200; ++steps) {
    widget = widget->nextInFocusChain();
    if (widget == tab_order.front()) break;
    if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->window() == window) {
      chain.push_back(widget);
    }
  }
  EXPECT_EQ(chain, tab_order);
  EXPECT_EQ(window->focusWidget(), form_->DBGrid1->Widget());
  ExpectCaptionsFit(*form_);
}

TEST_F(MainWindowTest, At96PixelsPerInchSizesFollowTheTextTheScaledFontMakes) {
  Screen->SetPixelsPerInch(96);
  CreateForm();
  // round(13 * 96 / 120) = 10 pixels, for the window and the grids' titles alike.
  const QFont font = form_->Widget()->font();
  EXPECT_EQ(font.pixelSize(), 10);
  EXPECT_EQ(form_->DBGrid1->View()->horizontalHeader()->font().pixelSize(), 10);
  const int text = QFontMetrics(font).height();
  ASSERT_NE(text, 16) << "the scaling would not show";
  auto scaled = [text](int value) { return MulDiv(value, text, 16); };

  EXPECT_EQ(form_->Widget()->size(), QSize(scaled(555), scaled(532)));
  const std::map<std::string, QRect> expected = ExpectedGeometry(scaled(555), scaled(532), scaled);
  for (const ControlRow& row : kControls) {
    EXPECT_EQ(Shown(row.name), expected.at(row.name)) << row.name;
  }
  ExpectCaptionsFit(*form_);
}

TEST_F(MainWindowTest, ResizingKeepsTheBandAndTheLowerGridAndGivesTheRestToTheUpperGrid) {
  CreateForm();
  struct Size {
    const char* how;
    int width;
    int height;
  };
  const Size sizes[] = {
      {"client size set", 800, 700}, {"dragged smaller", 520, 400}, {"dragged back", 555, 532}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.how);
    if (std::string(size.how) == "client size set") {
      form_->SetClientWidth(size.width);
      form_->SetClientHeight(size.height);
    } else {
      form_->Widget()->resize(size.width, size.height);
    }
    ProcessEvents();
    EXPECT_EQ(form_->ClientWidth(), size.width);
    EXPECT_EQ(form_->ClientHeight(), size.height);
    const std::map<std::string, QRect> expected =
        ExpectedGeometry(size.width, size.height, Unscaled);
    for (const ControlRow& row : kControls) {
      EXPECT_EQ(Shown(row.name), expected.at(row.name)) << row.name;
    }
  }
}

// Where the keys go from each control, as a keyboard-only user moves: Ctrl+Tab and Ctrl+Shift+Tab
// leave a grid (where Tab moves between cells), Tab moves on from a button.
TEST_F(MainWindowTest, CtrlTabLeavesAGridAndEveryControlThatTakesFocusHasAName) {
  db_.CreateOldTable(10);
  db_.Exec(testing_support::kCreateNewTable);
  db_.Exec("insert into NewTable values (1, 'Name 1', 1.5)");
  CreateForm();
  form_->Widget()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
  Open();
  ClickRow(form_->DBGrid1, 2);
  auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    ProcessEvents();
  };
  struct Step {
    const char* how;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    TControl* then;  // the control that has the keys afterwards
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Qt::KeyboardModifiers ctrl_shift = Qt::ControlModifier | Qt::ShiftModifier;
  const Step steps[] = {
      {"Tab in the upper grid", Qt::Key_Tab, Qt::NoModifier, form_->DBGrid1},
      {"Ctrl+Tab out of the upper grid", Qt::Key_Tab, ctrl, form_->DBGrid2},
      {"Ctrl+Tab out of the lower grid", Qt::Key_Tab, ctrl, form_->Bt_Open},
      {"Tab", Qt::Key_Tab, Qt::NoModifier, form_->Bt_ClonePSQL},
      {"Tab", Qt::Key_Tab, Qt::NoModifier, form_->Bt_CloneInsert},
      {"Tab", Qt::Key_Tab, Qt::NoModifier, form_->Bt_ClonePK},
      {"Tab round", Qt::Key_Tab, Qt::NoModifier, form_->DBGrid1},
      {"Ctrl+Shift+Tab back out of the upper grid", Qt::Key_Backtab, ctrl_shift, form_->Bt_ClonePK},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, form_->Bt_CloneInsert},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, form_->Bt_ClonePSQL},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, form_->Bt_Open},
      {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, form_->DBGrid2},
      {"Ctrl+Shift+Tab back out of the lower grid", Qt::Key_Backtab, ctrl_shift, form_->DBGrid1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.how);
    press(step.key, step.modifiers);
    EXPECT_EQ(QApplication::focusWidget(), step.then->Widget());
  }

  // From an open cell editor too: the editor gives its text to the row as it loses the keys.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
  ProcessEvents();
  ASSERT_TRUE(form_->DBGrid1->View()->IsEditing());
  press(Qt::Key_Tab, ctrl);
  EXPECT_EQ(QApplication::focusWidget(), form_->DBGrid2->Widget());
  EXPECT_FALSE(form_->DBGrid1->View()->IsEditing());
  EXPECT_TRUE(Messages().empty()) << Messages().front();

  // Every control that takes the keys says what it is.
  EXPECT_EQ(form_->DBGrid1->Widget()->accessibleName(), "OldTable rows");
  EXPECT_EQ(form_->DBGrid2->Widget()->accessibleName(), "NewTable rows");
  int named = 0;
  for (QWidget* widget : form_->Widget()->findChildren<QWidget*>()) {
    if ((widget->focusPolicy() & Qt::TabFocus) == 0 || !widget->isVisible()) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(accessible, nullptr) << widget->metaObject()->className();
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
        << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    ++named;
  }
  EXPECT_EQ(named, 6);
}

// Made as small as it goes, at each screen density, the window still works: the upper grid shows
// its title and three rows, the lower its title and one row, the band's buttons are whole.
TEST_F(MainWindowTest, AtItsSmallestTheWindowShowsThreeUpperRowsOneLowerRowAndWholeButtons) {
  db_.CreateOldTable(10);
  db_.Exec(testing_support::kCreateNewTable);
  db_.Exec("insert into NewTable values (1, 'Name 1', 1.5)");
  for (const int density : {120, 96, 144}) {
    SCOPED_TRACE(density);
    form_.reset();
    Screen->SetPixelsPerInch(density);
    CreateForm();
    Open();
    QWidget* window = form_->Widget();
    window->resize(1, 1);
    ProcessEvents();
    ASSERT_EQ(window->size(), window->minimumSize());
    struct Grid {
      TDBGrid* grid;
      int rows;
    };
    for (const Grid& shown : {Grid{form_->DBGrid1, 3}, Grid{form_->DBGrid2, 1}}) {
      SCOPED_TRACE(shown.grid->Name());
      forms::GridView* view = shown.grid->View();
      ASSERT_GE(view->model().rowCount(), shown.rows);
      EXPECT_TRUE(view->horizontalHeader()->isVisible());
      EXPECT_GE(view->horizontalHeader()->height(),
                QFontMetrics(view->horizontalHeader()->font()).height());
      const int last = shown.rows - 1;
      EXPECT_LE(view->rowViewportPosition(last) + view->rowHeight(last),
                view->viewport()->height());
      EXPECT_GE(view->rowViewportPosition(0), 0);
    }
    for (TControl* control :
         {static_cast<TControl*>(form_->Bt_Open), static_cast<TControl*>(form_->Bt_ClonePSQL),
          static_cast<TControl*>(form_->Bt_CloneInsert), static_cast<TControl*>(form_->Bt_ClonePK),
          static_cast<TControl*>(form_->Label1)}) {
      QWidget* widget = control->Widget();
      const QRect shown_at(widget->mapTo(window, QPoint(0, 0)), widget->size());
      EXPECT_TRUE(window->rect().contains(shown_at))
          << control->Name() << " at " << shown_at.x() << "," << shown_at.y() << " "
          << shown_at.width() << "x" << shown_at.height() << " in " << window->width() << "x"
          << window->height();
    }
    ExpectCaptionsFit(*form_);
  }
}

}  // namespace
}  // namespace app_testing
