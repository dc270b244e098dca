// The upper grid of the real window under a person's keys: a refused value, a refused save, an
// inserted row given up, a deletion; every box answered as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "data/DataSet.h"

namespace app_testing {
namespace {

class GridHandsTest : public AppTest {
 protected:
  void SetUp() override {
    db_.CreateOldTable(30);
    CreateForm();
    form_->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Widget()));
    Open();
    grid_ = form_->DBGrid1->View();
    dataset_ = form_->DBGrid1->DataSource()->DataSet();
  }

  // Presses and releases a key where the keyboard would send it: to the widget that has the
  // focus at each moment (the press may close an editor or open a box).
  template <class KeyOrCharacter>
  void Stroke(KeyOrCharacter key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the keys";
    QTest::keyPress(target, key, modifiers);
    ProcessEvents();
    if ((target = QApplication::focusWidget()) != nullptr) {
      QTest::keyRelease(target, key, modifiers);
    }
    ProcessEvents();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Stroke(key, modifiers);
  }
  // Types `text` a key at a time (the first key opens the cell's editor).
  void Type(const std::string& text) {
    for (const char character : text) Stroke(character, Qt::NoModifier);
  }
  void ClickCell(int row, int column) {
    const QModelIndex index = grid_->model().index(row, column);
    grid_->scrollTo(index);
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid_->visualRect(index).center());
    ProcessEvents();
  }
  // The row the indicator marks, 0-based, as the grid paints it.
  int MarkedRow() {
    for (int row = 0; row < grid_->model().rowCount(); ++row) {
      if (!grid_->model().headerData(row, Qt::Vertical, Qt::DisplayRole).toString().isEmpty()) {
        return row;
      }
    }
    return -1;
  }

  forms::GridView* grid_ = nullptr;
  TDataSet* dataset_ = nullptr;
};

TEST_F(GridHandsTest, AValueRefusedOnEnterShowsOneBoxAndTheNextKeyStillWorks) {
  ClickCell(3, 2);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    watcher_->clear();
    Type("abc");
    Key(Qt::Key_Return);
    ASSERT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
    EXPECT_NE(Messages()[0].find("'abc' is not a valid floating point value"), std::string::npos)
        << Messages()[0];
    // The refused value is still in the open editor, to be mended or given up.
    EXPECT_EQ(dataset_->RecNo(), 4);
    Key(Qt::Key_Escape);
    Key(Qt::Key_Escape);
    EXPECT_EQ(dataset_->State(), dsBrowse);
    EXPECT_FALSE(grid_->IsEditing());
  }
  // The next value goes in with Enter.
  Type("7.25");
  Key(Qt::Key_Return);
  EXPECT_EQ(dataset_->State(), dsBrowse);
  EXPECT_EQ(db_.Rows("select Price from OldTable where OldTableID = 4"),
            std::vector<std::string>{"7.25"});
  Key(Qt::Key_Down);
  EXPECT_EQ(dataset_->RecNo(), 5);
  EXPECT_EQ(MarkedRow(), 4);
}

}  // namespace
}  // namespace app_testing
