// Long work in the real window: the progress dialog, stopping it, a close request meanwhile,
// input made meanwhile, and what a failed copy says it left behind. The work is timed by a fake
// clock, and a "user" looks at the screen every time the work lets events run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "AnyEngineAppTest.h"
#include "AppFixture.h"
#include "ProgressUser.h"
#include "app/Program.h"
#include "forms/Application.h"
#include "forms/Progress.h"

namespace app_testing {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::string>;

// Clicks the first child button whose text is "Stop" and returns at once. A dialog without one
// records a non-fatal failure, so the test still checks what the work left behind.
void PressStop(QProgressDialog& dialog) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == "Stop") {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
  }
  ADD_FAILURE() << "the dialog has no Stop button";
}

// Sends Esc to the dialog itself. PressEscInTheWindow below sends it to the dialog's parent window
// instead.
void PressEsc(QProgressDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }

// Esc where the keyboard was before the dialog came up: in the window behind it.
void PressEscInTheWindow(QProgressDialog& dialog) {
  QTest::keyClick(dialog.parentWidget(), Qt::Key_Escape);
}

// Picks which of the window's buttons a case clicks; Button() maps each value to it. kOpen is Open
// / Refresh itself, so its cases skip the opening and selection that the copies need first.
enum class Job { kParametrised, kTableInsert, kKeyList, kOpen };

// One row of the StopTest table: the work, when and how the ProgressUser acts on the dialog, and
// the state LeavesWhatItSays expects once the click returns.
struct StopCase {
  const char* name;
  Job job;
  int rows;  // in OldTable, all selected for a copy
  ProgressUser::When when;
  ProgressUser::Act how;
  Rows new_table;        // afterwards
  TDataSetState target;  // ADOTable2 afterwards
  bool source_open;      // ADOQuery1 afterwards
  std::string message;   // the one message
};

// gtest prints a parameter with this in failure output; the name alone keeps that output short.
void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

// Expected NewTable contents, one "id|name|price" string per row, as NewTableRows() gives them.
// kBefore is the row Tables() puts there, so seeing it means the work never reached NewTable.
const Rows kNone = {};
const Rows kFirstTwo = {"1|Name 1|1.5", "2|Name 2|3.0"};
const Rows kFirstFour = {"1|Name 1|1.5", "2|Name 2|3.0", "3|Name 3|4.5", "4|Name 4|6.0"};
const Rows kBefore = {"99|left from before|0.0"};

// Runs on the program's file database db_, with helpers shared by the stop, timing, input and
// failure tests.
class ProgressTest : public AppTest {
 protected:
  // NewTable starts with one leftover row, so a copy that re-created NewTable can be told from
  // work that stopped before touching it.
  void Tables(int rows) {
    db_.CreateOldTable(rows);
    db_.Exec(
        "create table NewTable (oldtableID integer, oldtable_Name text(40), price float);"
        "insert into NewTable values (99, 'left from before', 0);");
  }
  // Events are processed after Ctrl+A so the selection is in place before the next click reads it.
  void SelectAll() {
    ClickRow(form_->DBGrid1, 0);
    QTest::keyClick(form_->DBGrid1->Widget(), Qt::Key_A, Qt::ControlModifier);
    ProcessEvents();
  }
  // Only a value outside the enum falls through the switch to nullptr.
  TBitBtn* Button(Job job) {
    switch (job) {
      case Job::kParametrised:
        return form_->Bt_ClonePSQL;
      case Job::kTableInsert:
        return form_->Bt_CloneInsert;
      case Job::kKeyList:
        return form_->Bt_ClonePK;
      case Job::kOpen:
        return form_->Bt_Open;
    }
    return nullptr;
  }
};

class StopTest : public ProgressTest, public ::testing::WithParamInterface<StopCase> {};

