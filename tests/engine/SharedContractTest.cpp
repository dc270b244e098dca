// The engine contract that every engine keeps, run on each engine: names, the meaning of the
// program's CREATE, values through parameters, the key list, reading while writing, work locks
// and long statements.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "support/TestDatabase.h"

namespace {

using engine::ConnectionString;
using engine::EngineError;
using engine::Value;
using engine_testing::CaughtEngineError;
using engine_testing::KindName;
using testing_support::Engine;
using testing_support::TestDatabase;
using Kind = EngineError::Kind;
using testing_support::kCreateNewTable;
using Rows = std::vector<std::string>;

// Each test runs once per engine in the suite's parameter; SetUp gives db_ a database on that
// engine, and the tests reach it two ways: through engine connections from Connect, and through
// db_'s own Exec and Rows, which write and read with quoted names as stored.
class ContractTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override { RECORDCOPY_CREATE_DATABASE(db_, GetParam()); }

  // Every call parses the connection string anew and returns its own connection, so a test that
  // needs two connections, as the work-lock tests do, calls this twice.
  std::unique_ptr<engine::Connection> Connect() {
    return engine::Connect(ConnectionString::Parse(db_->ConnectionString()));
  }

  // The names come from the prepared statement's column descriptions without a Step, so they show
  // what preparing alone reports.
  std::vector<std::string> ColumnNames(engine::Connection& connection, const std::string& sql) {
    std::vector<std::string> names;
    auto statement = connection.Prepare(sql);
    for (int i = 0; i < statement->ColumnCount(); ++i) names.push_back(statement->Column(i).name);
    return names;
  }

  std::unique_ptr<TestDatabase> db_;
};

// Gives each instantiated test a readable suffix per engine, used by both suites at the end of the
// file.
std::string Name(const ::testing::TestParamInfo<Engine>& info) {
  return testing_support::EngineParamName(info.param);
}

// OldTable is created quoted, in mixed case; each spelling below, bare, upper, bracketed or quoted
// in another case, must find it and report the columns as stored.
TEST_P(ContractTest, NamesMatchIgnoringCaseAndShowAsStored) {
  db_->Exec("create table \"OldTable\" (\"OldTableID\" integer, \"OldTable_Name\" varchar(40))");
  db_->Exec("insert into \"OldTable\" values (1, 'a')");
  auto connection = Connect();
  for (const char* sql :
       {"Select * From OldTable", "select * from OLDTABLE", "SELECT * FROM [oldtable]",
        "Select oldtableid, OLDTABLE_NAME From \"oldTable\" Where OldTableId = 1"}) {
    EXPECT_EQ(ColumnNames(*connection, sql), (Rows{"OldTableID", "OldTable_Name"})) << sql;
  }
  // The program's CREATE keeps the names as it writes them; its statements find them by any case.
  connection->Execute(kCreateNewTable);
  connection->Execute(
      "Insert Into NewTable                     \n"
      " Select OldTableID, OldTable_Name, 2.5 \n"
      " From OldTable                           \n"
      " Where OldTableID in (1)   \n");
  // The names come from kCreateNewTable as it writes them; the select list in other cases still
  // matches them, and an alias such as Cost keeps its own spelling.
  EXPECT_EQ(ColumnNames(*connection, "Select * From NewTable"),
            (Rows{"oldtableID", "oldtable_Name", "price"}));
  EXPECT_EQ(ColumnNames(*connection, "Select Price As Cost, oldtableid From newtable"),
            (Rows{"Cost", "oldtableID"}));
  // Rows joins a row's columns with '|', so the copied row 1, 'a', 2.5 reads back as one string.
  EXPECT_EQ(db_->Rows("select * from \"NewTable\""), Rows{"1|a|2.5"});
  // A table of that name in another letter case is the same table.
  const EngineError again =
      CaughtEngineError([&] { connection->Execute("create table NEWTABLE (x integer)"); });
  // Only the words "already exists" are required, so any message that names the clash passes.
  EXPECT_NE(again.Message().find("already exists"), std::string::npos) << again.Message();
}

// One insert case: the column, the value bound to the single parameter, then either the text it
// reads back as, or an empty stored text with the exact failure message.
struct Fit {
  const char* column;
  Value value;
  const char* stored;  // as read back, or "" when it must fail
  std::string says;    // the message of a failure
};

