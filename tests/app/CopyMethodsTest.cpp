// The three copy buttons, as a table: engine x method x scenario -> NewTable's rows afterwards,
// the state of the lower grid's table view, and whether an error was shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "AnyEngineAppTest.h"
#include "forms/FilterHeader.h"
#include "forms/GridCorner.h"
#include "forms/GridView.h"

namespace app_testing {
namespace {

// The three copy buttons; Button maps them to Bt_ClonePSQL, Bt_CloneInsert and Bt_ClonePK in that
// order.
enum class Method { kParametrised, kTableInsert, kKeyList };

// Supplies the method part of each test case's name; the final return is reached only for a value
// outside the three listed.
const char* MethodName(Method method) {
  switch (method) {
    case Method::kParametrised:
      return "Parametrised";
    case Method::kTableInsert:
      return "TableInsert";
    case Method::kKeyList:
      return "KeyList";
  }
  return "?";
}

using Rows = std::vector<std::string>;

// What a scenario expects after one copy by one method, compared field by field in the test body.
struct Outcome {
  Rows rows;                   // NewTable afterwards, in the order written
  TDataSetState target_state;  // of ADOTable2: closed, browsing, or stuck on a failed insert
  bool error_shown;            // by the copy itself: kError or kNoError
};
// Named values for error_shown, so that the scenario table reads as words instead of bare
// booleans.
constexpr bool kError = true;
constexpr bool kNoError = false;

class CopyTest;

// One row of the scenario table: the set-up of the database, the selection made in the open
// window, and one expected outcome per copy method.
struct Scenario {
  const char* name;
  // Sets up the database before the window opens.
  std::function<void(CopyTest&)> database;
  // Opens the views and selects rows; may leave a pending edit or run a first copy.
  std::function<void(CopyTest&, Method)> select;
  Outcome parametrised;
  Outcome table_insert;
  Outcome key_list;
};

// Each case runs with one engine, one method and one scenario, taken together from GetParam.
class CopyTest
    : public AnyEngineAppTest,
      public ::testing::WithParamInterface<std::tuple<testing_support::Engine, Method, Scenario>> {
 public:
  // UseEngine creates the database on the case's engine, or skips the case when that engine cannot
  // be used.
  void SetUp() override { UseEngine(std::get<0>(GetParam())); }
  TBitBtn* Button(Method method) {
    switch (method) {
      case Method::kParametrised:
        return form_->Bt_ClonePSQL;
      case Method::kTableInsert:
        return form_->Bt_CloneInsert;
      case Method::kKeyList:
        return form_->Bt_ClonePK;
    }
    return nullptr;
  }
  void Copy(Method method) { Click(Button(method)); }
  // Only the first click is plain, which replaces any earlier selection; later clicks add rows
  // with Ctrl. SelectRows({4, 2, 0}) clicks row 4, then Ctrl-clicks rows 2 and 0.
  void SelectRows(std::initializer_list<int> rows) {
    bool first = true;
    for (int row : rows) {
      ClickRow(form_->DBGrid1, row, first ? Qt::NoModifier : Qt::ControlModifier);
      first = false;
    }
  }
  // Types `text` into the upper grid's filter field of `column`, a key per character.
  void TypeFilter(int column, const QString& text) {
    QLineEdit* field = form_->DBGrid1->View()->filter_header()->Field(column);
    field->setFocus();
    for (const QChar c : text) {
      // Key_unknown carrying the character's text makes each key arrive as typed text, so
      // non-Latin letters work as well.
      QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    ProcessEvents();
  }
  void ClickTitle(int column) {
    QHeaderView* titles = form_->DBGrid1->View()->horizontalHeader();
    // The point is the middle of the column's title, in the header viewport's coordinates, as
    // sectionViewportPosition gives them.
    const QPoint at(titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2,
                    titles->viewport()->height() / 2);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ProcessEvents();
  }
  void SelectAll() {
    form_->DBGrid1->View()->setFocus();
    // Ctrl+A sent to the focused grid view selects every row that it shows.
    QTest::keyClick(form_->DBGrid1->View(), Qt::Key_A, Qt::ControlModifier);
    ProcessEvents();
  }
  // For the scenarios' set-up functions.
  using AnyEngineAppTest::database_;
  using AnyEngineAppTest::RunProgramSql;
  using AppTest::ClickRow;
  using AppTest::form_;
  using AppTest::Open;
  using AppTest::ProcessEvents;
};

// OldTable with five rows and a NewTable holding one stale row; a copy must replace that row, and
// kBefore is what stays when nothing is copied.
void StandardTables(CopyTest& t) {
  t.database_->CreateOldTable(5);
  t.RunProgramSql(
      {"create table NewTable (oldtableID integer, oldtable_Name text(40), price float)",
       "insert into NewTable values (99, 'left from before', 0)"});
}

const Rows kBefore = {"99|left from before|0.0"};

// Six cities: three names contain "mosc" in different letter cases and one of those has a null
// price. NewTable starts empty.
void CityTables(CopyTest& t) {
  t.RunProgramSql(
      {"create table OldTable (OldTableID integer primary key, OldTable_Name text(40), "
       "Price float)",
       "insert into OldTable values (1, 'Moscow', 30), (2, 'Kazan', 10), "
       "(3, 'moscow oblast', 20), (4, 'Tver', 5), (5, 'MOSCOW-2', null), (6, 'Omsk', 1)",
       "create table NewTable (oldtableID integer, oldtable_Name text(40), price float)"});
}

// Columns of the upper grid, 0-based, for the filter field and the title clicks.
constexpr int kNameColumn = 1;
constexpr int kPriceColumn = 2;

// Each scenario runs with every method on every engine. The expectations show the rows of
// CreateOldTable(n) as k|Name k|1.5·k; for example, 0-based grid row 1 is OldTableID 2, price 3.0.
const Scenario kScenarios[] = {
    {.name = "NoSelection",
     .database = StandardTables,
     .select = [](CopyTest& t, Method) { t.Open(); },
     .parametrised = {kBefore, dsBrowse, kNoError},
     .table_insert = {kBefore, dsBrowse, kNoError},
     .key_list = {kBefore, dsBrowse, kNoError}},
    {.name = "OneRow",
     .database = StandardTables,
     .select =
         [](CopyTest& t, Method) {
           t.Open();
           t.SelectRows({1});
         },
     .parametrised = {{"2|Name 2|3.0"}, dsBrowse, kNoError},
     .table_insert = {{"2|Name 2|3.0"}, dsBrowse, kNoError},
     .key_list = {{"2|Name 2|3.0"}, dsBrowse, kNoError}},
    {.name = "BottomUpArrivesInSourceOrder",
     .database = StandardTables,
     .select =
         [](CopyTest& t, Method) {
           t.Open();
           // Rows selected from the bottom up still arrive as 1, 3, 5, which is the source order.
           t.SelectRows({4, 2, 0});
         },
     .parametrised = {{"1|Name 1|1.5", "3|Name 3|4.5", "5|Name 5|7.5"}, dsBrowse, kNoError},
     .table_insert = {{"1|Name 1|1.5", "3|Name 3|4.5", "5|Name 5|7.5"}, dsBrowse, kNoError},
     .key_list = {{"1|Name 1|1.5", "3|Name 3|4.5", "5|Name 5|7.5"}, dsBrowse, kNoError}},
    {.name = "SecondCopyReplacesTheFirst",
     .database = StandardTables,
     .select =
         [](CopyTest& t, Method method) {
           t.Open();
           t.SelectRows({0, 1});
           // The first copy writes IDs 1 and 2. SelectRows then leaves only grid row 3 selected,
           // so the second copy must leave NewTable holding ID 4 alone.
           t.Copy(method);
           t.SelectRows({3});
         },
     .parametrised = {{"4|Name 4|6.0"}, dsBrowse, kNoError},
     .table_insert = {{"4|Name 4|6.0"}, dsBrowse, kNoError},
     .key_list = {{"4|Name 4|6.0"}, dsBrowse, kNoError}},
    {.name = "FirstCopyWithoutNewTable",
     .database = [](CopyTest& t) { t.database_->CreateOldTable(3); },
     .select =
         [](CopyTest& t, Method) {
           t.Open();  // shows that NewTable is missing
           t.SelectRows({2});
         },
     .parametrised = {{"3|Name 3|4.5"}, dsBrowse, kNoError},
     .table_insert = {{"3|Name 3|4.5"}, dsBrowse, kNoError},
     .key_list = {{"3|Name 3|4.5"}, dsBrowse, kNoError}},
    {.name = "NamesDifferInLetterCase",
     .database =
         [](CopyTest& t) {
           // Every column name differs in letter case from what the window reads, and the Cyrillic
           // value checks that non-ASCII text survives the copy.
           t.RunProgramSql(
               {"create table OldTable (oldtableid integer primary key, "
                "OLDTABLE_NAME text, PRICE float)",
                "insert into OldTable values (7, 'Семь', 7.25)"});
         },
     .select =
         [](CopyTest& t, Method) {
           t.Open();
           t.SelectRows({0});
         },
     .parametrised = {{"7|Семь|7.25"}, dsBrowse, kNoError},
     .table_insert = {{"7|Семь|7.25"}, dsBrowse, kNoError},
     .key_list = {{"7|Семь|7.25"}, dsBrowse, kNoError}},
    {.name = "ExtraSourceColumnsAreIgnored",
     .database =
         [](CopyTest& t) {
           // Note and Stock surround the three columns that the copy uses, and the key is not the
           // first column.
           t.RunProgramSql(
               {"create table OldTable (Note text, OldTableID integer primary key, "
                "OldTable_Name text, Price float, Stock integer)",
                "insert into OldTable values ('n', 1, 'One', 1.0, 10)"});
         },
     .select =
         [](CopyTest& t, Method) {
           t.Open();
           t.SelectRows({0});
         },
     .parametrised = {{"1|One|1.0"}, dsBrowse, kNoError},
     .table_insert = {{"1|One|1.0"}, dsBrowse, kNoError},
     .key_list = {{"1|One|1.0"}, dsBrowse, kNoError}},
    {.name = "NoOldTableIDColumn",
     .database =
         [](CopyTest& t) {
           // With no OldTableID column, the parametrised and insert copies write NULL keys, while
           // the key-list copy writes nothing and leaves ADOTable2 inactive.
           t.RunProgramSql(
               {"create table OldTable (ID integer primary key, OldTable_Name text, Price float)",
                "insert into OldTable values (1, 'One', 1.0), (2, 'Two', 2.0)"});
         },
     .select =
         [](CopyTest& t, Method) {
           t.Open();
           t.SelectRows({0, 1});
         },
     .parametrised = {{"NULL|One|1.0", "NULL|Two|2.0"}, dsBrowse, kNoError},
     .table_insert = {{"NULL|One|1.0", "NULL|Two|2.0"}, dsBrowse, kNoError},
     .key_list = {{}, dsInactive, kNoError}},
    {.name = "AValueTheColumnCannotHoldAtTheThirdRow",
     .database =
         [](CopyTest& t) {
           // The third name is 41 'x' characters and is refused at that row: the parametrised and
           // insert copies keep rows 1 and 2, and the key list keeps none. NewTable starts with
           // the oldtableID column alone, yet the expected rows have three columns.
           t.RunProgramSql(
               {"create table OldTable (OldTableID integer primary key, "
                "OldTable_Name text(100), Price float)",
                "insert into OldTable values (1, 'Name 1', 1.5), (2, 'Name 2', 3.0), "
                "(3, '" +
                    std::string(41, 'x') + "', 4.5), (4, 'Name 4', 6.0)",
                "create table NewTable (oldtableID integer)"});
         },
     .select =
         [](CopyTest& t, Method) {
           t.Open();
           t.SelectRows({0, 1, 2, 3});
         },
     .parametrised = {{"1|Name 1|1.5", "2|Name 2|3.0"}, dsInactive, kError},
     .table_insert = {{"1|Name 1|1.5", "2|Name 2|3.0"}, dsInsert, kError},
     .key_list = {{}, dsInactive, kError}},
    {.name = "PendingEditIsSavedAndCopied",
     .database = StandardTables,
     .select =
         [](CopyTest& t, Method) {
           t.Open();
           t.SelectRows({0, 1});
           // The edit is left pending on ADOQuery1's current row, which is the last row clicked
           // (OldTableID 2). The expected rows show that the copy posts it first and copies
           // "Changed".
           t.form_->ADOQuery1->Edit();
           t.form_->ADOQuery1->FieldByName("OldTable_Name")->SetValue(Variant("Changed"));
         },
     .parametrised = {{"1|Name 1|1.5", "2|Changed|3.0"}, dsBrowse, kNoError},
     .table_insert = {{"1|Name 1|1.5", "2|Changed|3.0"}, dsBrowse, kNoError},
     .key_list = {{"1|Name 1|1.5", "2|Changed|3.0"}, dsBrowse, kNoError}},
    {.name = "AFilteredSortedSelectionArrivesInTheOrderShown",
     .database = CityTables,
     .select =
         [](CopyTest& t, Method) {
           t.Open();
           // "mosc" matches Moscow, moscow oblast and MOSCOW-2 whatever the letter case. Sorting
           // by price ascending puts the null first, giving the order 5, 3, 1, while the key-list
           // copy writes keys in ascending order.
           t.TypeFilter(kNameColumn, "mosc");
           t.ClickTitle(kPriceColumn);
           t.SelectAll();
         },
     .parametrised = {{"5|MOSCOW-2|NULL", "3|moscow oblast|20.0", "1|Moscow|30.0"},
                      dsBrowse,
                      kNoError},
     .table_insert = {{"5|MOSCOW-2|NULL", "3|moscow oblast|20.0", "1|Moscow|30.0"},
                      dsBrowse,
                      kNoError},
     .key_list = {{"1|Moscow|30.0", "3|moscow oblast|20.0", "5|MOSCOW-2|NULL"},
                  dsBrowse,
                  kNoError}},
    {.name = "AFilterTypedIntoASortedViewThenEnterAndCtrlA",
     .database = CityTables,
     .select =
         [](CopyTest& t, Method) {
           t.Open();
           t.ClickTitle(kPriceColumn);
           t.TypeFilter(kNameColumn, "mosc");
           // From the filter field the keyboard goes back to the grid, whose Ctrl+A selects.
           QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
           // The same keystrokes a user types; the focus widget is asked again because Return
           // moves the focus.
           QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
           t.ProcessEvents();
         },
     .parametrised = {{"5|MOSCOW-2|NULL", "3|moscow oblast|20.0", "1|Moscow|30.0"},
                      dsBrowse,
                      kNoError},
     .table_insert = {{"5|MOSCOW-2|NULL", "3|moscow oblast|20.0", "1|Moscow|30.0"},
                      dsBrowse,
                      kNoError},
     .key_list = {{"1|Moscow|30.0", "3|moscow oblast|20.0", "5|MOSCOW-2|NULL"},
                  dsBrowse,
                  kNoError}},
    {.name = "TheFirstRowsAfterASortAreTheDearest",
     .database = CityTables,
     .select =
         [](CopyTest& t, Method) {
           t.Open();
           // A second click on the same title reverses the sort, so the prices run 30, 20, 10, 5,
           // 1 and the null.
           t.ClickTitle(kPriceColumn);
           t.ClickTitle(kPriceColumn);
           t.ClickRow(t.form_->DBGrid1, 0);
           // Shift-click extends the selection from row 0 to row 2, which takes the three dearest
           // rows in the order shown; the key list reorders them by key.
           t.ClickRow(t.form_->DBGrid1, 2, Qt::ShiftModifier);
         },
     .parametrised = {{"1|Moscow|30.0", "3|moscow oblast|20.0", "2|Kazan|10.0"},
                      dsBrowse,
                      kNoError},
     .table_insert = {{"1|Moscow|30.0", "3|moscow oblast|20.0", "2|Kazan|10.0"},
                      dsBrowse,
                      kNoError},
     .key_list = {{"1|Moscow|30.0", "2|Kazan|10.0", "3|moscow oblast|20.0"}, dsBrowse, kNoError}},
    {.name = "AKeyThatIsNotANumber",
     .database =
         [](CopyTest& t) {
           // The second key is text that is no number and holds parentheses, "=" and "--".
           // NewTable's oldtableID is an integer, so the copies that keep row 1 stop at this row,
           // and the key list copies nothing.
           t.RunProgramSql(
               {"create table OldTable (OldTableID text primary key, OldTable_Name text, "
                "Price float)",
                "insert into OldTable values ('1', 'One', 1.0), ('2) or 1=1 --', 'Two', 2.0)",
                "create table NewTable (oldtableID integer, oldtable_Name text(40), price float)"});
         },
     .select =
         [](CopyTest& t, Method) {
           t.Open();
           t.SelectRows({0, 1});
         },
     .parametrised = {{"1|One|1.0"}, dsInactive, kError},
     .table_insert = {{"1|One|1.0"}, dsInsert, kError},
     .key_list = {{}, dsInactive, kError}},
};

TEST_P(CopyTest, LeavesNewTableAndTheViewsAsExpected) {
  // Set-up, selection and copy run in the same order a user would follow.
  const auto& [engine, method, scenario] = GetParam();
  scenario.database(*this);
  CreateForm();
  scenario.select(*this, method);
  // A copy runs only over selected rows.
  const bool copies = form_->DBGrid1->SelectedRows()->Count() > 0;
  // Messages from the set-up are dropped, such as Open reporting a missing NewTable, so only what
  // the copy shows is counted.
  watcher_->clear();
  Copy(method);

  const Outcome& expected = method == Method::kParametrised  ? scenario.parametrised
                            : method == Method::kTableInsert ? scenario.table_insert
                                                             : scenario.key_list;
  EXPECT_EQ(NewTableRows(), expected.rows);
  // dsInsert means the insert copy left the refused row being inserted in ADOTable2.
  EXPECT_EQ(form_->ADOTable2->State(), expected.target_state);
  EXPECT_EQ(Messages().size(), expected.error_shown ? 1u : 0u)
      << ::testing::PrintToString(Messages());
  // The undisplayed view of NewTable is closed by every copy that ran.
  EXPECT_EQ(form_->ADOQuery2->Active(), !copies);
  // Unless ADOTable2 is closed, the lower grid's data source must point at it again.
  if (expected.target_state != dsInactive) {
    EXPECT_EQ(form_->DataSource2->DataSet(), form_->ADOTable2);
  }
  // A copy that reached its end and shows NewTable gives the lower grid's corner its rows, time
  // and method; one that failed leaves none.
  const auto& figures = form_->DBGrid2->View()->Corner().LastFill();
  // Figures are checked only for a copy that ran, showed no error and left NewTable browsable.
  if (copies && !expected.error_shown && expected.target_state == dsBrowse) {
    ASSERT_TRUE(figures.has_value());
    EXPECT_EQ(figures->rows, static_cast<int>(expected.rows.size()));
    const QString tooltip = form_->DBGrid2->View()->Corner().ToolTipText();
    // The parentheses are escaped because the text is used inside a regular expression.
    const QString how = method == Method::kParametrised  ? "by the parametrised query"
                        : method == Method::kTableInsert ? "by Table->Insert\\(\\)"
                                                         : "by the key list";
    // A tooltip that matches reads, for example, "3 rows in 0.012 s by the key list"; a single row
    // is written as "1 row".
    EXPECT_TRUE(QRegularExpression("^" + QString::number(expected.rows.size()) +
                                   (expected.rows.size() == 1 ? " row" : " rows") +
                                   " in [0-9]+\\.[0-9]+ s " + how + "$")
                    .match(tooltip)
                    .hasMatch())
        << tooltip.toStdString();
  } else if (copies && expected.error_shown) {
    // A copy that ran and failed must leave no figures in the corner.
    EXPECT_FALSE(figures.has_value());
  }
}

// The name is the engine's name, the method and the scenario joined by "_", for example
// <engine>_KeyList_OneRow.
std::string CaseName(
    const ::testing::TestParamInfo<std::tuple<testing_support::Engine, Method, Scenario>>& info) {
  return testing_support::EngineParamName(std::get<0>(info.param)) + "_" +
         MethodName(std::get<1>(info.param)) + "_" + std::get<2>(info.param).name;
}

// The full cross product: every engine, all three methods and all fourteen scenarios.
INSTANTIATE_TEST_SUITE_P(MethodsAndScenarios, CopyTest,
                         ::testing::Combine(::testing::ValuesIn(testing_support::AllEngines()),
                                            ::testing::Values(Method::kParametrised,
                                                              Method::kTableInsert,
                                                              Method::kKeyList),
                                            ::testing::ValuesIn(kScenarios)),
                         CaseName);

// A value NewTable cannot hold, as a table: engine x method x fault -> the one message every
// method shows (the column, the value, the source row's key, what NewTable holds now) and
// NewTable's rows. The fault is in the third of four selected rows.
struct Fault {
  // The fault's name, used in the case name and by PrintTo.
  const char* name;
  // OldTable's Price column's type, as each engine writes it.
  const char* sqlite_price;
  const char* postgres_price;
  // The third row's OldTable_Name and Price, as each engine's SQL writes them.
  std::string sqlite_values;
  std::string postgres_values;
  std::string first_line;  // the error's own message
  // The whole message of the key-list copy on the server, when it is not refused as a value.
  std::string postgres_key_list = "";
};

// gtest prints a parameter through this, so a failing case names the fault instead of dumping the
// struct's bytes.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

// The expected message repeats only the first 40 characters, followed by "..." and the length,
// 300.
const std::string kLongName(300, 'x');

// Each fault sits in OldTable row 3. With TextTooLargeForADouble, Price is a text column holding
// '1e400', which no double can hold. With Infinity, SQLite gets the literal 1e400, and the server
// gets the text 'Infinity' for a double column.
const Fault kFaults[] = {
    {"TooLongText", "float", "double precision", "'" + kLongName + "', 4.5",
     "'" + kLongName + "', 4.5",
     "The value '" + std::string(40, 'x') +
         "...' (300 characters) for column \"oldtable_Name\" of table \"NewTable\" does not fit "
         "its type text(40): it holds text of at most 40 characters."},
    {"TextTooLargeForADouble", "text", "text", "'Name 3', '1e400'", "'Name 3', '1e400'",
     "The value '1e400' for column \"price\" of table \"NewTable\" does not fit its type float: "
     "it holds numbers up to about 1.8E308 in size.",
     // The server copies no text into a float column by INSERT ... SELECT, whatever the text.
     "column \"price\" is of type double precision but expression is of type text\n"
     "(in the statement: Insert Into NewTable)"},
    {"Infinity", "float", "double precision", "'Name 3', 1e400", "'Name 3', 'Infinity'",
     "The value Infinity for column \"price\" of table \"NewTable\" does not fit its type float: "
     "it holds numbers up to about 1.8E308 in size."},
};

class RefusedValueTest
    : public AnyEngineAppTest,
      public ::testing::WithParamInterface<std::tuple<testing_support::Engine, Method, Fault>> {
 protected:
  void SetUp() override { UseEngine(std::get<0>(GetParam())); }
};

TEST_P(RefusedValueTest, IsSaidAlikeByEveryMethod) {
  const auto& [engine, method, fault] = GetParam();
  // The Infinity fault cannot be set up on MariaDB.
  if (engine == testing_support::Engine::MariaDb && std::string(fault.name) == "Infinity") {
    GTEST_SKIP() << "a MariaDB table holds no infinity to copy";
  }
  // In each engine's own SQL, with no checks of the program's: OldTable holds what it holds.
  const bool sqlite = engine == testing_support::Engine::Sqlite;
  // This is raw SQL through the test database, outside the program's dialect. SQLite takes the
  // plain form; every other engine gets the form with quoted names.
  database_->Exec(
      sqlite ? "create table OldTable (OldTableID integer primary key, OldTable_Name text, Price " +
                   std::string(fault.sqlite_price) + ")"
             : "create table \"OldTable\" (\"OldTableID\" integer primary key, "
               "\"OldTable_Name\" text, \"Price\" " +
                   std::string(fault.postgres_price) + ")");
  database_->Exec(std::string(sqlite ? "insert into OldTable" : "insert into \"OldTable\"") +
                  " values (1, 'Name 1', 1.5), (2, 'Name 2', 3.0), (3, " +
                  (sqlite ? fault.sqlite_values : fault.postgres_values) + "), (4, 'Name 4', 6.0)");
  CreateForm();
  Open();
  ClickRow(form_->DBGrid1, 0);
  // The first click gives the grid a current row and the focus; Ctrl+A then selects all four rows.
  QTest::keyClick(form_->DBGrid1->Widget(), Qt::Key_A, Qt::ControlModifier);
  ProcessEvents();
  // Only the message shown by the copy is counted.
  watcher_->clear();
  TBitBtn* button = method == Method::kParametrised  ? form_->Bt_ClonePSQL
                    : method == Method::kTableInsert ? form_->Bt_CloneInsert
                                                     : form_->Bt_ClonePK;
  Click(button);

  const bool by_keys = method == Method::kKeyList;
  const bool by_inserts = method == Method::kTableInsert;
  // The parametrised and insert copies stop at row 3 with rows 1 and 2 kept; the key list keeps
  // none.
  const std::string held = by_keys ? "Nothing was copied; NewTable is empty."
                                   : "2 of 4 rows had been copied into NewTable before this.";
  // The table component's copy leaves the failed row being inserted: the lower grid shows it,
  // and says that it is not saved.
  const std::string left =
      by_inserts ? " The lower grid shows that row, marked \u2717, as not saved until Open / "
                   "Refresh or the next copy."
                 : "";
  // For TooLongText by the parametrised copy, the message is the value line, then "The value comes
  // from the OldTable row with OldTableID 3. 2 of 4 rows had been copied into NewTable before
  // this."
  const std::string expected =
      by_keys && engine == testing_support::Engine::Postgres && !fault.postgres_key_list.empty()
          ? fault.postgres_key_list
          : fault.first_line + "\nThe value comes from the OldTable row with OldTableID 3. " +
                held + left;
  EXPECT_EQ(Messages(), std::vector<std::string>{expected});
  EXPECT_EQ(NewTableRows(), by_keys ? Rows{} : (Rows{"1|Name 1|1.5", "2|Name 2|3.0"}));

  forms::GridView* lower = form_->DBGrid2->View();
  // Collects the lower grid's row headers joined by "|", so a row marked ✗ as not saved can be
  // found in the text.
  auto marks = [&] {
    QStringList shown;
    for (int row = 0; row < lower->model().rowCount(); ++row) {
      shown << lower->model().headerData(row, Qt::Vertical, Qt::DisplayRole).toString();
    }
    return shown.join(u'|').toStdString();
  };
  if (by_inserts) {
    // The lower grid shows the two saved rows and the refused row, while the corner counts only
    // the two saved ones.
    EXPECT_EQ(lower->model().rowCount(), 3);
    EXPECT_EQ(lower->Corner().Text(), "2");
    EXPECT_EQ(lower->Corner().ToolTipText(), "2 rows, 1 not saved");
    EXPECT_NE(marks().find("\u2717"), std::string::npos) << marks();
  }
  // Open / Refresh shows NewTable as it is, with nothing marked as not saved.
  Open();
  // After Open / Refresh, only what NewTable really holds is shown.
  EXPECT_EQ(lower->model().rowCount(), by_keys ? 0 : 2);
  EXPECT_EQ(lower->Corner().Text(), by_keys ? "0" : "2");
  EXPECT_EQ(marks().find("\u2717"), std::string::npos) << marks();
}

INSTANTIATE_TEST_SUITE_P(MethodsAndFaults, RefusedValueTest,
                         ::testing::Combine(::testing::ValuesIn(testing_support::AllEngines()),
                                            ::testing::Values(Method::kParametrised,
                                                              Method::kTableInsert,
                                                              Method::kKeyList),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                           // The same naming as CaseName, with the fault's name in place of the
                           // scenario's.
                           return testing_support::EngineParamName(std::get<0>(info.param)) + "_" +
                                  MethodName(std::get<1>(info.param)) + "_" +
                                  std::get<2>(info.param).name;
                         });

}  // namespace
}  // namespace app_testing
