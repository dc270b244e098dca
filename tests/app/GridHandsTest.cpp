// The upper grid of the real window under a person's keys, on every engine: a refused value, a
// save the database refuses, an inserted row given up, a deletion; every box answered as a user
// would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <string>
#include <vector>

#include "AnyEngineAppTest.h"
#include "data/DataSet.h"

namespace app_testing {
namespace {

using Rows = std::vector<std::string>;
using testing_support::Engine;

class GridHandsTest : public AnyEngineAppTest, public ::testing::WithParamInterface<Engine> {
 protected:
  void SetUp() override {
    UseEngine(GetParam());
    if (IsSkipped()) return;
    database_->CreateOldTable(30);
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
    // On a real display the window gets the keys back from a closed box a moment later, as the
    // X server tells it; a user waits for that too.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 2000))
        << "no widget has the keys";
    QWidget* target = QApplication::focusWidget();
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

  // `column` of the row with key `key`, as the database holds it now.
  Rows Column(const std::string& column, const std::string& key) {
    return database_->Rows("select \"" + column +
                           "\" from \"OldTable\" where \"OldTableID\" = " + key);
  }
  // Gives up whatever is pending in the grid, a key at a time, as a user would with Esc.
  void GiveUpWithEsc() {
    for (int i = 0; i < 2 && (grid_->IsEditing() || dataset_->State() != dsBrowse); ++i) {
      Key(Qt::Key_Escape);
    }
  }

  // The key of the current row, as the dataset holds it.
  std::string CurrentKey() { return dataset_->FieldByName("OldTableID")->AsString(); }
  // The keys of the rows the grid paints as selected.
  Rows HighlightedKeys() {
    Rows keys;
    const TBookmarkList& selected = grid_->selected_rows();
    for (int i = 0; i < selected.Count(); ++i) {
      const std::size_t position = dataset_->PositionOf(selected.Items(i).row);
      keys.push_back(VarToStr(dataset_->ValueAt(position, 0)));
    }
    return keys;
  }

  forms::GridView* grid_ = nullptr;
  TDataSet* dataset_ = nullptr;
};

TEST_P(GridHandsTest, AValueRefusedOnEnterShowsOneBoxAndTheNextKeyStillWorks) {
  ClickCell(3, 2);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    watcher_->clear();
    Type("abc");
    Key(Qt::Key_Return);
    ASSERT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
    EXPECT_NE(Messages()[0].find("'abc' is not a valid floating point value"), std::string::npos)
        << Messages()[0];
    // The refused value is still in the open editor, selected, to be typed over or given up.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }, 2000))
        << "the editor does not have the keys";
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    EXPECT_EQ(editor->selectedText(), "abc");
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
  EXPECT_EQ(Column("Price", "4"), Rows{"7.25"});
  Key(Qt::Key_Down);
  EXPECT_EQ(dataset_->RecNo(), 5);
  EXPECT_EQ(MarkedRow(), 4);
}

// How a user confirms a row whose save the database then refuses (another session changed it).
struct SaveGesture {
  const char* name;
  bool tab_first;  // Tab confirms the cell first, leaving the row pending
  enum { kEnter, kDown, kClickAnotherRow } then;
};
const SaveGesture kSaveGestures[] = {
    {"EnterInTheEditor", false, SaveGesture::kEnter},
    {"EnterAfterTab", true, SaveGesture::kEnter},
    {"DownAfterTab", true, SaveGesture::kDown},
    {"ClickAnotherRowAfterTab", true, SaveGesture::kClickAnotherRow},
};

TEST_P(GridHandsTest, ASaveTheDatabaseRefusesShowsOneBoxAndKeepsTheRowInEdit) {
  int row = 1;
  for (const SaveGesture& gesture : kSaveGestures) {
    SCOPED_TRACE(gesture.name);
    row += 3;
    watcher_->clear();
    ClickCell(row, 1);
    const std::string key = dataset_->FieldByName("OldTableID")->AsString();
    Type("Mine");
    if (gesture.tab_first) Key(Qt::Key_Tab);
    database_->Exec("update \"OldTable\" set \"OldTable_Name\" = 'Theirs' where \"OldTableID\" = " +
                    key);
    switch (gesture.then) {
      case SaveGesture::kEnter:
        Key(Qt::Key_Return);
        break;
      case SaveGesture::kDown:
        Key(Qt::Key_Down);
        break;
      case SaveGesture::kClickAnotherRow:
        ClickCell(row + 2, 1);
        break;
    }
    ASSERT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
    EXPECT_EQ(Messages()[0], "The row with OldTableID " + key +
                                 " was changed by another program since it was read; your change "
                                 "was not saved. Open / Refresh shows its current contents.");
    EXPECT_EQ(dataset_->RecNo(), row + 1);
    EXPECT_EQ(dataset_->State(), dsEdit);
    EXPECT_EQ(MarkedRow(), row);
    EXPECT_EQ(Column("OldTable_Name", key), Rows{"Theirs"});
    GiveUpWithEsc();
    EXPECT_EQ(dataset_->State(), dsBrowse);
    EXPECT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
  }
}

TEST_P(GridHandsTest, AnEmptiedKeyIsRefusedAsAValueThatDoesNotFitItsColumn) {
  watcher_->clear();
  ClickCell(6, 0);
  Type("9");
  Key(Qt::Key_Backspace);
  Key(Qt::Key_Return);
  ASSERT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
  // The one wording of refused values; the type is named as the engine declares it.
  EXPECT_TRUE(Messages()[0].starts_with(
      "The value null for column \"OldTableID\" of table \"OldTable\" does not fit its type "))
      << Messages()[0];
  EXPECT_TRUE(Messages()[0].ends_with("never null.") || Messages()[0].ends_with("no null."))
      << Messages()[0];
  EXPECT_EQ(dataset_->State(), dsEdit);
  GiveUpWithEsc();
  EXPECT_EQ(dataset_->State(), dsBrowse);
  EXPECT_EQ(Column("OldTableID", "7"), Rows{"7"});
  EXPECT_EQ(Messages().size(), 1u) << ::testing::PrintToString(Messages());
}

TEST_P(GridHandsTest, AfterInsertAndEscTheRowYouSeeIsTheRowYouDelete) {
  ClickCell(23, 1);
  const std::string key = CurrentKey();
  ASSERT_EQ(HighlightedKeys(), Rows{key});
  Key(Qt::Key_Insert);
  EXPECT_EQ(dataset_->State(), dsInsert);
  EXPECT_EQ(MarkedRow(), 23);  // the new row stands where the user was
  Key(Qt::Key_Escape);
  EXPECT_EQ(dataset_->State(), dsBrowse);
  EXPECT_EQ(CurrentKey(), key);
  EXPECT_EQ(MarkedRow(), 23);
  EXPECT_EQ(grid_->currentIndex().row(), 23);
  EXPECT_EQ(HighlightedKeys(), Rows{key});

  // The question names the row by its key; answering Cancel keeps it, OK deletes exactly it.
  const int rows = dataset_->RecordCount();
  for (const auto answer : {QMessageBox::Cancel, QMessageBox::Ok}) {
    watcher_ = std::make_unique<testing_support::MessageBoxWatcher>(answer);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Messages(), Rows{"Delete the row with OldTableID " + key + "?"});
  }
  EXPECT_EQ(dataset_->RecordCount(), rows - 1);
  EXPECT_EQ(Column("OldTableID", key), Rows{});
  EXPECT_EQ(database_->Rows("select count(*) from \"OldTable\""), Rows{std::to_string(rows - 1)});
  EXPECT_EQ(MarkedRow(), 23);
  EXPECT_NE(CurrentKey(), key);
}

INSTANTIATE_TEST_SUITE_P(Engines, GridHandsTest, ::testing::ValuesIn(testing_support::AllEngines()),
                         [](const auto& info) {
                           return testing_support::EngineParamName(info.param);
                         });

}  // namespace
}  // namespace app_testing