// Each case runs the job, lets the ProgressUser act once, then checks NewTable, both datasets, the
// grids, the selection and the single message.
TEST_P(StopTest, LeavesWhatItSays) {
  const StopCase& stop = GetParam();
  Tables(stop.rows);
  CreateForm();
  // For kOpen, the click under test is the opening itself, so the window is left unopened here.
  if (stop.job != Job::kOpen) {
    Open();
    SelectAll();
    ASSERT_EQ(form_->DBGrid1->SelectedRows()->Count(), stop.rows);
  }
  // Drops messages from setup, so Messages() holds only what the stopped work said.
  watcher_->clear();
  // At 1 s per step the fake clock is past the dialog's half-second delay at the first step, so
  // every line the work shows is seen.
  ProgressUser user(1s);
  user.ActWhen(stop.when, stop.how);

  Click(Button(stop.job));

  // On failure, prints every line the user saw, to show where the dialog stood when no case
  // matched.
  EXPECT_TRUE(user.acted()) << ::testing::PrintToString(user.lines());
  EXPECT_EQ(user.title(), Application->Title());
  // The dialog must be gone once the click returns, whatever stopped the work.
  EXPECT_EQ(VisibleProgressDialog(), nullptr);
  EXPECT_EQ(NewTableRows(), stop.new_table);
  EXPECT_EQ(form_->ADOTable2->State(), stop.target);
  if (stop.job != Job::kOpen) {
    // A stopped copy leaves the lower grid on NewTable as it stands.
    EXPECT_EQ(form_->DBGrid2->DataSource()->DataSet(), form_->ADOTable2);
    // The lower grid's row count must match the rows actually left in NewTable.
    EXPECT_EQ(form_->DBGrid2->View()->model().rowCount(), static_cast<int>(stop.new_table.size()));
  }
  // An opening stopped while reading OldTable leaves ADOQuery1 closed; one stopped at NewTable has
  // OldTable open already.
  EXPECT_EQ(form_->ADOQuery1->Active(), stop.source_open);
  // Exactly one message, compared whole.
  EXPECT_EQ(Messages(), std::vector<std::string>{stop.message});
  if (stop.job != Job::kOpen) {
    // A stop keeps the selection of the source rows.
    EXPECT_EQ(form_->DBGrid1->SelectedRows()->Count(), stop.rows);
  }
}

// For example, a stop at "Copying row 3 of 5" lands before row 3 is written, hence "2 of 5".
const std::string kNothingCopied = "Copy stopped: nothing was copied; NewTable is empty.";
const std::string kTwoOfFive = "Copy stopped: 2 of 5 rows were copied into NewTable.";
const std::string kFourOfFive = "Copy stopped: 4 of 5 rows were copied into NewTable.";

// The key list's statement starts after one look per selected row and one before it runs.
constexpr int kKeyRows = 500;

