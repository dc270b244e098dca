// The window in a user's hands: seeded random gestures on the real main window over a real
// SQLite file (keys, typed values, clicks, the wheel, the four buttons, every box answered as a
// user answers it), with the window's promises checked after every step. A failing run is shrunk
// to the shortest sequence of steps that still fails the same way, each candidate replayed in a
// fresh process on a fresh database; the steps run in a child process, so that a crash is a
// failure like any other.
//
//   gesture_test                         the fixed seed, as every test run does
//   RECORDCOPY_GESTURE_STEPS=20000 gesture_test
//                                        a longer run with a new seed (RECORDCOPY_GESTURE_SEED
//                                        gives one); RECORDCOPY_GESTURE_SHRINK_SECONDS bounds
//                                        the shrinking
//   gesture_test --replay FILE           replays a step file (as a failing run writes one),
//                                        printing each step and the boxes it brought up; with
//                                        QT_QPA_PLATFORM=xcb and RECORDCOPY_GESTURE_PAUSE_MS=300
//                                        it can be watched
//   gesture_test --run SEED STEPS FILE   the random run itself, writing each step to FILE
//                                        before it is taken
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/LayoutBinding.h"
#include "app/Main.h"
#include "data/AdoConnection.h"
#include "data/AdoDataSet.h"
#include "data/DataSource.h"
#include "forms/Application.h"
#include "forms/FilterHeader.h"
#include "forms/GridCorner.h"
#include "forms/GridView.h"
#include "support/DeltaDebugging.h"
#include "support/TempDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;

// The seed every test run uses, and how many steps it takes.
constexpr unsigned long long kFixedSeed = 20261217;
#if defined(__SANITIZE_ADDRESS__)
constexpr int kFixedSteps = 1500;  // the sanitizers make each step several times slower
#else
constexpr int kFixedSteps = 3000;
#endif

// ---------------------------------------------------------------------------------------------
// Steps

enum class StepKind { Key, Type, Click, DoubleClick, Title, Indicator, Wheel, Press };
enum class Which { Upper, Lower };
enum class Button { Open, ByParameters, ByTableInsert, ByKeys };
enum class BoxAnswer { Enter, Click, Escape };
constexpr const char* kBoxAnswerNames[] = {"enter", "click", "escape"};

struct KeyName {
  const char* name;
  Qt::Key key;
};

constexpr KeyName kKeyNames[] = {
    {"F2", Qt::Key_F2},
    {"Return", Qt::Key_Return},
    {"Enter", Qt::Key_Enter},
    {"Escape", Qt::Key_Escape},
    {"Tab", Qt::Key_Tab},
    {"Backtab", Qt::Key_Backtab},
    {"Up", Qt::Key_Up},
    {"Down", Qt::Key_Down},
    {"Left", Qt::Key_Left},
    {"Right", Qt::Key_Right},
    {"PageUp", Qt::Key_PageUp},
    {"PageDown", Qt::Key_PageDown},
    {"Home", Qt::Key_Home},
    {"End", Qt::Key_End},
    {"Insert", Qt::Key_Insert},
    {"Delete", Qt::Key_Delete},
    {"Backspace", Qt::Key_Backspace},
    {"A", Qt::Key_A},
    {"Space", Qt::Key_Space},
    {"C", Qt::Key_C},
};

constexpr const char* kButtonNames[] = {"open", "parameters", "table-insert", "keys"};

// One thing a user does. A click names its row by its place among the rows the grid shows at
// that moment, so that a step means the same on any replay.
struct Step {
  StepKind kind = StepKind::Key;
  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  std::string text;  // Type
  Which grid = Which::Upper;
  // Click: 0 for the top row shown, -1 for the upper grid's title of `column`, -2 for its filter
  // field; Wheel: rows to scroll (+ down)
  int row = 0;
  int column = 0;
  Button button = Button::Open;
  bool yes = true;  // the answer to a question this step brings up
  // How a box is closed (a question answered no; yes is a click on OK).
  BoxAnswer box_answer = BoxAnswer::Enter;
};

Step Press(Button button) {
  Step step;
  step.kind = StepKind::Press;
  step.button = button;
  return step;
}

std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string ModifierText(Qt::KeyboardModifiers modifiers) {
  std::string text;
  if (modifiers & Qt::ShiftModifier) text += " shift";
  if (modifiers & Qt::ControlModifier) text += " ctrl";
  return text;
}

std::string StepText(const Step& step) {
  std::string text;
  switch (step.kind) {
    case StepKind::Key:
      for (const KeyName& name : kKeyNames) {
        if (name.key == step.key) text = std::string("key ") + name.name;
      }
      text += ModifierText(step.modifiers);
      break;
    case StepKind::Type:
      text = "type " + Quote(step.text);
      break;
    case StepKind::Click:
    case StepKind::DoubleClick:
      text = std::string(step.kind == StepKind::Click ? "click " : "dclick ") +
             (step.grid == Which::Upper ? "upper " : "lower ") + std::to_string(step.row) + " " +
             std::to_string(step.column) + ModifierText(step.modifiers);
      break;
    case StepKind::Title:
    case StepKind::Indicator:
      text = std::string(step.kind == StepKind::Title ? "title " : "indicator ") +
             (step.grid == Which::Upper ? "upper " : "lower ") +
             std::to_string(step.kind == StepKind::Title ? step.column : step.row);
      break;
    case StepKind::Wheel:
      text = std::string("wheel ") + (step.grid == Which::Upper ? "upper " : "lower ") +
             std::to_string(step.row);
      break;
    case StepKind::Press:
      text = std::string("press ") + kButtonNames[static_cast<int>(step.button)];
      break;
  }
  text += step.yes ? " | yes" : " | no";
  text += std::string(" ") + kBoxAnswerNames[static_cast<int>(step.box_answer)];
  return text;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i];
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ') word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

// The step a line of a step file names; nothing for an empty line, a comment or a line that
// names no step (`error` then says why).
std::optional<Step> ParseStep(const std::string& line, std::string& error) {
  error.clear();
  std::vector<std::string> words = Words(line);
  if (words.empty() || words[0].starts_with("#")) return std::nullopt;
  Step step;
  auto answers = std::find(words.begin(), words.end(), "|");
  for (auto it = answers; it != words.end(); ++it) {
    if (*it == "no") step.yes = false;
    if (*it == "click") step.box_answer = BoxAnswer::Click;
    if (*it == "escape") step.box_answer = BoxAnswer::Escape;
  }
  words.erase(answers, words.end());
  auto modifiers = [&](std::size_t from) {
    for (std::size_t i = from; i < words.size(); ++i) {
      if (words[i] == "shift") step.modifiers |= Qt::ShiftModifier;
      if (words[i] == "ctrl") step.modifiers |= Qt::ControlModifier;
    }
  };
  const std::string& verb = words[0];
  if (verb == "key" && words.size() >= 2) {
    step.kind = StepKind::Key;
    for (const KeyName& name : kKeyNames) {
      if (words[1] == name.name) step.key = name.key;
    }
    if (step.key == Qt::Key_unknown) error = "no key named " + words[1];
    modifiers(2);
  } else if (verb == "type" && words.size() == 2) {
    step.kind = StepKind::Type;
    step.text = words[1];
  } else if (((verb == "click" || verb == "dclick") && words.size() >= 4) ||
             ((verb == "wheel" || verb == "indicator" || verb == "title") && words.size() == 3)) {
    step.kind = verb == "click"       ? StepKind::Click
                : verb == "dclick"    ? StepKind::DoubleClick
                : verb == "title"     ? StepKind::Title
                : verb == "indicator" ? StepKind::Indicator
                                      : StepKind::Wheel;
    step.grid = words[1] == "lower" ? Which::Lower : Which::Upper;
    const int number = std::atoi(words[2].c_str());
    if (step.kind == StepKind::Title) {
      step.column = number;
    } else {
      step.row = number;
    }
    if (words.size() >= 4) step.column = std::atoi(words[3].c_str());
    modifiers(4);
  } else if (verb == "press" && words.size() == 2) {
    step.kind = StepKind::Press;
    const auto* found = std::find(std::begin(kButtonNames), std::end(kButtonNames), words[1]);
    if (found == std::end(kButtonNames)) error = "no button named " + words[1];
    step.button = static_cast<Button>(found - std::begin(kButtonNames));
  } else {
    error = "not a step: " + line;
  }
  if (!error.empty()) return std::nullopt;
  return step;
}

// ---------------------------------------------------------------------------------------------
// The boxes, answered as a user answers them