// The same fixture under another suite name, so it gets its own instantiation below.
class CreateMeaning : public ContractTest {};

TEST_P(CreateMeaning, AValueFitsItsColumnOrFailsNamingItAndTheColumn) {
  // "Ж" takes two bytes in UTF-8, so these 40 characters are 80 bytes; they must still fit
  // text(40), so the limit counts characters.
  const std::string cyrillic40 = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Ж";
    return text;
  }();
  // The shared tail of the integer message; each case puts "The value <value> " in front of it.
  const std::string kInteger =
      "for column \"oldtableID\" of table \"NewTable\" does not fit its type integer: it holds "
      "whole numbers from -2147483648 to 2147483647.";
  const std::string kText40 =
      "for column \"oldtable_Name\" of table \"NewTable\" does not fit its type text(40): it "
      "holds text of at most 40 characters.";
  // Each limit is probed on both sides: 2147483647 and -2147483648 fit while one beyond fails; 3.0
  // is stored as 3 while 3.5 fails; the text "42" converts while "many" fails; and a 41-character
  // text is shown as its first 40 characters, then "...", then its count.
  const std::vector<Fit> cases = {
      {"oldtableID", Value(std::int64_t{2147483647}), "2147483647", ""},
      {"oldtableID", Value(std::int64_t{-2147483648LL}), "-2147483648", ""},
      {"oldtableID", Value(std::int64_t{2147483648LL}), "", "The value 2147483648 " + kInteger},
      {"oldtableID", Value(std::int64_t{-2147483649LL}), "", "The value -2147483649 " + kInteger},
      {"oldtableID", Value(3.0), "3", ""},
      {"oldtableID", Value(3.5), "", "The value 3.5 " + kInteger},
      {"oldtableID", Value("42"), "42", ""},
      {"oldtableID", Value("many"), "", "The value 'many' " + kInteger},
      {"oldtable_Name", Value(cyrillic40), cyrillic40.c_str(), ""},
      {"oldtable_Name", Value(cyrillic40 + "Ж"), "",
       "The value '" + cyrillic40 + "...' (41 characters) " + kText40},
      {"oldtable_Name", Value(std::int64_t{42}), "42", ""},
      {"price", Value(1e308), "1.0e+308", ""},
      {"price", Value(std::int64_t{2}), "2.0", ""},
      {"price", Value("abc"), "",
       "The value 'abc' for column \"price\" of table \"NewTable\" does not fit its type float: "
       "it holds numbers up to about 1.8E308 in size."},
      // Text that reads as a number too large for a double, and the infinities it would become.
      {"price", Value("1e400"), "",
       "The value '1e400' for column \"price\" of table \"NewTable\" does not fit its type "
       "float: it holds numbers up to about 1.8E308 in size."},
      {"price", Value(HUGE_VAL), "",
       "The value Infinity for column \"price\" of table \"NewTable\" does not fit its type "
       "float: it holds numbers up to about 1.8E308 in size."},
      {"price", Value(-HUGE_VAL), "",
       "The value -Infinity for column \"price\" of table \"NewTable\" does not fit its type "
       "float: it holds numbers up to about 1.8E308 in size."},
      {"price", Value(std::nan("")), "",
       "The value NaN for column \"price\" of table \"NewTable\" does not fit its type float: "
       "it holds numbers up to about 1.8E308 in size."},
  };
  auto connection = Connect();
  for (const Fit& fit : cases) {
    try {
      // The first case finds no NewTable yet, so the failure is ignored; every later case drops
      // the table left by the one before, so each insert meets an empty table.
      connection->Execute("Drop table NewTable");
    } catch (const EngineError&) {
    }
    connection->Execute(kCreateNewTable);
    auto insert =
        connection->Prepare(std::string("insert into NewTable (") + fit.column + ") values (?)");
    insert->Bind(0, fit.value);
    // An empty stored text is what marks a case that must fail; any other text means the insert
    // must succeed.
    if (*fit.stored != '\0') {
      // An insert yields no row, so a successful Step returns false.
      EXPECT_FALSE(insert->Step());
      // The value is read back through db_, outside the engine, showing what was really stored.
      const Rows rows = db_->Rows(std::string("select \"") + fit.column + "\" from \"NewTable\"");
      EXPECT_EQ(rows, Rows{fit.stored}) << fit.column;
      continue;
    }
    // A failing case must be a Constraint with the exact message, and must leave no row behind.
    const EngineError error = CaughtEngineError([&] { insert->Step(); });
    EXPECT_EQ(error.kind(), Kind::Constraint) << KindName(error.kind()) << " " << error.Message();
    EXPECT_EQ(error.Message(), fit.says);
    EXPECT_EQ(db_->Rows("select count(*) from \"NewTable\""), Rows{"0"});
  }
}