// Copy stops at row n of 5 keep n - 1 rows. With 500 keys, AtLook(1) is the first key and
// AtLook(500) the last; by the comment above, AtLook(502) is the first look after the one before
// the statement, so it falls inside the statement. The key list always keeps nothing.
INSTANTIATE_TEST_SUITE_P(
    Positions, StopTest,
    ::testing::Values(
        StopCase{"ParametrisedAtTheFirstRow", Job::kParametrised, 5,
                 AtLine("Copying row 1 of 5 into NewTable"), PressStop, kNone, dsBrowse, true,
                 kNothingCopied},
        StopCase{"ParametrisedInTheMiddle", Job::kParametrised, 5,
                 AtLine("Copying row 3 of 5 into NewTable"), PressEsc, kFirstTwo, dsBrowse, true,
                 kTwoOfFive},
        StopCase{"ParametrisedAtTheLastRow", Job::kParametrised, 5,
                 AtLine("Copying row 5 of 5 into NewTable"), PressStop, kFirstFour, dsBrowse, true,
                 kFourOfFive},
        StopCase{"TableInsertAtTheFirstRow", Job::kTableInsert, 5,
                 AtLine("Copying row 1 of 5 into NewTable"), PressEscInTheWindow, kNone, dsBrowse,
                 true, kNothingCopied},
        StopCase{"TableInsertInTheMiddle", Job::kTableInsert, 5,
                 AtLine("Copying row 3 of 5 into NewTable"), PressStop, kFirstTwo, dsBrowse, true,
                 kTwoOfFive},
        StopCase{"TableInsertAtTheLastRow", Job::kTableInsert, 5,
                 AtLine("Copying row 5 of 5 into NewTable"), PressStop, kFirstFour, dsBrowse, true,
                 kFourOfFive},
        StopCase{"KeyListAtTheFirstKey", Job::kKeyList, kKeyRows, AtLook(1), PressStop, kNone,
                 dsBrowse, true, kNothingCopied},
        StopCase{"KeyListAtTheLastKey", Job::kKeyList, kKeyRows, AtLook(kKeyRows), PressEsc, kNone,
                 dsBrowse, true, kNothingCopied},
        StopCase{"KeyListInsideTheStatement", Job::kKeyList, kKeyRows, AtLook(kKeyRows + 2),
                 PressStop, kNone, dsBrowse, true, kNothingCopied},
        StopCase{"OpenBeforeReading", Job::kOpen, 3000, AtLine("Reading OldTable: 0 rows"),
                 PressStop, kBefore, dsInactive, false,
                 "Opening stopped: OldTable was not read, so its view stays empty."},
        StopCase{"OpenWhileReadingOldTable", Job::kOpen, 3000,
                 [](int, const std::string& line) {
                   // Any reading line past the initial "0 rows", so the stop lands while OldTable
                   // is partly read.
                   return line.starts_with("Reading OldTable: ") &&
                          line != "Reading OldTable: 0 rows";
                 },
                 PressEsc, kBefore, dsInactive, false,
                 "Opening stopped: OldTable was not read, so its view stays empty."},
        StopCase{"OpenAtTheLastView", Job::kOpen, 3000, AtLine("Reading NewTable: 0 rows"),
                 PressStop, kBefore, dsInactive, true,
                 "Opening stopped: NewTable was not read, so its view stays empty."}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// At 1 s per step the opening itself already shows the dialog, which is why lines exist before any
// copy.
TEST_F(ProgressTest, TheDialogCountsTheRowsAndTheKeyListsBarOnlyShowsActivity) {
  Tables(1200);
  CreateForm();
  ProgressUser user(1s);
  Open();
  ASSERT_FALSE(user.lines().empty());
  EXPECT_NE(std::find(user.lines().begin(), user.lines().end(), "Reading OldTable: 0 rows"),
            user.lines().end());
  SelectAll();
  Click(form_->Bt_ClonePSQL);
  // Counts in the label carry thousands separators: 1200 shows as "1,200".
  EXPECT_EQ(user.lines().back(), "Copying row 1,200 of 1,200 into NewTable");
  EXPECT_EQ(db_.Rows("select count(*) from NewTable"), Rows{"1200"});

  // In QProgressDialog, a maximum of 0 with a minimum of 0 draws a busy indicator instead of
  // steps.
  user.ActWhen(AtLine("Copying 1,200 rows by their keys"), [](QProgressDialog& dialog) {
    EXPECT_EQ(dialog.maximum(), 0);  // a busy bar, without steps
  });
  // Taken before the key-list click, so only that copy's lines are counted below.
  const std::size_t before = user.lines().size();
  Click(form_->Bt_ClonePK);
  EXPECT_TRUE(user.acted());
  // One look per key, one before the statement, one as the work ends: the rest came while the
  // statement ran, so the window kept redrawing then too.
  EXPECT_GT(user.lines().size() - before, 1200u + 2u);
  EXPECT_EQ(db_.Rows("select count(*) from NewTable"), Rows{"1200"});
  EXPECT_TRUE(Messages().empty()) << Messages().front();
}

// Two copies at 30 ms per step: one short enough never to show the dialog, one long enough to
// check its delay and update rate.
TEST_F(ProgressTest, ShortWorkShowsNothingAndLongWorkIsShownAfterHalfASecondAtTenUpdatesASecond) {
  Tables(100);
  CreateForm();
  Open();
  SelectAll();
  {
    // 5 rows at 30 ms each: over before the dialog would come up.
    ProgressUser quick(30ms);
    // A shift-click on row 4 after row 0 narrows the full selection to rows 0–4.
    ClickRow(form_->DBGrid1, 0);
    ClickRow(form_->DBGrid1, 4, Qt::ShiftModifier);
    Click(form_->Bt_ClonePSQL);
    // 5 rows × 30 ms = 150 ms, under the 500 ms delay, so the user never saw a line.
    EXPECT_TRUE(quick.lines().empty()) << quick.lines().front();
    EXPECT_EQ(db_.Rows("select count(*) from NewTable"), Rows{"5"});
  }
  SelectAll();
  ProgressUser user(30ms);
  Click(form_->Bt_CloneInsert);
  ASSERT_FALSE(user.lines().empty());
  // A reading every 30 ms: the first look comes after 500 ms, then one every 100 ms at most.
  auto row = [](const std::string& line) {
    return std::stoi(line.substr(std::string("Copying row ").size()));
  };
  // 500 / 30 is 16 in integer division; the 3 leaves room for where the first look falls.
  EXPECT_GE(row(user.lines().front()), 500 / 30 - 3) << user.lines().front();
  for (std::size_t i = 1; i < user.lines().size(); ++i) {
    if (user.lines()[i] == user.lines()[i - 1]) continue;  // looked again before an update
    // 100 ms at 30 ms per row is about 3.3 rows, so two different readings differ by at least 3.
    EXPECT_GE(row(user.lines()[i]) - row(user.lines()[i - 1]), 3) << user.lines()[i];
  }
  EXPECT_EQ(db_.Rows("select count(*) from NewTable"), Rows{"100"});
}

// With 70,000 rows the sort is long enough to show the dialog. A stop must leave order, sort
// indicator and selection as they were, and a second, unstopped sort must finish.
TEST_F(ProgressTest, ALongSortIsShownAndAStopKeepsTheRowsAsTheyWere) {
  Tables(70000);
  CreateForm();
  Open();
  SelectAll();
  auto* grid = form_->DBGrid1->View();
  QHeaderView* titles = grid->horizontalHeader();
  // Clicks the middle of the column's header section, the way a user sorts by a column.
  const auto click_title = [&](int column) {
    const QPoint at(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2,
                    titles->viewport()->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ProcessEvents();
  };
  const auto first_name = [&] {
    return grid->model().data(grid->model().index(0, 1), Qt::DisplayRole).toString();
  };
  {
    // 200 ms per step; Stop is pressed at the first look, which shows the sort line.
    ProgressUser user(200ms);
    user.ActWhen(AtLook(1), PressStop);
    click_title(1);
    ASSERT_TRUE(user.acted());
    EXPECT_EQ(user.lines().front(), "Sorting 70,000 rows");
  }
  EXPECT_EQ(Messages(), Rows{"Sorting stopped: the rows are shown as they were."});
  EXPECT_EQ(first_name(), "Name 1");
  // -1 means no column shows a sort indicator.
  EXPECT_EQ(titles->sortIndicatorSection(), -1);
  EXPECT_EQ(form_->DBGrid1->SelectedRows()->Count(), 70000);

  // Left alone, the same sort ends: by the names' collation "Name 10" comes before "Name 2".
  click_title(1);
  EXPECT_EQ(first_name(), "Name 1");
  EXPECT_EQ(grid->model().data(grid->model().index(1, 1), Qt::DisplayRole).toString(), "Name 10");
  EXPECT_EQ(titles->sortIndicatorSection(), 1);
  EXPECT_EQ(form_->DBGrid1->SelectedRows()->Count(), 70000);
  EXPECT_EQ(Messages().size(), 1u);
}

// Input made while the dialog is up must not be replayed once the copy ends.
TEST_F(ProgressTest, InputMadeDuringACopyIsDroppedNotRunLater) {
  Tables(5);
  CreateForm();
  Open();
  SelectAll();
  ProgressUser user(1s);
  // At row 2 the user clicks the key-list copy, Open / Refresh, a grid cell and Down, all while
  // the copy runs.
  user.ActWhen(AtLine("Copying row 2 of 5 into NewTable"), [this](QProgressDialog&) {
    QTest::mouseClick(form_->Bt_ClonePK->Widget(), Qt::LeftButton);
    QTest::mouseClick(form_->Bt_Open->Widget(), Qt::LeftButton);
    auto* grid = static_cast<QTableView*>(form_->DBGrid1->Widget());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(grid->model()->index(0, 0)).center());
    QTest::keyClick(grid, Qt::Key_Down);
  });

  Click(form_->Bt_ClonePSQL);
  // Run twice, so anything queued from that input would have had its chance to run.
  ProcessEvents();
  ProcessEvents();

  EXPECT_TRUE(user.acted());
  EXPECT_EQ(db_.Rows("select count(*) from NewTable"), Rows{"5"});
  // No second copy and no second opening ever showed a dialog, then or later.
  for (const std::string& line : user.lines()) {
    // Every line is a row-copy line: neither a key-list copy ("… rows by their keys") nor an
    // opening ("Reading …") ever started.
    EXPECT_TRUE(line.starts_with("Copying row ")) << line;
  }
  EXPECT_EQ(user.lines().back(), "Copying row 5 of 5 into NewTable");
  // The click and the Down did not change the selection either.
  EXPECT_EQ(form_->DBGrid1->SelectedRows()->Count(), 5);
  EXPECT_EQ(form_->ADOTable2->State(), dsBrowse);
  EXPECT_TRUE(Messages().empty()) << Messages().front();
}

struct FailureCase {
  const char* name;
  Job job;
  // The name is set to 41 characters; NewTable's name column holds 40.
  int failing_row;          // 1-based; its name is too long for NewTable
  std::string second_line;  // "" when the message has none
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class FailureTest : public ProgressTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, SaysHowManyRowsWereCopiedBeforeIt) {
  const FailureCase& failure = GetParam();
  Tables(5);
  // For example, failing_row 3 makes only OldTableID 3 fail.
  db_.Exec("update OldTable set OldTable_Name = '" + std::string(41, 'x') +
           "' where OldTableID = " + std::to_string(failure.failing_row));
  CreateForm();
  Open();
  SelectAll();
  watcher_->clear();
  Click(Button(failure.job));

  ASSERT_EQ(Messages().size(), 1u);
  const std::string message = Messages()[0];
  const std::size_t line_break = message.find('\n');
  if (failure.second_line.empty()) {
    EXPECT_EQ(line_break, std::string::npos) << message;
  } else {
    ASSERT_NE(line_break, std::string::npos) << message;
    EXPECT_EQ(message.substr(line_break + 1), failure.second_line);
    // The first line is the database's error, which must still end in a full stop before the added
    // line.
    EXPECT_EQ(message[line_break - 1], '.') << message;  // the error's own line ends as usual
  }
  // Row-by-row copies keep the rows before the failing one, e.g. 3 - 1 = 2; the key list is one
  // statement, so it keeps none.
  EXPECT_EQ(db_.Rows("select count(*) from NewTable"),
            Rows{std::to_string(failure.job == Job::kKeyList ? 0 : failure.failing_row - 1)});
}

// Nothing was copied before row 1; the table-insert cases add the line about the unsaved row
// marked ✗ in the lower grid.
INSTANTIATE_TEST_SUITE_P(
    Rows, FailureTest,
    ::testing::Values(
        FailureCase{"ParametrisedAtTheThirdRow", Job::kParametrised, 3,
                    "The value comes from the OldTable row with OldTableID 3. 2 of 5 rows had "
                    "been copied into NewTable before this."},
        FailureCase{"TableInsertAtTheLastRow", Job::kTableInsert, 5,
                    "The value comes from the OldTable row with OldTableID 5. 4 of 5 rows had "
                    "been copied into NewTable before this. The lower grid shows that row, "
                    "marked \u2717, as not saved until Open / Refresh or the next copy."},
        FailureCase{"ParametrisedAtTheFirstRow", Job::kParametrised, 1,
                    "The value comes from the OldTable row with OldTableID 1. Nothing was copied; "
                    "NewTable is empty."},
        FailureCase{"TableInsertAtTheFirstRow", Job::kTableInsert, 1,
                    "The value comes from the OldTable row with OldTableID 1. Nothing was copied; "
                    "NewTable is empty. The lower grid shows that row, marked \u2717, as not "
                    "saved until Open / Refresh or the next copy."},
        FailureCase{"KeyList", Job::kKeyList, 3,
                    "The value comes from the OldTable row with OldTableID 3. Nothing was copied; "
                    "NewTable is empty."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The same safe points on the server engine: a copy stopped between rows keeps the rows before
// it, and a failed one counts them.
class ServerProgressTest : public AnyEngineAppTest {
 protected:
  // Every test here runs on PostgreSQL only.
  void SetUp() override { UseEngine(testing_support::Engine::Postgres); }
  // Unlike ProgressTest::Tables, NewTable starts empty.
  void Tables(int rows) {
    database_->CreateOldTable(rows);
    RunProgramSql(
        {"create table NewTable (oldtableID integer, oldtable_Name text(40), price float)"});
  }
  void SelectAll() {
    ClickRow(form_->DBGrid1, 0);
    QTest::keyClick(form_->DBGrid1->Widget(), Qt::Key_A, Qt::ControlModifier);
    ProcessEvents();
  }
};

TEST_F(ServerProgressTest, AStoppedCopyKeepsTheRowsBeforeTheStop) {
  Tables(5);
  CreateForm();
  Open();
  SelectAll();
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  {
    ProgressUser user(1s);
    // Stopping at row 3's line keeps rows 1 and 2, as kFirstTwo lists them.
    user.ActWhen(AtLine("Copying row 3 of 5 into NewTable"), PressStop);
    Click(form_->Bt_CloneInsert);
    EXPECT_TRUE(user.acted());
  }
  EXPECT_EQ(NewTableRows(), kFirstTwo);
  EXPECT_EQ(form_->ADOTable2->State(), dsBrowse);
  EXPECT_EQ(Messages(), std::vector<std::string>{kTwoOfFive});

  // Clears the first stop's message, so the second can be compared alone.
  watcher_->clear();
  ProgressUser user(1s);
  // A stop at the first look of the key list leaves NewTable empty but re-created, so ADOTable2
  // still browses it.
  user.ActWhen(AtLook(1), PressStop);
  Click(form_->Bt_ClonePK);
  EXPECT_TRUE(user.acted());
  EXPECT_EQ(NewTableRows(), kNone);
  EXPECT_EQ(form_->ADOTable2->State(), dsBrowse);  // the lower grid shows the empty NewTable
  EXPECT_EQ(Messages(), std::vector<std::string>{kNothingCopied});
}

TEST_F(ServerProgressTest, AFailedCopySaysHowManyRowsWereCopiedBeforeIt) {
  // OldTable's name column takes 100 characters, so row 3's 41 characters can be stored there; the
  // copy then fails on that row, as the expected message says.
  RunProgramSql(
      {"create table OldTable (OldTableID integer primary key, "
       "OldTable_Name text(100), Price float)",
       "insert into OldTable values (1, 'Name 1', 1.5), (2, 'Name 2', 3.0), (3, '" +
           std::string(41, 'x') + "', 4.5), (4, 'Name 4', 6.0), (5, 'Name 5', 7.5)",
       "create table NewTable (oldtableID integer)"});
  CreateForm();
  Open();
  SelectAll();
  watcher_->clear();
  Click(form_->Bt_ClonePSQL);
  ASSERT_EQ(Messages().size(), 1u);
  const std::string message = Messages()[0];
  ASSERT_NE(message.find('\n'), std::string::npos) << message;
  EXPECT_EQ(message.substr(message.find('\n') + 1),
            "The value comes from the OldTable row with OldTableID 3. 2 of 5 rows had been "
            "copied into NewTable before this.");
  EXPECT_EQ(NewTableRows(), kFirstTwo);
}

// The whole program, in process: a close request during a copy stops it, the stop is told,
// then the window closes as usual and the program ends.
TEST(ProgressCloseTest, ACloseRequestDuringACopyStopsItThenTheWindowCloses) {
  // Collects the text of every message box shown while the program runs, in place of a user
  // reading them.
  testing_support::MessageBoxWatcher watcher;
  testing_support::TempDatabase db;
  db.CreateOldTable(5);
  db.Exec("create table NewTable (oldtableID integer, oldtable_Name text(40), price float)");
  // The user closes the window at row 3's line, through its window handle, so the close arrives
  // while the copy is still running.
  ProgressUser user(1s);
  bool started = false;
  bool source_open_at_close = true;
  user.ActWhen(AtLine("Copying row 3 of 5 into NewTable"), [](QProgressDialog&) {
    Form1->Widget()->windowHandle()->close();  // as the window manager's close button does
  });
  QTimer start;
  start.setInterval(10);
  // Polls until RunProgram has created and shown Form1; started makes the setup below run only
  // once.
  QObject::connect(&start, &QTimer::timeout, [&] {
    if (started || Form1 == nullptr || !Form1->Widget()->isVisible()) return;
    started = true;
    // FormClose runs before the window hides: what it left is seen then.
    struct HideWatcher : QObject {
      std::function<void()> on_hide;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) on_hide();
        return false;
      }
    };
    // Parented to the window widget, so it is deleted along with it.
    auto* hide = new HideWatcher;
    hide->setParent(Form1->Widget());
    hide->on_hide = [&] { source_open_at_close = Form1->ADOQuery1->Active(); };
    Form1->Widget()->installEventFilter(hide);
    // Opens, selects all and starts the copy from inside this timer slot, so the copy runs within
    // the program's own event loop.
    QTest::mouseClick(Form1->Bt_Open->Widget(), Qt::LeftButton);
    auto* grid = static_cast<QTableView*>(Form1->DBGrid1->Widget());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->visualRect(grid->model()->index(0, 0)).center());
    QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(Form1->Bt_ClonePSQL->Widget(), Qt::LeftButton);
  });
  start.start();

  // The program must end normally, returning 0, after the stopped copy and the close.
  EXPECT_EQ(RunProgram(LayoutFor(db.path().string())), 0);

  EXPECT_TRUE(started);
  EXPECT_TRUE(user.acted());
  EXPECT_FALSE(source_open_at_close);  // FormClose ran
  // The program's end has cleared Form1.
  EXPECT_EQ(Form1, nullptr);
  std::vector<std::string> messages;
  for (const QString& text : watcher.texts()) messages.push_back(text.toStdString());
  // The stop's message is the only message box shown.
  EXPECT_EQ(messages,
            std::vector<std::string>{"Copy stopped: 2 of 5 rows were copied into NewTable."});
  // rowid order shows rows 1 and 2 were stored in source order before the stop at row 3.
  EXPECT_EQ(db.Rows("select oldtableID from NewTable order by rowid"), (Rows{"1", "2"}));
}

}  // namespace
}  // namespace app_testing