// Answers every message box the moment it shows: a question with OK or Cancel as the step says,
// an error with Enter, Esc or a click on OK. Records what it answered.
class BoxAnswerer : public QObject {
 public:
  struct Box {
    QMessageBox::Icon icon;
    QString text;
  };

  BoxAnswerer() { qApp->installEventFilter(this); }
  ~BoxAnswerer() override { qApp->removeEventFilter(this); }

  void AnswerNext(bool yes, BoxAnswer how) {
    yes_ = yes;
    how_ = how;
  }
  std::vector<Box> Take() { return std::exchange(shown_, {}); }
  // Boxes the answer given did not close (then closed with their default button).
  std::vector<QString> TakeStuck() { return std::exchange(stuck_, {}); }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* box = qobject_cast<QMessageBox*>(object);
    if (box == nullptr || box->property("gesture-answered").toBool()) return false;
    box->setProperty("gesture-answered", true);
    shown_.push_back({box->icon(), box->text()});
    QPointer<QMessageBox> guarded(box);
    QTimer::singleShot(0, box, [this, guarded] { Answer(guarded); });
    return false;
  }

 private:
  void Answer(const QPointer<QMessageBox>& box) {
    if (box == nullptr) return;
    if (box->icon() == QMessageBox::Question) {
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      if (ok == nullptr) ok = box->button(QMessageBox::Yes);
      QAbstractButton* cancel = box->button(QMessageBox::Cancel);
      if (cancel == nullptr) cancel = box->button(QMessageBox::No);
      QWidget* target = box->focusWidget() != nullptr ? box->focusWidget() : box.data();
      if (yes_ && ok != nullptr) {
        QTest::mouseClick(ok, Qt::LeftButton);
      } else if (how_ == BoxAnswer::Click && cancel != nullptr) {
        QTest::mouseClick(cancel, Qt::LeftButton);
      } else {
        // Cancel is the question's default button.
        QTest::keyClick(target, how_ == BoxAnswer::Enter ? Qt::Key_Return : Qt::Key_Escape);
      }
    } else if (how_ != BoxAnswer::Click) {
      QWidget* target = box->focusWidget() != nullptr ? box->focusWidget() : box.data();
      QTest::keyClick(target, how_ == BoxAnswer::Enter ? Qt::Key_Return : Qt::Key_Escape);
    } else {
      QAbstractButton* button = box->defaultButton();
      if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().first();
      if (button != nullptr) QTest::mouseClick(button, Qt::LeftButton);
    }
    QTimer::singleShot(200, box, [this, box] {
      if (box == nullptr || !box->isVisible()) return;
      stuck_.push_back(box->text());
      box->done(QMessageBox::Cancel);
    });
  }

  bool yes_ = true;
  BoxAnswer how_ = BoxAnswer::Enter;
  std::vector<Box> shown_;
  std::vector<QString> stuck_;
};

// ---------------------------------------------------------------------------------------------
// The window under test

struct Failure {
  std::string invariant;  // which promise was broken: what shrinking keeps failing
  std::string detail;
};

// Rows as a grid shows them: each row its cells' shown texts, sorted, so that two grids compare
// as multisets of rows.
using ShownRows = std::vector<std::string>;

ShownRows RowsShownBy(const QAbstractItemModel& model, int skip_row = -1) {
  ShownRows rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    if (row == skip_row) continue;
    std::string text;
    for (int column = 0; column < model.columnCount(); ++column) {
      if (column > 0) text += " | ";
      text += model.data(model.index(row, column), Qt::DisplayRole).toString().toStdString();
    }
    rows.push_back(std::move(text));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::string TitlesShownBy(const QAbstractItemModel& model) {
  std::string titles;
  for (int column = 0; column < model.columnCount(); ++column) {
    titles += model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
    titles += ";";
  }
  return titles;
}

// The difference of two sorted row lists, for a failure's text: at most a few rows each way.
std::string Difference(const ShownRows& shown, const ShownRows& expected) {
  ShownRows extra, missing;
  std::set_difference(shown.begin(), shown.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), shown.begin(), shown.end(),
                      std::back_inserter(missing));
  std::string text = std::to_string(shown.size()) + " rows shown, " +
                     std::to_string(expected.size()) + " in the table";
  for (std::size_t i = 0; i < extra.size() && i < 3; ++i) text += "\n  shown only: " + extra[i];
  for (std::size_t i = 0; i < missing.size() && i < 3; ++i) {
    text += "\n  table only: " + missing[i];
  }
  return text;
}

// A second, independent reading of a table through the data layer, shown by a grid of its own
// that is never put on screen: the rows "as the engine returns them on a fresh read", in the
// texts a grid shows for them.
class FreshRead {
 public:
  FreshRead(TADOConnection* connection, const std::string& table)
      : query_(new TADOQuery(&owner_)),
        source_(new TDataSource(&owner_)),
        view_(std::make_unique<forms::GridView>(
            nullptr, [](const std::function<void()>& handler) { handler(); },
            [](const QString&) { return false; })) {
    query_->SetConnection(connection);
    query_->SetParamCheck(false);
    query_->SetSQL("Select * From " + table);
    source_->SetDataSet(query_);
    view_->model().SetDataSource(source_);
  }
  ~FreshRead() { view_.reset(); }

  // The table's rows now, or nothing when it cannot be read (`error` then says why).
  std::optional<ShownRows> Rows(std::string& error, std::string* titles = nullptr) {
    try {
      query_->Close();
      query_->Open();
    } catch (const std::exception& failure) {
      error = failure.what();
      return std::nullopt;
    }
    if (titles != nullptr) *titles = TitlesShownBy(view_->model());
    ShownRows rows = RowsShownBy(view_->model());
    query_->Close();
    return rows;
  }

 private:
  TComponent owner_{nullptr};
  TADOQuery* query_;
  TDataSource* source_;
  std::unique_ptr<forms::GridView> view_;  // goes first: it shows the query
};

// OldTable of a few hundred rows of mixed types: a key the database generates, names in two
// alphabets (two of them too long for NewTable), prices (some missing), whole numbers, dates
// stored as text, a few bytes, and a column without a declared type holding a bit of everything.
void CreateOldTable(sqlite3* db) {
  std::string sql =
      "create table OldTable (OldTableID integer primary key, OldTable_Name text, Price float, "
      "Quantity integer, Added datetime, Photo blob, Note);"
      "begin;";
  const char* names[] = {"Tea, green", "Чай чёрный",     "Coffee beans",     "Мёд липовый",
                         "Rye bread",  "O'Brien's oats", "Сок \"Яблочный\"", ""};
  for (int id = 1; id <= 240; ++id) {
    std::string name = names[id % 8];
    if (id == 77 || id == 201) name = "A name longer than NewTable's forty characters allow";
    std::string values = std::to_string(id) + ", '";
    for (char c : name) values += c == '\'' ? std::string("''") : std::string(1, c);
    values += "', ";
    values += id % 13 == 0 ? std::string("null") : std::to_string((id * 7919 % 90000) / 100.0);
    values += ", " + std::to_string(id % 9 - 2);
    values += id % 11 == 0
                  ? std::string(", null")
                  : ", '2024-0" + std::to_string(id % 9 + 1) + "-1" + std::to_string(id % 10) +
                        " 10:3" + std::to_string(id % 6) + ":00'";
    values += id % 17 == 0 ? ", x'00ff10'" : ", null";
    switch (id % 4) {
      case 0:
        values += ", null";
        break;
      case 1:
        values += ", " + std::to_string(id * 3);
        break;
      case 2:
        values += ", 'note " + std::to_string(id) + "'";
        break;
      default:
        values += ", 2.5";
        break;
    }
    sql += "insert into OldTable values (" + values + ");";
  }
  sql += "commit;";
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "cannot create OldTable: %s\n", error ? error : "?");
    std::exit(2);
  }
}