TEST_P(CreateMeaning, ACopiedValueThatDoesNotFitNamesItsColumn) {
  db_->Exec(
      "create table \"OldTable\" (\"OldTableID\" integer, \"OldTable_Name\" varchar(100), "
      "\"Price\" double precision)");
  // 41 characters fit the source column, varchar(100), but not NewTable's text(40), so the copy
  // must fail on that column.
  db_->Exec("insert into \"OldTable\" values (1, '" + std::string(41, 'x') + "', 1.5)");
  auto connection = Connect();
  connection->Execute(kCreateNewTable);
  const EngineError error = CaughtEngineError([&] {
    connection->Execute(
        "Insert Into NewTable                     \n"
        " Select OldTableID, OldTable_Name, Price \n"
        " From OldTable                           \n"
        " Where OldTableID in (1)   \n");
  });
  EXPECT_EQ(error.kind(), Kind::Constraint);
  // No value of its own: the copied one is not known.
  EXPECT_EQ(error.Message(),
            "The value for column \"oldtable_Name\" of table \"NewTable\" does not fit its type "
            "text(40): it holds text of at most 40 characters.");
}

// Each update must fail with a Constraint; the message quotes the value only when a single
// parameter is the whole new value.
TEST_P(CreateMeaning, AnUpdateNamesTheValueOnlyWhenAParameterIsStoredAsItIs) {
  auto connection = Connect();
  connection->Execute(kCreateNewTable);
  connection->Execute("insert into NewTable (oldtableID, oldtable_Name) values (1, 'a')");
  // One character over the limit, so the message shows 40 n's, then "..." and the count of 41.
  const std::string long_name(41, 'n');
  const struct {
    const char* sql;
    std::vector<Value> values;
    std::string says;
  } cases[] = {
      {"update NewTable set oldtable_Name = ? where oldtableID = ?",
       {Value(long_name), Value(1)},
       "The value '" + std::string(40, 'n') +
           "...' (41 characters) for column \"oldtable_Name\" of table \"NewTable\" does not fit "
           "its type text(40): it holds text of at most 40 characters."},
      {"update NewTable set oldtableID = ?, price = ? where oldtable_Name = ?",
       {Value(std::int64_t{2147483648LL}), Value(1.5), Value("a")},
       "The value 2147483648 for column \"oldtableID\" of table \"NewTable\" does not fit its "
       "type integer: it holds whole numbers from -2147483648 to 2147483647."},
      // The parameter is only part of the value stored.
      {"update NewTable set oldtable_Name = 'x' || ? where oldtableID = 1",
       {Value(std::string(40, 'n'))},
       "The value for column \"oldtable_Name\" of table \"NewTable\" does not fit its type "
       "text(40): it holds text of at most 40 characters."},
      {"update NewTable set oldtable_Name = ? || 'x' where oldtableID = 1",
       {Value(std::string(40, 'n'))},
       "The value for column \"oldtable_Name\" of table \"NewTable\" does not fit its type "
       "text(40): it holds text of at most 40 characters."},
  };
  // Parameters are bound by a zero-based index in the order they appear in the statement.
  for (const auto& c : cases) {
    auto update = connection->Prepare(c.sql);
    for (std::size_t i = 0; i < c.values.size(); ++i)
      update->Bind(static_cast<int>(i), c.values[i]);
    const EngineError error = CaughtEngineError([&] { update->Step(); });
    EXPECT_EQ(error.kind(), Kind::Constraint) << c.sql;
    EXPECT_EQ(error.Message(), c.says) << c.sql;
  }
  // Every update failed, so the one row is still as inserted.
  EXPECT_EQ(db_->Rows("select \"oldtableID\", \"oldtable_Name\" from \"NewTable\""), Rows{"1|a"});
}

