// The three copy buttons, as a table: method x scenario -> NewTable's rows afterwards, whether
// the lower grid's table view is open, and whether an error was shown.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AppFixture.h"

namespace app_testing {
namespace {

enum class Method { kParametrised, kTableInsert, kKeyList };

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

struct Outcome {
  Rows rows;                   // NewTable afterwards, in the order written
  TDataSetState target_state;  // of ADOTable2: closed, browsing, or stuck on a failed insert
  bool error_shown;            // by the copy itself
};

class CopyTest;

struct Scenario {
  const char* name;
  // Sets up the database before the window opens.
  std::function<void(testing_support::TempDatabase&)> database;
  // Opens the views and selects rows; may leave a pending edit or run a first copy.
  std::function<void(CopyTest&, Method)> select;
  Outcome parametrised;
  Outcome table_insert;
  Outcome key_list;
};

class CopyTest : public AppTest,
                 public ::testing::WithParamInterface<std::tuple<Method, Scenario>> {
 public:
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
  void SelectRows(std::initializer_list<int> rows) {
    bool first = true;
    for (int row : rows) {
      ClickRow(form_->DBGrid1, row, first ? Qt::NoModifier : Qt::ControlModifier);
      first = false;
    }
  }
  using AppTest::ClickRow;
  using AppTest::form_;
  using AppTest::Open;
  using AppTest::ProcessEvents;
};

void StandardTables(testing_support::TempDatabase& db) {
  db.CreateOldTable(5);
  db.Exec(
      "create table NewTable (oldtableID integer, oldtable_Name text(40), price float);"
      "insert into NewTable values (99, 'left from before', 0);");
}

const Rows kBefore = {"99|left from before|0.0"};

const Scenario kScenarios[] = {
    {"NoSelection",
     StandardTables,
     [](CopyTest& t, Method) { t.Open(); },
     {kBefore, dsBrowse, false},
     {kBefore, dsBrowse, false},
     {kBefore, dsBrowse, false}},
    {"OneRow",
     StandardTables,
     [](CopyTest& t, Method) {
       t.Open();
       t.SelectRows({1});
     },
     {{"2|Name 2|3.0"}, dsBrowse, false},
     {{"2|Name 2|3.0"}, dsBrowse, false},
     {{"2|Name 2|3.0"}, dsBrowse, false}},
    {"BottomUpArrivesInSourceOrder",
     StandardTables,
     [](CopyTest& t, Method) {
       t.Open();
       t.SelectRows({4, 2, 0});
     },
     {{"1|Name 1|1.5", "3|Name 3|4.5", "5|Name 5|7.5"}, dsBrowse, false},
     {{"1|Name 1|1.5", "3|Name 3|4.5", "5|Name 5|7.5"}, dsBrowse, false},
     {{"1|Name 1|1.5", "3|Name 3|4.5", "5|Name 5|7.5"}, dsBrowse, false}},
    {"SecondCopyReplacesTheFirst",
     StandardTables,
     [](CopyTest& t, Method method) {
       t.Open();
       t.SelectRows({0, 1});
       t.Copy(method);
       t.SelectRows({3});
     },
     {{"4|Name 4|6.0"}, dsBrowse, false},
     {{"4|Name 4|6.0"}, dsBrowse, false},
     {{"4|Name 4|6.0"}, dsBrowse, false}},
    {"FirstCopyWithoutNewTable",
     [](testing_support::TempDatabase& db) { db.CreateOldTable(3); },
     [](CopyTest& t, Method) {
       t.Open();  // shows that NewTable is missing
       t.SelectRows({2});
     },
     {{"3|Name 3|4.5"}, dsBrowse, false},
     {{"3|Name 3|4.5"}, dsBrowse, false},
     {{"3|Name 3|4.5"}, dsBrowse, false}},
    {"NamesDifferInLetterCase",
     [](testing_support::TempDatabase& db) {
       db.Exec(
           "create table OldTable (oldtableid integer primary key, OLDTABLE_NAME text, "
           "PRICE float); insert into OldTable values (7, 'Семь', 7.25);");
     },
     [](CopyTest& t, Method) {
       t.Open();
       t.SelectRows({0});
     },
     {{"7|Семь|7.25"}, dsBrowse, false},
     {{"7|Семь|7.25"}, dsBrowse, false},
     {{"7|Семь|7.25"}, dsBrowse, false}},
    {"ExtraSourceColumnsAreIgnored",
     [](testing_support::TempDatabase& db) {
       db.Exec(
           "create table OldTable (Note text, OldTableID integer primary key, "
           "OldTable_Name text, Price float, Stock integer);"
           "insert into OldTable values ('n', 1, 'One', 1.0, 10);");
     },
     [](CopyTest& t, Method) {
       t.Open();
       t.SelectRows({0});
     },
     {{"1|One|1.0"}, dsBrowse, false},
     {{"1|One|1.0"}, dsBrowse, false},
     {{"1|One|1.0"}, dsBrowse, false}},
    {"NoOldTableIDColumn",
     [](testing_support::TempDatabase& db) {
       db.Exec(
           "create table OldTable (ID integer primary key, OldTable_Name text, Price float);"
           "insert into OldTable values (1, 'One', 1.0), (2, 'Two', 2.0);");
     },
     [](CopyTest& t, Method) {
       t.Open();
       t.SelectRows({0, 1});
     },
     {{"NULL|One|1.0", "NULL|Two|2.0"}, dsBrowse, false},
     {{"NULL|One|1.0", "NULL|Two|2.0"}, dsBrowse, false},
     {{}, dsInactive, false}},
    {"AValueTheColumnCannotHoldAtTheThirdRow",
     [](testing_support::TempDatabase& db) {
       StandardTables(db);
       db.Exec("update OldTable set OldTable_Name = '" + std::string(41, 'x') +
               "' where OldTableID = 3");
     },
     [](CopyTest& t, Method) {
       t.Open();
       t.SelectRows({0, 1, 2, 3});
     },
     {{"1|Name 1|1.5", "2|Name 2|3.0"}, dsInactive, true},
     {{"1|Name 1|1.5", "2|Name 2|3.0"}, dsInsert, true},
     {{}, dsInactive, true}},
    {"PendingEditIsSavedAndCopied",
     StandardTables,
     [](CopyTest& t, Method) {
       t.Open();
       t.SelectRows({0, 1});
       t.form_->ADOQuery1->Edit();
       t.form_->ADOQuery1->FieldByName("OldTable_Name")->SetValue(Variant("Changed"));
     },
     {{"1|Name 1|1.5", "2|Changed|3.0"}, dsBrowse, false},
     {{"1|Name 1|1.5", "2|Changed|3.0"}, dsBrowse, false},
     {{"1|Name 1|1.5", "2|Changed|3.0"}, dsBrowse, false}},
    {"AKeyThatIsNotANumber",
     [](testing_support::TempDatabase& db) {
       db.Exec(
           "create table OldTable (OldTableID text primary key, OldTable_Name text, "
           "Price float); insert into OldTable values ('1', 'One', 1.0), "
           "('2) or 1=1 --', 'Two', 2.0);"
           "create table NewTable (oldtableID integer, oldtable_Name text(40), price float);");
     },
     [](CopyTest& t, Method) {
       t.Open();
       t.SelectRows({0, 1});
     },
     {{"1|One|1.0"}, dsInactive, true},
     {{"1|One|1.0"}, dsInsert, true},
     {{}, dsInactive, true}},
};

TEST_P(CopyTest, LeavesNewTableAndTheViewsAsExpected) {
  const auto& [method, scenario] = GetParam();
  scenario.database(db_);
  CreateForm();
  scenario.select(*this, method);
  watcher_->clear();
  Copy(method);

  const Outcome& expected = method == Method::kParametrised  ? scenario.parametrised
                            : method == Method::kTableInsert ? scenario.table_insert
                                                             : scenario.key_list;
  EXPECT_EQ(NewTableRows(), expected.rows);
  EXPECT_EQ(form_->ADOTable2->State(), expected.target_state);
  EXPECT_EQ(Messages().size(), expected.error_shown ? 1u : 0u)
      << ::testing::PrintToString(Messages());
  // The undisplayed view of NewTable is closed by every copy that ran.
  const bool copied = std::string(scenario.name) != "NoSelection";
  EXPECT_EQ(form_->ADOQuery2->Active(), !copied);
  if (expected.target_state != dsInactive) {
    EXPECT_EQ(form_->DataSource2->DataSet(), form_->ADOTable2);
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Method, Scenario>>& info) {
  return std::string(MethodName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(MethodsAndScenarios, CopyTest,
                         ::testing::Combine(::testing::Values(Method::kParametrised,
                                                              Method::kTableInsert,
                                                              Method::kKeyList),
                                            ::testing::ValuesIn(kScenarios)),
                         CaseName);

}  // namespace
}  // namespace app_testing