// The real window over a fresh database, driven step by step, checked after each.
class Session {
 public:
  Session() {
    Application->Initialize();
    CreateOldTable(db_.db());
    form_ = std::make_unique<TForm1>(nullptr,
                                     BindLayoutToDatabase(StoredMainLayout(), db_.path().string()));
    form_->Show();
    QWidget* window = form_->Widget();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) std::fprintf(stderr, "the window is not active\n");
    connection_ = new TADOConnection(&owner_);
    connection_->SetConnectionString(testing_support::JetConnectionString(db_.path()));
    connection_->Open();
    old_table_ = std::make_unique<FreshRead>(connection_, "OldTable");
    new_table_ = std::make_unique<FreshRead>(connection_, "NewTable");
    Settle();
    answerer_.Take();
  }

  ~Session() {
    old_table_.reset();
    new_table_.reset();
    form_->Close();
    form_.reset();
  }

  // Takes `step` and checks the window afterwards.
  std::optional<Failure> Perform(const Step& step) {
    const Before before = TakeBefore(step);
    answerer_.AnswerNext(step.yes, step.box_answer);
    boxes_.clear();
    most_errors_ = 0;
    Take(step);
    EndAction();
    return Check(step, before);
  }

  // Whether a cell editor of the upper grid has the keyboard.
  bool UpperEditorOpen() const { return UpperEditor() != nullptr; }

  const std::vector<BoxAnswerer::Box>& boxes() const { return boxes_; }

  // The window's state in a line, for a replay watched by hand.
  std::string Describe() const {
    static const char* states[] = {"closed", "browse", "edit", "insert"};
    TDataSet* upper = form_->ADOQuery1;
    TDataSet* lower = form_->DBGrid2->DataSource()->DataSet();
    QWidget* focus = QApplication::focusWidget();
    std::string focus_name = focus == nullptr ? "nothing" : focus->metaObject()->className();
    if (focus == Upper()) focus_name = "the upper grid";
    if (focus == Lower()) focus_name = "the lower grid";
    if (focus != nullptr && focus != Upper() && Upper()->isAncestorOf(focus))
      focus_name = "an upper cell editor";
    std::string text = std::string("upper ") + states[upper->State()];
    if (upper->Active()) {
      text += " at row " + std::to_string(upper->RecNo()) + " of " +
              std::to_string(upper->RecordCount()) + ", " +
              std::to_string(form_->DBGrid1->SelectedRows()->Count()) + " selected";
    }
    text += std::string("; lower ") + (lower != nullptr ? states[lower->State()] : "unbound");
    if (lower != nullptr && lower->Active())
      text += " with " + std::to_string(lower->RecordCount()) + " rows";
    return text + "; focus on " + focus_name;
  }

  // Whether a filter field of the upper grid has the keyboard.
  bool FilterFieldFocused() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && focus->parentWidget() == Upper()->filter_header();
  }

  // The type of the field of the upper grid's current cell, for choosing what to type.
  TFieldType CurrentFieldType() const {
    TDataSet* dataset = form_->ADOQuery1;
    const QModelIndex current = Upper()->currentIndex();
    if (!dataset->Active() || !current.isValid() || current.column() >= dataset->FieldCount()) {
      return ftUnknown;
    }
    return dataset->Fields(current.column())->DataType();
  }

 private:
  // What the checks after a step need to know of the time before it.
  struct Before {
    TDataSetState state = dsInactive;
    int records = 0;
    int selected = 0;
    bool focus_on_upper = false;  // on the grid itself, not on a cell editor
    TBookmark current;
    std::string marked_row;              // the shown texts of the row the mark is on
    ShownRows rows;                      // the upper grid's rows, when the step is a delete
    std::string schema;                  // the database's schema version
    QWidget* editor = nullptr;           // the upper cell editor that had the keyboard
    bool tracked = false;                // it is the editor whose cell's intent is followed
    QPointer<QLineEdit> filter;          // the filter field that had the keyboard
    std::optional<QString> filter_text;  // what it will hold once the step's text is typed
  };

  // What the user means a cell of the row being edited to hold: what they typed into it, with
  // the keys that led to it (typing into a cell, or after Tab, replaces its value; F2 or a double
  // click amends it).
  struct CellIntent {
    std::string key;  // the row's OldTableID as stored
    int column = 0;
    std::string column_name;
    TFieldType type = ftUnknown;
    std::optional<std::string> text;  // nothing once a key made the model lose track
    bool typed = false;
    std::string original;  // as stored when the cell was opened
  };

  forms::GridView* Upper() const { return form_->DBGrid1->View(); }
  forms::GridView* Lower() const { return form_->DBGrid2->View(); }
  forms::GridView* ViewOf(Which grid) const { return grid == Which::Upper ? Upper() : Lower(); }

  // Lets the window do what the event loop would do next, deferred deletions included. The
  // offscreen platform has no window manager to give the window back its activation when a box
  // closes: this does what a window manager does.
  void Settle() {
    for (int i = 0; i < 4; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (QApplication::activeWindow() == nullptr && QApplication::activeModalWidget() == nullptr) {
        form_->Widget()->activateWindow();
      }
    }
  }

  static QWidget* KeyTarget(QWidget* fallback) {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus : fallback;
  }

  std::string SchemaVersion() {
    const std::vector<std::string> rows =
        testing_support::RowsOf(db_.db(), "pragma schema_version");
    return rows.empty() ? std::string() : rows.front();
  }

  Before TakeBefore(const Step& step) {
    Before before;
    TDataSet* dataset = form_->ADOQuery1;
    before.state = dataset->State();
    before.records = dataset->Active() ? dataset->RecordCount() : 0;
    before.selected = form_->DBGrid1->SelectedRows()->Count();
    before.focus_on_upper = QApplication::focusWidget() == Upper();
    if (dataset->Active()) before.current = dataset->GetBookmark();
    const int marked = dataset->Active() ? dataset->RecNo() - 1 : -1;
    if (marked >= 0 && marked < Upper()->model().rowCount()) {
      const QAbstractItemModel& model = Upper()->model();
      for (int column = 0; column < model.columnCount(); ++column) {
        if (column > 0) before.marked_row += " | ";
        before.marked_row +=
            model.data(model.index(marked, column), Qt::DisplayRole).toString().toStdString();
      }
    }
    if (IsDelete(step)) before.rows = RowsShownBy(Upper()->model());
    if (step.kind == StepKind::Press) before.schema = SchemaVersion();
    before.editor = UpperEditor();
    before.tracked = editing_.has_value() && before.editor != nullptr && before.editor == editor_;
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (field != nullptr && field->parentWidget() == Upper()->filter_header()) {
      before.filter = field;
      if (step.kind == StepKind::Type && !field->hasSelectedText() &&
          field->cursorPosition() == field->text().size()) {
        before.filter_text = field->text() + QString::fromStdString(step.text);
      }
    }
    return before;
  }

  QLineEdit* UpperEditor() const {
    auto* focus = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return focus != nullptr && focus->parentWidget() == Upper()->viewport() && Upper()->IsEditing()
               ? focus
               : nullptr;
  }

  // The stored text of `column_name` in the row with key `key` ("(no row)" when there is none).
  std::string StoredCell(const std::string& column_name, const std::string& key) {
    const std::vector<std::string> rows = testing_support::RowsOf(
        db_.db(), "select \"" + column_name + "\" from OldTable where OldTableID = " + key);
    return rows.empty() ? "(no row)" : rows.front();
  }

  // Follows the user's intent through the step: which cell is being typed into, and what it is
  // meant to hold.
  void TrackIntent(const Step& step, const Before& before) {
    QLineEdit* now = UpperEditor();
    const bool same = before.tracked && now != nullptr && now == editor_.data();
    if (before.tracked) {
      if (step.kind == StepKind::Type) {
        if (editing_->text) *editing_->text += step.text;
        editing_->typed = true;
      } else if (step.kind == StepKind::Key &&
                 (step.key == Qt::Key_Left || step.key == Qt::Key_Right ||
                  step.key == Qt::Key_Home || step.key == Qt::Key_Backspace ||
                  step.key == Qt::Key_Delete || step.key == Qt::Key_Escape ||
                  (step.key == Qt::Key_A && step.modifiers == Qt::ControlModifier))) {
        editing_->text.reset();  // the caret moved or the text changed: no reading of intent
      } else if (step.kind == StepKind::Key && step.key == Qt::Key_F2 && same) {
        editing_->text = now->text().toStdString();  // to be amended at its end
      }
      // A refused value stays in its editor with its text selected: the next keys replace it.
      if (same && errors_in_step_ > 0) editing_->text = std::string();
    }
    if (same) return;
    if (editing_ && editing_->typed) row_intents_.push_back(*editing_);
    editing_.reset();
    editor_ = now;
    TDataSet* dataset = form_->ADOQuery1;
    const QModelIndex cell = Upper()->currentIndex();
    if (now == nullptr || !cell.isValid() || dataset->State() != dsEdit) return;
    CellIntent intent;
    intent.key = VarToStr(dataset->FieldByName("OldTableID")->Value());
    intent.column = cell.column();
    TField* field = dataset->Fields(cell.column());
    intent.column_name = field->FieldName();
    intent.type = field->DataType();
    intent.original = StoredCell(intent.column_name, intent.key);
    const bool moved_on = step.kind == StepKind::Key &&
                          (step.key == Qt::Key_Tab || step.key == Qt::Key_Backtab) &&
                          before.editor != nullptr;
    if (step.kind == StepKind::Type && before.editor == nullptr) {
      intent.text = step.text;  // the first key opened the cell: the value is replaced
      intent.typed = true;
    } else if (moved_on) {
      intent.text = std::string();  // the next cell's old text is not to be kept
    } else if ((step.kind == StepKind::Key && step.key == Qt::Key_F2) ||
               step.kind == StepKind::DoubleClick) {
      intent.text = now->text().toStdString();  // amended at its end
    }
    editing_ = intent;
  }

  // Whether `stored` (as SQLite prints it) is what `typed` means in a column of `type`; nothing
  // when the model does not know the column's conversion of that text.
  static std::optional<bool> StoredAsTyped(TFieldType type, const std::string& typed,
                                           const std::string& stored) {
    if (type == ftString) return stored == typed;
    if (type != ftInteger && type != ftFloat) return std::nullopt;
    std::string number = typed;
    number.erase(0, number.find_first_not_of(' '));
    number.erase(number.find_last_not_of(' ') + 1);
    if (number.empty() || number.find_first_not_of("0123456789.-") != std::string::npos ||
        number.find('-', 1) != std::string::npos ||
        std::count(number.begin(), number.end(), '.') > (type == ftFloat ? 1 : 0)) {
      return std::nullopt;
    }
    char* end = nullptr;
    const double meant = std::strtod(number.c_str(), &end);
    if (*end != '\0' || !std::isfinite(meant) || std::abs(meant) > 1e15) return std::nullopt;
    const double held = std::strtod(stored.c_str(), &end);
    return *end == '\0' && held == meant;
  }

  // Once the row being edited is saved, every cell holds what was typed into it; once it is
  // given up, every cell typed into holds what it held before.
  std::optional<Failure> CheckIntent(const Step& step, const Before& before) {
    TDataSet* dataset = form_->ADOQuery1;
    // (A box that came up meanwhile takes the keys the user typed after it.)
    if (before.filter_text && before.filter != nullptr && boxes_.empty() &&
        before.filter->text() != *before.filter_text) {
      return Failure{"filter keys", "typing into a filter field left \"" +
                                        before.filter->text().toStdString() + "\", not \"" +
                                        before.filter_text->toStdString() + "\""};
    }
    if (before.state != dsEdit || dataset->State() == dsEdit) return std::nullopt;
    std::vector<CellIntent> intents = std::exchange(row_intents_, {});
    if (editing_ && editing_->typed && UpperEditor() == nullptr) {
      intents.push_back(*editing_);
      editing_.reset();
    }
    // A reopening, a deletion or an edited key leave no row to compare.
    const bool given_up = step.kind == StepKind::Key && step.key == Qt::Key_Escape;
    if (!dataset->Active() || IsDelete(step) ||
        (step.kind == StepKind::Press && step.button == Button::Open) ||
        dataset->State() != dsBrowse) {
      return std::nullopt;
    }
    for (const CellIntent& intent : intents) {
      if (intent.column == 0) return std::nullopt;
    }
    for (const CellIntent& intent : intents) {
      const std::string stored = StoredCell(intent.column_name, intent.key);
      if (given_up) {
        if (stored != intent.original) {
          return Failure{"typed value", "the row with OldTableID " + intent.key +
                                            " was given up, yet its " + intent.column_name +
                                            " holds " + stored + ", not " + intent.original};
        }
        continue;
      }
      if (!intent.text) continue;
      if (StoredAsTyped(intent.type, *intent.text, stored) == false) {
        return Failure{"typed value", "typed " + Quote(*intent.text) + " into " +
                                          intent.column_name + " of the row with OldTableID " +
                                          intent.key + ", which now holds " + stored +
                                          BoxTexts(boxes_)};
      }
    }
    return std::nullopt;
  }

  // Lets the action taken run its course and takes the boxes it showed.
  void EndAction() {
    Settle();
    int errors = 0;
    for (BoxAnswerer::Box& box : answerer_.Take()) {
      errors += box.icon == QMessageBox::Question ? 0 : 1;
      boxes_.push_back(std::move(box));
    }
    most_errors_ = std::max(most_errors_, errors);
  }

  static bool IsDelete(const Step& step) {
    return step.kind == StepKind::Key && step.key == Qt::Key_Delete &&
           step.modifiers == Qt::ControlModifier;
  }

  void Take(const Step& step) {
    switch (step.kind) {
      case StepKind::Key:
        QTest::keyClick(KeyTarget(form_->Widget()), step.key, step.modifiers);
        break;
      case StepKind::Type:
        for (const QChar c : QString::fromStdString(step.text)) {
          const auto key = c == ' ' ? Qt::Key_Space : static_cast<Qt::Key>(c.toUpper().unicode());
          QTest::sendKeyEvent(QTest::Click, KeyTarget(form_->Widget()), key, QString(c),
                              Qt::NoModifier);
          EndAction();  // each key is an action of its own (on a button, a space is a click)
        }
        break;
      case StepKind::Title: {
        QHeaderView* header = ViewOf(step.grid)->horizontalHeader();
        const int columns = header->count();
        const int x = columns > 0 ? header->sectionViewportPosition(step.column % columns) + 4 : 8;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(x, header->height() / 2));
        break;
      }
      case StepKind::Indicator: {
        QHeaderView* header = ViewOf(step.grid)->verticalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->width() / 2, header->defaultSectionSize() * step.row +
                                                          header->defaultSectionSize() / 2));
        break;
      }
      case StepKind::Click:
      case StepKind::DoubleClick: {
        forms::GridView* view = ViewOf(step.grid);
        if (step.row < 0) {
          // A title sorts; a click in a filter field puts the keyboard there.
          const int columns = view->model().columnCount();
          if (columns == 0) break;
          const int column = step.column % columns;
          if (step.row == -1) {
            QHeaderView* titles = view->horizontalHeader();
            const QPoint at(
                titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2,
                titles->viewport()->height() / 2);
            QTest::mouseClick(titles->viewport(), Qt::LeftButton, step.modifiers, at);
          } else if (QLineEdit* field = view->filter_header()->Field(column)) {
            QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
          }
          break;
        }
        const int height = view->verticalHeader()->defaultSectionSize();
        QPoint point(8, height * step.row + height / 2);
        const int rows = view->model().rowCount();
        const int columns = view->model().columnCount();
        if (rows > 0 && columns > 0) {
          const int top = std::max(view->rowAt(0), 0);
          int bottom = view->rowAt(view->viewport()->height() - 1);
          if (bottom < 0) bottom = rows - 1;
          const int row = std::min(top + step.row, bottom);
          const QRect cell = view->visualRect(view->model().index(row, step.column % columns));
          point = QPoint(std::clamp(cell.center().x(), 1, view->viewport()->width() - 2),
                         cell.center().y());
        }
        if (step.kind == StepKind::Click) {
          QTest::mouseClick(view->viewport(), Qt::LeftButton, step.modifiers, point);
        } else {
          QTest::mouseDClick(view->viewport(), Qt::LeftButton, step.modifiers, point);
        }
        break;
      }
      case StepKind::Wheel: {
        forms::GridView* view = ViewOf(step.grid);
        const QPointF at(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0);
        // One notch scrolls three rows; down is a negative angle.
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(),
                          QPoint(0, -step.row * 40), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        break;
      }
      case StepKind::Press: {
        TBitBtn* buttons[] = {form_->Bt_Open, form_->Bt_ClonePSQL, form_->Bt_CloneInsert,
                              form_->Bt_ClonePK};
        QTest::mouseClick(buttons[static_cast<int>(step.button)]->Widget(), Qt::LeftButton);
        break;
      }
    }
  }

  static std::string BoxTexts(const std::vector<BoxAnswerer::Box>& boxes) {
    std::string text;
    for (const auto& box : boxes) text += "\n  box: " + box.text.toStdString();
    return text;
  }

  // The mark (▶, ✎ or *) stands on the dataset's current row, and on no other; the grid's
  // current cell is in that row; the grid has as many rows as the dataset.
  std::optional<Failure> CheckMark(const char* grid, forms::GridView* view) {
    TDataSet* dataset = view->model().DataSet();
    const int rows = view->model().rowCount();
    if (dataset == nullptr || !dataset->Active()) {
      if (rows == 0) return std::nullopt;
      return Failure{"rows without data", std::string(grid) + " grid shows " +
                                              std::to_string(rows) + " rows of a closed dataset"};
    }
    if (rows != dataset->RecordCount()) {
      return Failure{"row count", std::string(grid) + " grid shows " + std::to_string(rows) +
                                      " rows of " + std::to_string(dataset->RecordCount())};
    }
    const int current = dataset->RecNo() - 1;
    std::vector<int> marked;
    for (int row = 0; row < rows; ++row) {
      if (!view->model().headerData(row, Qt::Vertical, Qt::DisplayRole).toString().isEmpty()) {
        marked.push_back(row);
      }
    }
    const std::vector<int> expected = current >= 0 ? std::vector<int>{current} : std::vector<int>{};
    if (marked != expected) {
      std::string where;
      for (int row : marked) where += " " + std::to_string(row + 1);
      return Failure{"mark", std::string(grid) + " grid marks rows" + where + ", current row is " +
                                 std::to_string(current + 1)};
    }
    // The corner cell says how many rows the grid holds, a row whose save failed not counted.
    if (view->Corner().Text() != forms::GroupedCount(rows - view->UnsavedRowCount())) {
      return Failure{"corner count", std::string(grid) + " grid's corner says " +
                                         view->Corner().Text().toStdString() + " of " +
                                         std::to_string(rows) + " rows"};
    }
    const QModelIndex cell = view->currentIndex();
    if (cell.isValid() && cell.row() != current) {
      return Failure{"current cell", std::string(grid) + " grid's current cell is in row " +
                                         std::to_string(cell.row() + 1) + ", the mark in row " +
                                         std::to_string(current + 1)};
    }
    return std::nullopt;
  }

  std::optional<Failure> Check(const Step& step, const Before& before) {
    int errors = 0;
    for (const auto& box : boxes_) errors += box.icon == QMessageBox::Question ? 0 : 1;
    if (most_errors_ > 1) {
      return Failure{"one box", "one action showed " + std::to_string(most_errors_) +
                                    " error boxes:" + BoxTexts(boxes_)};
    }
    const std::vector<QString> stuck = answerer_.TakeStuck();
    if (!stuck.empty()) {
      return Failure{"box closes",
                     "a box stayed open after its answer: " + stuck.front().toStdString()};
    }
    if (auto failure = CheckMark("the upper", Upper())) return failure;
    if (auto failure = CheckMark("the lower", Lower())) return failure;
    if (auto failure = CheckSelection()) return failure;
    if (auto failure = CheckUpperRows(step, before)) return failure;
    if (auto failure = CheckLowerRows(step, before, errors)) return failure;
    errors_in_step_ = errors;
    TrackIntent(step, before);
    if (auto failure = CheckIntent(step, before)) return failure;
    return std::nullopt;
  }

  // Once no edit is pending, the upper grid shows OldTable's rows as a fresh read gives them.
  std::optional<Failure> CheckUpperRows(const Step& step, const Before& before) {
    TDataSet* dataset = form_->ADOQuery1;
    // An Esc that drops an inserted row goes back to the row the user was on.
    if (step.kind == StepKind::Key && step.key == Qt::Key_Escape && before.state == dsInsert &&
        dataset->State() == dsBrowse && dataset->RecordCount() == before.records - 1 &&
        insert_origin_.has_value() && dataset->BookmarkValid(*insert_origin_) &&
        !(dataset->GetBookmark() == *insert_origin_)) {
      return Failure{"back from insert",
                     "Esc dropped the new row and made row " + std::to_string(dataset->RecNo()) +
                         " current, not row " +
                         std::to_string(dataset->PositionOf(insert_origin_->row) + 1) +
                         " where Insert was pressed"};
    }
    if (dataset->State() != dsInsert) {
      insert_origin_.reset();
    } else if (before.state != dsInsert) {
      insert_origin_ = before.records > 0 ? std::optional<TBookmark>(before.current) : std::nullopt;
    }
    if (!dataset->Active() || dataset->State() != dsBrowse || Upper()->IsEditing()) {
      return std::nullopt;
    }
    std::string error, titles;
    const std::optional<ShownRows> expected = old_table_->Rows(error, &titles);
    if (!expected) return Failure{"fresh read", "OldTable cannot be read: " + error};
    const ShownRows shown = RowsShownBy(Upper()->model());
    if (TitlesShownBy(Upper()->model()) != titles) {
      return Failure{"upper titles", "the upper grid's titles " + TitlesShownBy(Upper()->model()) +
                                         " are not OldTable's " + titles};
    }
    // Every row a selected row, and shown.
    const TBookmarkList& selected = *form_->DBGrid1->SelectedRows();
    for (int i = 0; i < selected.Count(); ++i) {
      if (!dataset->BookmarkValid(selected.Items(i))) {
        return Failure{"selected is shown", "selected row " + std::to_string(i + 1) + " of " +
                                                std::to_string(selected.Count()) +
                                                " is not a row the upper grid shows"};
      }
    }
    const bool filtered = dataset->RecordCount() != dataset->TableRecordCount();
    if (!filtered && shown != *expected) {
      return Failure{"upper rows", "the upper grid does not show OldTable: " +
                                       Difference(shown, *expected) + BoxTexts(boxes_)};
    }
    if (filtered &&
        !std::includes(expected->begin(), expected->end(), shown.begin(), shown.end())) {
      return Failure{"upper rows", "the filtered upper grid shows rows OldTable does not hold: " +
                                       Difference(shown, *expected) + BoxTexts(boxes_)};
    }
    // Ctrl+Delete on the grid, answered with OK, deletes the row the mark was on, and only it.
    if (IsDelete(step) && step.yes && before.focus_on_upper && before.state == dsBrowse &&
        before.records > 0 && boxes_.size() == 1) {
      ShownRows remaining = before.rows;
      const auto gone = std::find(remaining.begin(), remaining.end(), before.marked_row);
      if (gone != remaining.end()) remaining.erase(gone);
      if (shown != remaining) {
        return Failure{"deleted row", "deleting the marked row " + before.marked_row +
                                          " left: " + Difference(shown, remaining)};
      }
    }
    return std::nullopt;
  }

  // The lower grid shows NewTable as the database holds it, or nothing: after a copy that
  // ended without an error it shows NewTable; after a failed post of the table-insert copy it
  // shows the rows posted so far (and the row that failed, still being inserted); after a
  // failed CREATE, or any failure of the other two copies, it is empty.
  std::optional<Failure> CheckLowerRows(const Step& step, const Before& before, int errors) {
    TDataSet* dataset = form_->DBGrid2->DataSource()->DataSet();
    const bool active = dataset != nullptr && dataset->Active();
    if (step.kind == StepKind::Press && step.button != Button::Open && before.selected > 0 &&
        SchemaVersion() != before.schema) {
      // The copy ran: it re-created NewTable.
      const bool created = testing_support::RowsOf(db_.db(),
                                                   "select 1 from sqlite_master where "
                                                   "name = 'NewTable'")
                               .size() == 1;
      const char* method = kButtonNames[static_cast<int>(step.button)];
      if (!created && active) {
        return Failure{"empty after failed create",
                       std::string("the lower grid is open after the ") + method +
                           " copy failed to create NewTable" + BoxTexts(boxes_)};
      }
      if (created && errors == 0 && !active) {
        return Failure{"copy shows NewTable", std::string("the lower grid is empty after the ") +
                                                  method + " copy ended without an error"};
      }
      if (created && errors == 0) {
        // The copy took exactly the selected rows, which are rows shown: the per-row copies in
        // the order shown, the key list in any order.
        std::vector<std::string> wanted;
        const TBookmarkList& selected = *form_->DBGrid1->SelectedRows();
        for (int i = 0; i < selected.Count(); ++i) {
          wanted.push_back(VarToStr(form_->ADOQuery1->ValueOf(selected.Items(i).row, 0)));
        }
        std::vector<std::string> written =
            testing_support::RowsOf(db_.db(), "select oldtableID from NewTable order by rowid");
        if (step.button == Button::ByKeys) {
          std::sort(wanted.begin(), wanted.end());
          std::sort(written.begin(), written.end());
        }
        if (written != wanted) {
          std::string detail = std::string("the ") + method + " copy wrote the keys";
          for (const std::string& key : written) detail += " " + key;
          detail += " for the selected";
          for (const std::string& key : wanted) detail += " " + key;
          return Failure{"copy copies the selection", detail};
        }
      }
      if (created && errors > 0 && step.button == Button::ByTableInsert && !active) {
        return Failure{
            "failed insert shows rows",
            "the lower grid is empty after the table-insert copy failed" + BoxTexts(boxes_)};
      }
      if (created && errors > 0 && step.button != Button::ByTableInsert && active) {
        return Failure{"failed copy is empty", std::string("the lower grid is open after the ") +
                                                   method + " copy failed" + BoxTexts(boxes_)};
      }
      if (created) {
        if (auto failure = CheckCopiedRows(step, errors)) return failure;
      }
    }
    if (!active) return std::nullopt;
    std::string error;
    const std::optional<ShownRows> expected = new_table_->Rows(error);
    if (!expected)
      return Failure{"lower rows", "the lower grid is open, NewTable cannot be read: " + error};
    const int pending = dataset->State() == dsInsert ? dataset->RecNo() - 1 : -1;
    const ShownRows shown = RowsShownBy(Lower()->model(), pending);
    if (shown != *expected) {
      return Failure{"lower rows", "the lower grid does not show NewTable: " +
                                       Difference(shown, *expected) + BoxTexts(boxes_)};
    }
    return std::nullopt;
  }

  // A copy brings the selected rows: all of them when it ends without an error; when a row-by-row
  // copy fails, some of them (those before the failing one); when the key-list copy fails, none.
  std::optional<Failure> CheckCopiedRows(const Step& step, int errors) {
    std::string error;
    const std::optional<ShownRows> copied = new_table_->Rows(error);
    if (!copied) return Failure{"copied rows", "NewTable cannot be read: " + error};
    TDataSet* source = form_->ADOQuery1;
    TBookmarkList* selected = form_->DBGrid1->SelectedRows();
    ShownRows expected;
    const QAbstractItemModel& model = Upper()->model();
    int columns[3] = {-1, -1, -1};
    const char* names[3] = {"OldTableID", "OldTable_Name", "Price"};
    for (int i = 0; i < 3; ++i) {
      if (TField* field = source->FindField(names[i])) columns[i] = field->Index();
    }
    for (int i = 0; i < selected->Count(); ++i) {
      if (!source->BookmarkValid(selected->Items(i))) continue;
      const int row = static_cast<int>(source->PositionOf(selected->Items(i).row));
      std::string text;
      for (int j = 0; j < 3; ++j) {
        if (j > 0) text += " | ";
        if (columns[j] >= 0) {
          text +=
              model.data(model.index(row, columns[j]), Qt::DisplayRole).toString().toStdString();
        }
      }
      expected.push_back(std::move(text));
    }
    std::sort(expected.begin(), expected.end());
    if (errors == 0 && *copied != expected) {
      return Failure{"copied rows",
                     std::string("NewTable after the ") +
                         kButtonNames[static_cast<int>(step.button)] +
                         " copy does not hold the selected rows: " + Difference(*copied, expected)};
    }
    // The lower corner gives the figures of a copy that reached its end, and only of such a copy.
    const std::optional<forms::LastFillFigures>& figures = Lower()->Corner().LastFill();
    if (errors == 0 && (!figures || figures->rows != static_cast<int>(copied->size()))) {
      return Failure{"copy figures",
                     "after a copy of " + std::to_string(copied->size()) +
                         " rows the corner says " +
                         (figures ? std::to_string(figures->rows) + " rows" : "nothing")};
    }
    if (errors > 0 && figures) {
      return Failure{"copy figures", "after a failed copy the corner says " +
                                         std::to_string(figures->rows) + " rows were copied"};
    }
    if (errors > 0 && step.button == Button::ByKeys && !copied->empty()) {
      return Failure{"copied rows", "the key-list copy failed and left rows in NewTable: " +
                                        Difference(*copied, {}) + BoxTexts(boxes_)};
    }
    if (errors > 0 &&
        !std::includes(expected.begin(), expected.end(), copied->begin(), copied->end())) {
      return Failure{"copied rows", std::string("the failed ") +
                                        kButtonNames[static_cast<int>(step.button)] +
                                        " copy left rows in NewTable that were not selected: " +
                                        Difference(*copied, expected) + BoxTexts(boxes_)};
    }
    return std::nullopt;
  }

  // The selection list names rows of the dataset, each once, in the dataset's order.
  std::optional<Failure> CheckSelection() {
    TDataSet* dataset = form_->ADOQuery1;
    TBookmarkList* selected = form_->DBGrid1->SelectedRows();
    if (!dataset->Active()) {
      if (selected->Count() == 0) return std::nullopt;
      return Failure{"selection", "rows are selected in a closed dataset"};
    }
    for (int i = 0; i < selected->Count(); ++i) {
      if (!dataset->BookmarkValid(selected->Items(i))) {
        return Failure{"selection", "the selection holds a row that is gone"};
      }
      if (i > 0 && dataset->CompareBookmarks(selected->Items(i - 1), selected->Items(i)) >= 0) {
        return Failure{"selection", "the selection is out of the dataset's order"};
      }
    }
    return std::nullopt;
  }

  testing_support::TempDatabase db_;
  BoxAnswerer answerer_;
  std::unique_ptr<TForm1> form_;
  TComponent owner_{nullptr};
  TADOConnection* connection_ = nullptr;
  std::unique_ptr<FreshRead> old_table_;
  std::unique_ptr<FreshRead> new_table_;
  std::vector<BoxAnswerer::Box> boxes_;     // every box the step showed
  int most_errors_ = 0;                     // the most error boxes one action of the step showed
  std::optional<TBookmark> insert_origin_;  // the row current when the pending insert began
  // The user's intent: the cell whose editor has the keyboard, and the cells of the pending row
  // typed into before it.
  QPointer<QLineEdit> editor_;
  std::optional<CellIntent> editing_;
  std::vector<CellIntent> row_intents_;
  int errors_in_step_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Random steps