// A row read whole, as a dataset reads it.
struct RowValues final : engine::RowSink {
  std::vector<Value> values;
  void Null() override { values.emplace_back(); }
  void Integer(std::int64_t value) override { values.emplace_back(value); }
  void Float(double value) override { values.emplace_back(value); }
  void Text(std::string_view value) override { values.emplace_back(std::string(value)); }
  void Blob(std::span<const std::byte> value) override {
    // The span does not own its bytes, so they are copied into Bytes for the Value to keep.
    values.emplace_back(engine::Bytes(value.begin(), value.end()));
  }
};

TEST_P(ContractTest, ValuesTravelThroughParametersWithoutLoss) {
  // MariaDB has no bytea; the other two read its longblob as no type they know.
  db_->Exec(std::string("create table t (i bigint, f double precision, s text, b ") +
            (GetParam() == testing_support::Engine::MariaDb ? "longblob" : "bytea") + ")");
  auto connection = Connect();
  // -9007199254740993 is -(2^53 + 1), past the range where a double holds every whole number, so a
  // pass through a double would change it; the largest int64, text with quotes, a semicolon and
  // non-ASCII letters, bytes with 0, 255 and a backslash, and empty text and bytes apart from null
  // are each checked as well.
  const std::vector<std::vector<Value>> rows = {
      {Value(std::int64_t{-9007199254740993LL}), Value(2.5), Value("Grüße; \"x\" 'y'"),
       Value(engine::Bytes{std::byte{0}, std::byte{255}, std::byte{'\\'}})},
      {Value(std::int64_t{9223372036854775807LL}), Value(0.1), Value(""), Value(engine::Bytes{})},
      {Value(), Value(), Value(), Value()},
  };
  // The text leaves the column list open so all four bound values reach their columns by position;
  // the count check shows that each '?' became one parameter.
  auto insert = connection->Prepare("insert into t (i, f, s, b) values (?, ?, ?, ?)");
  ASSERT_EQ(insert->ParameterCount(), 4);
  for (const auto& row : rows) {
    for (int i = 0; i < 4; ++i) insert->Bind(i, row[i]);
    EXPECT_FALSE(insert->Step());
    // Reset lets the same prepared insert run again with the next row's bindings.
    insert->Reset();
  }
  auto select = connection->Prepare("select i, f, s, b from t where i = ?");
  // Only the first two rows are found by key; the third has a null key, which "= ?" never matches,
  // so it is read by "is null" below.
  for (int row = 0; row < 2; ++row) {
    select->Reset();
    select->Bind(0, rows[row][0]);
    ASSERT_TRUE(select->Step());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(select->ColumnValue(i), rows[row][i]) << row << " " << i;
    RowValues whole;
    select->ReadRow(whole);
    EXPECT_EQ(whole.values, rows[row]);
    // Each key is unique, so a second Step finds no row.
    EXPECT_FALSE(select->Step());
  }
  auto nulls = connection->Prepare("select i, f, s, b from t where i is null");
  ASSERT_TRUE(nulls->Step());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(nulls->ColumnValue(i).IsNull()) << i;
  RowValues whole;
  nulls->ReadRow(whole);
  EXPECT_EQ(whole.values, rows[2]);
}

// The list names a million keys, of which only 1 to 1000 exist, so exactly 1000 rows are copied by
// one statement.
TEST_P(ContractTest, TheKeyListRunsAsOneStatementWithAMillionKeys) {
  db_->CreateOldTable(1000);
  auto connection = Connect();
  connection->Execute(kCreateNewTable);
  std::string sql =
      "Insert Into NewTable                     \n"
      " Select OldTableID, OldTable_Name, Price \n"
      " From OldTable                           \n"
      " Where OldTableID in (";
  // Even keys from 1000000 down to 2, 500000 of them, each with a trailing comma.
  for (int key = 1000000; key >= 1; key -= 2) sql += std::to_string(key) + ",";
  // Odd keys from 1 to 999999; only the last, 999999, gets no comma, because 999999 + 2 is not
  // below a million.
  for (int key = 1; key < 1000000; key += 2)
    sql += std::to_string(key) + (key + 2 < 1000000 ? "," : "");
  // The closing text matches the spacing of the copy statement above.
  sql += ")   \n";
  connection->Execute(sql);
  EXPECT_EQ(connection->ChangedRows(), 1000);
  EXPECT_EQ(
      db_->Rows("select count(*), min(\"oldtableID\"), max(\"oldtableID\") from \"NewTable\""),
      Rows{"1000|1|1000"});
}

TEST_P(ContractTest, KeysInRunsOrNotPickEachListedRowOnce) {
  db_->CreateOldTable(1000);
  auto connection = Connect();
  connection->Execute(kCreateNewTable);
  std::string shuffled;  // every key, in an order a sort by name would give
  // 7919 shares no factor with 1000, so i * 7919 % 1000 takes each value 0 to 999 once as i runs 0
  // to 999; adding 1 gives every key 1 to 1000 exactly once.
  for (int i = 0; i < 1000; ++i) shuffled += (i ? "," : "") + std::to_string((i * 7919) % 1000 + 1);
  std::string every_other;  // 500 runs: more than a statement takes conditions
  // The odd keys 1 to 999 sum to 500 * 500 = 250000.
  for (int key = 1; key <= 1000; key += 2)
    every_other += (key > 1 ? "," : "") + std::to_string(key);
  struct Case {
    std::string keys;
    std::string expected;  // count, distinct keys, sum of keys
  };
  // In the first list, -3 is missing and 4 appears twice, leaving 10 distinct rows that sum to
  // 2745; a duplicate must not copy its row twice. The last list matches nothing, so the sum is
  // NULL.
  const Case cases[] = {
      {"5,3,4,4,10,11,1,12,700,-3,1000,999", "10|10|2745"},
      {shuffled, "1000|1000|500500"},
      {"1000,1,999,2", "4|4|2002"},
      {every_other, "500|500|250000"},
      {"-5,-4,1001,5000", "0|0|NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.substr(0, 40));
    connection->Execute("Delete From NewTable");
    connection->Execute(
        "Insert Into NewTable Select OldTableID, OldTable_Name, Price From OldTable Where "
        "OldTable.OldTableID in (" +
        c.keys + ")");
    EXPECT_EQ(db_->Rows("select count(*), count(distinct \"oldtableID\"), sum(\"oldtableID\") from "
                        "\"NewTable\""),
              Rows{c.expected});
  }
  // Under SQLite's integer affinity, 3.0 is stored as the integer 3, 2.5 stays a real and 'abc'
  // stays text, so the list (3,2) picks y, z and v only.
  if (GetParam() == Engine::Sqlite) {
    // A column of whole numbers by affinity may still hold 2.5 or a text: the list picks
    // neither, and a range of keys must not either.
    db_->Exec(
        "create table T (k integer, v text); insert into T values (2.5, 'x'), (2, 'y'), "
        "(3, 'z'), ('abc', 'w'), (3.0, 'v')");
    connection->Execute("Delete From NewTable");
    connection->Execute("Insert Into NewTable Select k, v, 0 From T Where k in (3,2)");
    // The names are sorted before group_concat joins them, so the result does not depend on row
    // order.
    EXPECT_EQ(db_->Rows("select group_concat(oldtable_Name, '') from (select * from NewTable "
                        "order by oldtable_Name)"),
              Rows{"vyz"});
  }
}

TEST_P(ContractTest, OtherStatementsRunWhileAViewIsBeingRead) {
  db_->CreateOldTable(3);
  auto connection = Connect();
  auto select = connection->Prepare("Select OldTableID From OldTable Order By OldTableID");
  // The select is left on its first row while the update below runs on the same connection.
  ASSERT_TRUE(select->Step());
  EXPECT_EQ(select->ColumnInteger(0), 1);
  connection->Execute("update OldTable set Price = 0 where OldTableID = 3");
  EXPECT_EQ(connection->ChangedRows(), 1);
  std::vector<std::int64_t> rest;
  while (select->Step()) rest.push_back(select->ColumnInteger(0));
  // The rows left after the update still come in order, and the update counted one changed row.
  EXPECT_EQ(rest, (std::vector<std::int64_t>{2, 3}));
  // Abandoned half read, the statement runs again from the start.
  ASSERT_TRUE(select->Step());
  // Reset mid-read starts the statement over, so the next Step gives key 1 again.
  select->Reset();
  ASSERT_TRUE(select->Step());
  EXPECT_EQ(select->ColumnInteger(0), 1);
  // Rows reads the updated Price back as "0.0".
  EXPECT_EQ(db_->Rows("select \"Price\" from \"OldTable\" where \"OldTableID\" = 3"), Rows{"0.0"});
}

TEST_P(ContractTest, AFailedStepLeavesTheStatementReadyToRunAgain) {
  db_->CreateOldTable(2);
  auto connection = Connect();
  auto insert = connection->Prepare("insert into OldTable values (?, 'x', 1.0)");
  // Key 1 already exists, so the first Step must fail with a Constraint.
  insert->Bind(0, 1);  // the key exists
  const EngineError error = CaughtEngineError([&] { insert->Step(); });
  EXPECT_EQ(error.kind(), Kind::Constraint) << error.Message();
  // Rebinding right after the failed Step, without a Reset, is enough to run the insert again.
  insert->Bind(0, 7);
  EXPECT_FALSE(insert->Step());
  EXPECT_EQ(connection->ChangedRows(), 1);
  connection->Execute("update OldTable set Price = 0");
  // The rows are now keys 1, 2 and 7, so the update changes 3.
  EXPECT_EQ(connection->ChangedRows(), 3);
  connection->Execute("select * from OldTable where OldTableID > 1");  // a query changes nothing
  // A query leaves the count of the last change as it was.
  EXPECT_EQ(connection->ChangedRows(), 3);
}

TEST_P(ContractTest, AFailingStatementInsideATransactionUndoesOnlyItself) {
  db_->CreateOldTable(1);
  auto connection = Connect();
  // Inside BEGIN, a constraint failure, a missing table and a syntax error each fail alone; the
  // insert of key 3 afterward still runs, and COMMIT keeps rows 2 and 3 beside the existing row 1.
  connection->Execute("BEGIN");
  connection->Execute("insert into OldTable values (2, 'two', 2.0)");
  EXPECT_EQ(CaughtEngineError([&] {
              connection->Execute("insert into OldTable values (1, 'again', 1.0)");
            }).kind(),
            Kind::Constraint);
  EXPECT_EQ(CaughtEngineError([&] { connection->Execute("Drop table Missing"); }).kind(),
            Kind::NoSuchTable);
  EXPECT_ANY_THROW(connection->Prepare("Selec * From OldTable"));
  auto insert = connection->Prepare("insert into OldTable values (?, 'three', 3.0)");
  insert->Bind(0, 3);
  EXPECT_FALSE(insert->Step());
  connection->Execute("COMMIT");
  EXPECT_EQ(db_->Rows("select \"OldTableID\", \"OldTable_Name\" from \"OldTable\" order by 1"),
            (Rows{"1|Name 1", "2|two", "3|three"}));
  // ROLLBACK undoes the delete, so all 3 rows remain.
  connection->Execute("BEGIN");
  connection->Execute("delete from OldTable");
  connection->Execute("ROLLBACK");
  EXPECT_EQ(db_->Rows("select count(*) from \"OldTable\""), Rows{"3"});
}

TEST_P(ContractTest, PrepareFailuresHaveTheirKind) {
  db_->CreateOldTable(1);
  auto connection = Connect();
  const struct {
    const char* sql;
    // The cases check that a missing table is found wherever it is named, and that two statements
    // in one text count as a syntax error.
    Kind kind;
  } cases[] = {
      {"Select * From Missing", Kind::NoSuchTable},
      // A missing table further on in a FROM list, or inside a subquery.
      {"Select * From OldTable o, Missing m Where o.OldTableID = m.x", Kind::NoSuchTable},
      {"With q As (Select 1 As x) Select * From q, Missing", Kind::NoSuchTable},
      {"Select * From OldTable Where OldTableID In (Select x From Missing)", Kind::NoSuchTable},
      {"Selec * From OldTable", Kind::Syntax},
      {"Select * From OldTable; delete from OldTable", Kind::Syntax}};
  for (const auto& c : cases) {
    const EngineError error = CaughtEngineError([&] { connection->Prepare(c.sql); });
    EXPECT_EQ(error.kind(), c.kind) << c.sql << ": " << error.Message();
    // Every failure message must quote the statement that failed.
    EXPECT_NE(error.Message().find("(in the statement: "), std::string::npos) << error.Message();
  }
  // The second statement of the last case, a delete, never ran, so the row remains.
  EXPECT_EQ(db_->Rows("select count(*) from \"OldTable\""), Rows{"1"});
}

TEST_P(ContractTest, DescribeTableGivesColumnsAndKeys) {
  db_->CreateOldTable(0);
  auto connection = Connect();
  // The table is looked up in lower case, and its columns come back with their names as stored, in
  // order, with the key marked.
  const std::vector<engine::TableColumn> columns = connection->DescribeTable("oldtable");
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].name, "OldTableID");
  EXPECT_TRUE(columns[0].primary_key);
  EXPECT_EQ(columns[1].name, "OldTable_Name");
  EXPECT_FALSE(columns[1].primary_key);
  EXPECT_EQ(columns[2].name, "Price");
  const EngineError missing = CaughtEngineError([&] { connection->DescribeTable("Nothing"); });
  EXPECT_EQ(missing.kind(), Kind::NoSuchTable);
}