// What a user types into a cell of each type: values the field takes and values it refuses.
const std::vector<std::string>& ValuesFor(TFieldType type) {
  static const std::vector<std::string> integers = {
      "42",         "-17",         "0",   "7",    "2147483647",
      "2147483648", "-2147483649", "1",   "2",    "99999999999999999999",
      "abc",        "1.5",         "1,5", " 12 ", "",
      "1e3"};
  static const std::vector<std::string> floats = {"12,5",  "3.25", "-0.5",   "0",     "1e308",
                                                  "1e309", "abc",  "",       "1,2,3", "inf",
                                                  "nan",   " 7 ",  "12.5.1", "-",     "99999999"};
  static const std::vector<std::string> texts = {"Tea",
                                                 "",
                                                 "Чай зелёный",
                                                 "O'Brien",
                                                 "say \"hi\"",
                                                 "exactly forty characters long, no more!",
                                                 "forty-one characters long, one too many!",
                                                 "  spaced  ",
                                                 "abc",
                                                 "x"};
  static const std::vector<std::string> others = {
      "2024-01-05 10:00:00", "2024-02-30", "tomorrow", "", "12", "3,5", "Note", "abc"};
  switch (type) {
    case ftInteger:
      return integers;
    case ftFloat:
      return floats;
    case ftString:
      return texts;
    default:
      return others;
  }
}