// Lock names match in any case: "newtable" is refused while NewTable is held, but another name
// stays free.
TEST_P(ContractTest, AWorkLockKeepsOutEveryOtherConnectionUntilReleased) {
  db_->CreateOldTable(0);
  auto first = Connect();
  auto second = Connect();
  auto lock = first->TryLockWork("NewTable");
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(second->TryLockWork("newtable"), nullptr);
  EXPECT_NE(second->TryLockWork("OtherWork"), nullptr);
  lock.reset();
  auto taken = second->TryLockWork("NewTable");
  EXPECT_NE(taken, nullptr);
  // Closing the second connection frees the lock it still held in taken.
  second.reset();  // the connection's end releases its locks
  EXPECT_NE(first->TryLockWork("NewTable"), nullptr);
}

// A connection refused a name it already holds, in any case, while it can still take a different
// name.
TEST_P(ContractTest, AConnectionHoldsAWorkLockOnceAtATime) {
  db_->CreateOldTable(0);
  auto first = Connect();
  auto second = Connect();
  auto lock = first->TryLockWork("NewTable");
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(first->TryLockWork("NewTable"), nullptr);
  EXPECT_EQ(first->TryLockWork("NEWTABLE"), nullptr);
  auto other = first->TryLockWork("OtherWork");
  EXPECT_NE(other, nullptr);
  // The refusals took nothing: once released, the name is free for every connection.
  lock.reset();
  // The returned lock is a temporary, released again at the end of this line, so first can take
  // the name next.
  EXPECT_NE(second->TryLockWork("NewTable"), nullptr);
  auto again = first->TryLockWork("NewTable");
  EXPECT_NE(again, nullptr);
  // first now holds both names, so second is refused each.
  EXPECT_EQ(second->TryLockWork("NewTable"), nullptr);
  EXPECT_EQ(second->TryLockWork("OtherWork"), nullptr);
}

TEST_P(ContractTest, AProgressHandlerStopsALongStatementAndTheConnectionGoesOn) {
  db_->CreateOldTable(1);
  auto connection = Connect();
  int calls = 0;
  // The handler lets the statement go on twice and stops it on its third call; calls staying at 3
  // shows that it is not called after the stop.
  connection->SetProgressHandler([&] { return ++calls < 3; });
  const EngineError error = CaughtEngineError([&] {
    connection->Execute(
        "with recursive c(x) as (select 1 union all select x + 1 from c where x < 1000000000) "
        "select count(*) from c");
  });
  EXPECT_EQ(error.kind(), Kind::Interrupted) << error.Message();
  EXPECT_EQ(calls, 3);
  // An empty handler clears it, and the connection then runs statements as before.
  connection->SetProgressHandler({});
  auto statement = connection->Prepare("Select count(*) From OldTable");
  ASSERT_TRUE(statement->Step());
  EXPECT_EQ(statement->ColumnInteger(0), 1);
}

// Both suites are instantiated once per engine in AllEngines, named by Name.
INSTANTIATE_TEST_SUITE_P(Engines, ContractTest, ::testing::ValuesIn(testing_support::AllEngines()),
                         Name);
INSTANTIATE_TEST_SUITE_P(Engines, CreateMeaning, ::testing::ValuesIn(testing_support::AllEngines()),
                         Name);

}  // namespace