struct Choice {
  int weight;
  StepKind kind;
  Qt::Key key = Qt::Key_unknown;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

const std::vector<Choice>& Choices() {
  static const std::vector<Choice> choices = {
      {14, StepKind::Type},
      {5, StepKind::Key, Qt::Key_F2},
      {8, StepKind::Key, Qt::Key_Return},
      {2, StepKind::Key, Qt::Key_Enter},
      {7, StepKind::Key, Qt::Key_Escape},
      {4, StepKind::Key, Qt::Key_Tab},
      {2, StepKind::Key, Qt::Key_Backtab, Qt::ShiftModifier},
      {4, StepKind::Key, Qt::Key_Up},
      {5, StepKind::Key, Qt::Key_Down},
      {2, StepKind::Key, Qt::Key_Left},
      {2, StepKind::Key, Qt::Key_Right},
      {2, StepKind::Key, Qt::Key_PageUp},
      {2, StepKind::Key, Qt::Key_PageDown},
      {1, StepKind::Key, Qt::Key_Home, Qt::ControlModifier},
      {1, StepKind::Key, Qt::Key_End, Qt::ControlModifier},
      {1, StepKind::Key, Qt::Key_Home},
      {1, StepKind::Key, Qt::Key_End},
      {4, StepKind::Key, Qt::Key_Insert},
      {4, StepKind::Key, Qt::Key_Delete, Qt::ControlModifier},
      {2, StepKind::Key, Qt::Key_A, Qt::ControlModifier},
      {2, StepKind::Key, Qt::Key_Down, Qt::ShiftModifier},
      {1, StepKind::Key, Qt::Key_Up, Qt::ShiftModifier},
      {1, StepKind::Key, Qt::Key_PageDown, Qt::ShiftModifier},
      {1, StepKind::Key, Qt::Key_Space, Qt::ControlModifier},
      {1, StepKind::Key, Qt::Key_Down, Qt::ControlModifier},
      {1, StepKind::Key, Qt::Key_Backspace},
      {1, StepKind::Key, Qt::Key_Delete},
      {1, StepKind::Key, Qt::Key_C, Qt::ControlModifier},
      {1, StepKind::Key, Qt::Key_Tab, Qt::ControlModifier},
      {1, StepKind::Key, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
      {6, StepKind::Click},
      {2, StepKind::Click, Qt::Key_unknown, Qt::ControlModifier},
      {2, StepKind::Click, Qt::Key_unknown, Qt::ShiftModifier},
      {2, StepKind::Wheel},
      {2, StepKind::DoubleClick},
      {1, StepKind::Title},
      {1, StepKind::Indicator},
      {8, StepKind::Press},
  };
  return choices;
}

Step RandomStep(std::mt19937_64& random, const Session& session) {
  if (session.UpperEditorOpen() && std::uniform_int_distribution<int>(0, 5)(random) == 0) {
    // On to the next cell or back to the one before with the editor open, to type there next.
    Step step;
    const bool back = std::uniform_int_distribution<int>(0, 2)(random) == 0;
    step.key = back ? Qt::Key_Backtab : Qt::Key_Tab;
    step.modifiers = back ? Qt::ShiftModifier : Qt::NoModifier;
    return step;
  }
  int total = 0;
  for (const Choice& choice : Choices()) total += choice.weight;
  int pick = std::uniform_int_distribution<int>(0, total - 1)(random);
  const Choice* chosen = &Choices().front();
  for (const Choice& choice : Choices()) {
    if (pick < choice.weight) {
      chosen = &choice;
      break;
    }
    pick -= choice.weight;
  }
  auto number = [&](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random);
  };
  Step step;
  step.kind = chosen->kind;
  step.key = chosen->key;
  step.modifiers = chosen->modifiers;
  step.yes = number(0, 1) == 1;
  step.box_answer = static_cast<BoxAnswer>(number(0, 2));
  switch (step.kind) {
    case StepKind::Type: {
      // What a user types into a filter field: texts to find, comparisons, and comparisons the
      // program cannot read.
      static const std::vector<std::string> filters = {
          "mosc", "Чай",  "a",    "tea",  "1", ">100", "<=3.5", "10..20", "<>5",
          "=5",   ">abc", "10..", "..20", "=", "<>",   ">>5",   "<=3,5",  "20..10"};
      const std::vector<std::string>& values =
          session.FilterFieldFocused() ? filters : ValuesFor(session.CurrentFieldType());
      step.text = values[static_cast<std::size_t>(number(0, static_cast<int>(values.size()) - 1))];
      if (step.text.empty()) step.kind = StepKind::Key, step.key = Qt::Key_Backspace;
      break;
    }
    case StepKind::Click:
    case StepKind::DoubleClick:
    case StepKind::Title:
    case StepKind::Indicator:
      step.grid = number(0, 5) == 0 ? Which::Lower : Which::Upper;
      step.row = number(0, step.grid == Which::Upper ? 14 : 3);
      step.column = number(0, 6);
      if (step.grid == Which::Upper && number(0, 9) == 0) step.row = -1 - number(0, 1);
      break;
    case StepKind::Wheel:
      step.grid = number(0, 4) == 0 ? Which::Lower : Which::Upper;
      step.row = number(-12, 12);
      break;
    case StepKind::Press:
      step.button = static_cast<Button>(number(0, 3));
      break;
    default:
      break;
  }
  return step;
}

// ---------------------------------------------------------------------------------------------
// The child process: a random run or a replay

// Exit codes of a child; a crash is a signal, a sanitizer report kSanitizerExit.
constexpr int kPassed = 0;
constexpr int kBroken = 1;  // a promise was broken; the result file names it
constexpr int kBadArguments = 2;
constexpr int kSanitizerExit = 86;

void WriteResult(const std::string& path, int step, const Failure& failure) {
  if (path.empty()) return;
  std::ofstream(path) << step << "\n" << failure.invariant << "\n" << failure.detail << "\n";
}

int PauseMilliseconds() {
  const char* pause = std::getenv("RECORDCOPY_GESTURE_PAUSE_MS");
  return pause != nullptr ? std::atoi(pause) : 0;
}

// Takes the steps `next` hands out (until it hands out none), checking after each; writes the
// first broken promise to `result`.
int RunSteps(const std::function<std::optional<Step>(const Session&)>& next,
             const std::string& log_path, const std::string& result, bool verbose) {
  Session session;
  FILE* log = log_path.empty() ? nullptr : std::fopen(log_path.c_str(), "w");
  const int pause = PauseMilliseconds();
  for (int index = 1;; ++index) {
    const std::optional<Step> step = next(session);
    if (!step) break;
    const std::string text = StepText(*step);
    if (log != nullptr) {
      std::fprintf(log, "%s\n", text.c_str());
      std::fflush(log);
    }
    if (verbose) std::printf("%4d  %s\n", index, text.c_str());
    const std::optional<Failure> failure = session.Perform(*step);
    if (verbose) {
      std::printf("        %s\n", session.Describe().c_str());
      for (const auto& box : session.boxes()) {
        std::printf("        box: %s\n", box.text.toStdString().c_str());
      }
      std::fflush(stdout);
    }
    if (pause > 0) QTest::qWait(pause);
    if (failure) {
      std::printf("step %d (%s) broke \"%s\": %s\n", index, text.c_str(),
                  failure->invariant.c_str(), failure->detail.c_str());
      std::fflush(stdout);
      if (log != nullptr) std::fclose(log);
      WriteResult(result, index, *failure);
      return kBroken;
    }
  }
  if (log != nullptr) std::fclose(log);
  return kPassed;
}

std::vector<Step> ReadSteps(const std::string& path, std::string& error) {
  std::vector<Step> steps;
  std::ifstream file(path);
  if (!file) error = "cannot read " + path;
  std::string line;
  while (std::getline(file, line) && error.empty()) {
    if (std::optional<Step> step = ParseStep(line, error)) steps.push_back(*step);
  }
  return steps;
}

void WriteSteps(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream file(path);
  for (const std::string& line : lines) file << line << "\n";
}

// gesture_test --run SEED STEPS LOG [RESULT]  |  gesture_test --replay FILE [RESULT] [--quiet]
int ChildMain(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const std::string mode = argv[1];
  if (mode == "--run" && argc >= 5) {
    std::mt19937_64 random(std::strtoull(argv[2], nullptr, 10));
    const int count = std::atoi(argv[3]);
    int taken = 0;
    // The first step opens the views; a run that never opened them would try little.
    return RunSteps(
        [&](const Session& session) -> std::optional<Step> {
          if (taken++ == count) return std::nullopt;
          if (taken == 1) return Press(Button::Open);
          return RandomStep(random, session);
        },
        argv[4], argc >= 6 ? argv[5] : "", false);
  }
  if (mode == "--replay" && argc >= 3) {
    std::string error;
    const std::vector<Step> steps = ReadSteps(argv[2], error);
    if (!error.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return kBadArguments;
    }
    std::size_t taken = 0;
    const bool quiet = argc >= 5 && std::string(argv[4]) == "--quiet";
    return RunSteps(
        [&](const Session&) -> std::optional<Step> {
          if (taken == steps.size()) return std::nullopt;
          return steps[taken++];
        },
        "", argc >= 4 ? argv[3] : "", !quiet);
  }
  std::fprintf(stderr,
               "usage: %s --run SEED STEPS LOG [RESULT] | --replay FILE [RESULT] [--quiet]\n",
               argv[0]);
  return kBadArguments;
}

// ---------------------------------------------------------------------------------------------
// The parent: runs children, shrinks a failure

struct Outcome {
  std::string signature;  // "" when the child passed
  int step = 0;           // the step that broke a promise (0 when unknown)
  std::string detail;
};

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A child process running this program with `arguments`, its output in `output`.
class Child {
 public:
  Child(const std::vector<std::string>& arguments, const std::filesystem::path& output,
        std::filesystem::path result, std::chrono::seconds limit)
      : result_(std::move(result)), output_(output), deadline_(Clock::now() + limit) {
    std::vector<std::string> all = {SelfPath()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::filesystem::remove(result_);
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
  }

  // Whether the child has ended (then `outcome` says how); a child past its time is killed.
  bool Poll(Outcome& outcome) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0 && Clock::now() < deadline_) return false;
    if (done == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      outcome = {"hang", 0, "the window stopped answering"};
      return true;
    }
    if (WIFSIGNALED(status)) {
      outcome = {"signal " + std::to_string(WTERMSIG(status)), 0,
                 std::string("crashed with ") + strsignal(WTERMSIG(status))};
    } else if (WEXITSTATUS(status) == kPassed) {
      outcome = {};
    } else if (WEXITSTATUS(status) == kBroken && std::filesystem::exists(result_)) {
      std::ifstream file(result_);
      std::string step;
      std::getline(file, step);
      outcome.step = std::atoi(step.c_str());
      std::getline(file, outcome.signature);
      outcome.detail.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } else if (WEXITSTATUS(status) == kSanitizerExit) {
      outcome = {"sanitizer", 0, "a sanitizer reported an error"};
    } else {
      outcome = {"exit " + std::to_string(WEXITSTATUS(status)), 0, "ended unexpectedly"};
    }
    return true;
  }

  Outcome Wait() {
    Outcome outcome;
    while (!Poll(outcome)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return outcome;
  }

  std::string Output() const { return ReadWhole(output_); }

 private:
  std::filesystem::path result_;
  std::filesystem::path output_;
  Clock::time_point deadline_;
  pid_t pid_ = -1;
};

std::chrono::seconds LimitFor(std::size_t steps) {
  return std::chrono::seconds(60 + static_cast<long>(steps) / 5);
}

// Shrinks the failing `lines` (step file lines) to the shortest sequence that still fails with
// `signature`, replaying candidates in parallel children in `folder`.
std::vector<std::string> Shrink(std::vector<std::string> lines, const std::string& signature,
                                const std::filesystem::path& folder, Clock::time_point deadline) {
  const int parallel =
      std::max(1, std::min(4, static_cast<int>(std::thread::hardware_concurrency()) / 2));
  int serial = 0;
  auto first_failing = [&](const std::vector<std::vector<std::string>>& candidates) -> int {
    // Children run `parallel` at a time; the first candidate (in order) that fails wins, so a
    // later one is not waited for once an earlier one failed.
    struct Running {
      std::size_t index;
      std::unique_ptr<Child> child;
    };
    std::vector<Running> running;
    std::vector<int> verdict(candidates.size(), -1);  // -1 unknown, 0 passed, 1 failed alike
    std::size_t next = 0;
    while (true) {
      while (static_cast<int>(running.size()) < parallel && next < candidates.size() &&
             Clock::now() < deadline) {
        const std::string name = "candidate-" + std::to_string(serial++);
        WriteSteps(folder / (name + ".txt"), candidates[next]);
        running.push_back(
            {next, std::make_unique<Child>(
                       std::vector<std::string>{"--replay", (folder / (name + ".txt")).string(),
                                                (folder / (name + ".result")).string(), "--quiet"},
                       folder / (name + ".out"), folder / (name + ".result"),
                       LimitFor(candidates[next].size()))});
        ++next;
      }
      for (auto it = running.begin(); it != running.end();) {
        Outcome outcome;
        if (it->child->Poll(outcome)) {
          verdict[it->index] = outcome.signature == signature ? 1 : 0;
          it = running.erase(it);
        } else {
          ++it;
        }
      }
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (verdict[i] == 1) return static_cast<int>(i);  // every earlier one passed
        if (verdict[i] == -1) break;
      }
      if (running.empty() && (next == candidates.size() || Clock::now() >= deadline)) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  return testing_support::ShrinkFailingSequence<std::string>(std::move(lines), first_failing,
                                                             deadline);
}

unsigned long long EnvironmentNumber(const char* name, unsigned long long otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : otherwise;
}

TEST(GestureTest, NoSequenceOfGesturesBreaksTheWindowsPromises) {
  const bool longer = std::getenv("RECORDCOPY_GESTURE_STEPS") != nullptr;
  const unsigned long long seed =
      EnvironmentNumber("RECORDCOPY_GESTURE_SEED", longer ? std::random_device()() : kFixedSeed);
  const auto steps = EnvironmentNumber("RECORDCOPY_GESTURE_STEPS", kFixedSteps);
  const auto shrink_seconds =
      EnvironmentNumber("RECORDCOPY_GESTURE_SHRINK_SECONDS", longer ? 900 : 60);
  std::cout << "gesture run: seed " << seed << ", " << steps << " steps" << std::endl;
  // A sanitizer's report in a child is told apart from a broken promise by its exit code.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* options = std::getenv(name);
    const std::string given = options != nullptr ? options : "";
    setenv(
        name,
        (given + (given.empty() ? "" : ":") + "exitcode=" + std::to_string(kSanitizerExit)).c_str(),
        1);
  }

  testing_support::TempFolder folder;
  const std::filesystem::path log = folder / "run.txt";
  Child run({"--run", std::to_string(seed), std::to_string(steps), log.string(),
             (folder / "run.result").string()},
            folder / "run.out", folder / "run.result", LimitFor(steps));
  const Outcome outcome = run.Wait();
  if (outcome.signature.empty()) return;

  // The steps up to the one that failed (for a crash: the last one begun).
  std::vector<std::string> lines;
  {
    std::ifstream file(log);
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
  }
  if (outcome.step > 0 && static_cast<std::size_t>(outcome.step) < lines.size()) {
    lines.resize(static_cast<std::size_t>(outcome.step));
  }
  const std::size_t failed_at = lines.size();
  const std::vector<std::string> shortest = Shrink(
      lines, outcome.signature, folder.path(), Clock::now() + std::chrono::seconds(shrink_seconds));
  const std::string file_name = "gesture-failure-" + std::to_string(seed) + ".txt";
  std::vector<std::string> kept = {"# seed " + std::to_string(seed) + ", broke \"" +
                                   outcome.signature + "\" at step " + std::to_string(failed_at)};
  kept.insert(kept.end(), shortest.begin(), shortest.end());
  WriteSteps(file_name, kept);

  std::string listing;
  for (const std::string& line : shortest) listing += "  " + line + "\n";
  // How the shortest sequence fails, told by a last replay.
  Child last({"--replay", file_name, (folder / "last.result").string()}, folder / "last.out",
             folder / "last.result", LimitFor(shortest.size()));
  last.Wait();
  ADD_FAILURE() << "seed " << seed << ": step " << failed_at << " broke \"" << outcome.signature
                << "\": " << outcome.detail << "\nshrunk to " << shortest.size() << " steps (in "
                << std::filesystem::absolute(file_name)
                << "; replay with gesture_test --replay FILE):\n"
                << listing << "the replay of those:\n"
                << last.Output();
}

TEST(GestureTest, StepsReadBackAsWritten) {
  std::vector<Step> steps(8);
  steps[0].key = Qt::Key_Delete;
  steps[0].modifiers = Qt::ControlModifier;
  steps[0].yes = false;
  steps[1].kind = StepKind::Type;
  steps[1].text = "say \"hi\" \\ Чай";
  steps[1].box_answer = BoxAnswer::Escape;
  steps[2].kind = StepKind::Click;
  steps[2].modifiers = Qt::ShiftModifier;
  steps[2].grid = Which::Lower;
  steps[2].row = 3;
  steps[2].column = 2;
  steps[3].kind = StepKind::Wheel;
  steps[3].row = -7;
  steps[4] = Press(Button::ByKeys);
  steps[5].kind = StepKind::DoubleClick;
  steps[5].row = 2;
  steps[5].column = 1;
  steps[6].kind = StepKind::Title;
  steps[6].column = 4;
  steps[7].kind = StepKind::Indicator;
  steps[7].grid = Which::Lower;
  steps[7].row = 1;
  for (const Step& step : steps) {
    std::string error;
    const std::optional<Step> read = ParseStep(StepText(step), error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(StepText(*read), StepText(step));
  }
}

TEST(DeltaDebuggingTest, ShrinksToTheItemsTheFailureNeeds) {
  std::vector<int> items;
  for (int i = 0; i < 200; ++i) items.push_back(i);
  // Fails when 17, 120 and 121 are all there, in that order.
  auto fails = [](const std::vector<int>& candidate) {
    auto a = std::find(candidate.begin(), candidate.end(), 17);
    auto b = std::find(a, candidate.end(), 120);
    return b != candidate.end() && std::find(b, candidate.end(), 121) != candidate.end();
  };
  const std::vector<int> shortest = testing_support::ShrinkFailingSequence<int>(
      items,
      [&](const std::vector<std::vector<int>>& candidates) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
          if (fails(candidates[i])) return static_cast<int>(i);
        }
        return -1;
      },
      Clock::now() + std::chrono::minutes(1));
  EXPECT_EQ(shortest, (std::vector<int>{17, 120, 121}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::string(argv[1]) == "--run" || std::string(argv[1]) == "--replay")) {
    return ChildMain(argc, argv);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
