/*
 * Runs statements through engine::Connection on a temporary SQLite file whose OldTable holds two
 * rows. It covers preparing, binding, stepping, describing columns and tables, quoting names, and
 * the errors each of these raises. Prepare returns a statement that is bound by zero-based index
 * and stepped until Step returns false. A failed Step leaves the statement ready to bind and step
 * again, and Reset reruns the same bindings. Errors arrive as EngineError, carrying a kind,
 * SQLite's extended result code as text, and a message. db_ reads and changes the file directly to
 * check what each statement left behind.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "support/TempDatabase.h"

namespace {

using engine::ConnectionString;
using engine::EngineError;
using engine::Value;
using engine_testing::CaughtEngineError;
using engine_testing::KindName;
using testing_support::JetConnectionString;
using testing_support::TempDatabase;
using Kind = EngineError::Kind;

// Gives each test a fresh file whose OldTable holds two rows, then connects to it.
class StatementTest : public ::testing::Test {
 protected:
  StatementTest() {
    db_.CreateOldTable(2);
    connection_ = engine::Connect(ConnectionString::Parse(JetConnectionString(db_.path())));
  }

  // db_ is declared first, so it is destroyed after connection_.
  TempDatabase db_;
  std::unique_ptr<engine::Connection> connection_;
};

// Trailing spaces, line feeds, extra semicolons and a trailing line comment all belong to one
// statement, so each text yields OldTable's two rows.
TEST_F(StatementTest, TrailingSpacesLineFeedsAndSemicolonsBelongToTheStatement) {
  for (const char* sql :
       {"Select * From OldTable   \n", "Select * From OldTable;", "Select * From OldTable;   \n  ",
        "\n  Select * From OldTable ;;\n", "Select * From OldTable; -- the rows\n"}) {
    auto statement = connection_->Prepare(sql);
    int rows = 0;
    while (statement->Step()) ++rows;
    EXPECT_EQ(rows, 2) << sql;
  }
  // Execute takes the same trailing text for statements that return no rows. The dropped table
  // must then be gone from the file.
  connection_->Execute("Create table NewTable (a integer);  \n");
  connection_->Execute("Insert into NewTable Select OldTableID From OldTable;   \n");
  connection_->Execute("Drop table NewTable;\n   ");
  EXPECT_FALSE(db_.TableExists("NewTable"));
}

// A statement that Prepare refuses, the kind it must raise, and a fragment of its message.
struct Failing {
  const char* sql;
  Kind kind;
  const char* says;
};

class PrepareErrors : public StatementTest, public ::testing::WithParamInterface<Failing> {};

// Preparing alone must change nothing. OldTable still has two rows, so the delete after the first
// statement never ran.
TEST_P(PrepareErrors, HaveTheirKindAndTheEnginesMessage) {
  const EngineError error = CaughtEngineError([&] { connection_->Prepare(GetParam().sql); });
  EXPECT_EQ(error.kind(), GetParam().kind) << KindName(error.kind());
  EXPECT_NE(error.Message().find(GetParam().says), std::string::npos) << error.Message();
  EXPECT_EQ(db_.Rows("select count(*) from OldTable"), std::vector<std::string>{"2"});
}

// The missing-table message adds only the statement's first line, so "where 1" on the second line
// does not appear. A typo, an unfinished WHERE and a second statement are Syntax errors, and text
// of only a semicolon and spaces is an empty statement. An unknown column is General.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareErrors,
    ::testing::Values(
        Failing{"Select * From Missing\nwhere 1", Kind::NoSuchTable,
                "no such table: Missing\n(in the statement: Select * From Missing)"},
        Failing{"Selec * From OldTable", Kind::Syntax, "near \"Selec\": syntax error"},
        Failing{"Select * From OldTable where", Kind::Syntax, "incomplete input"},
        Failing{"Select * From OldTable; delete from OldTable", Kind::Syntax,
                "more than one statement"},
        Failing{"  ;\n ", Kind::Syntax, "The statement is empty"},
        Failing{"Select nothere From OldTable", Kind::General, "no such column: nothere"}));

// SQLite reports the six type names it knows itself (INT, INTEGER, REAL, TEXT, BLOB, ANY) in
// capitals, whatever their case in the table's definition; every other type as written.
TEST_F(StatementTest, ColumnsDescribeTheirBaseTableAndDeclaredType) {
  // Each column reports its name, declared type, table and origin column, in OldTable's own
  // spelling.
  auto all = connection_->Prepare("Select * From OldTable");
  ASSERT_EQ(all->ColumnCount(), 3);
  const std::vector<std::vector<std::string>> expected = {
      {"OldTableID", "INTEGER", "OldTable", "OldTableID"},
      {"OldTable_Name", "text(40)", "OldTable", "OldTable_Name"},
      {"Price", "float", "OldTable", "Price"}};
  for (int i = 0; i < 3; ++i) {
    const engine::ColumnInfo& c = all->Column(i);
    EXPECT_EQ((std::vector<std::string>{c.name, c.declared_type, c.table, c.origin}), expected[i]);
  }
  // An alias renames a column but keeps its origin. A computed column has no declared type and no
  // table.
  auto derived = connection_->Prepare("Select OldTable_Name as N, Price * 2 as P From OldTable");
  EXPECT_EQ(derived->Column(0).name, "N");
  EXPECT_EQ(derived->Column(0).origin, "OldTable_Name");
  EXPECT_EQ(derived->Column(1).name, "P");
  EXPECT_EQ(derived->Column(1).declared_type, "");
  EXPECT_EQ(derived->Column(1).table, "");
}

TEST_F(StatementTest, BoundValuesComeBackWithTheirTypes) {
  auto statement = connection_->Prepare("select ?, ?, ?, ?, ?, ?");
  ASSERT_EQ(statement->ParameterCount(), 6);
  // -9007199254740993 is -(2^53 + 1), which no double holds exactly, so getting it back shows the
  // integer never passed through a double. The empty blob must stay a blob and not turn into null.
  const std::vector<Value> values = {Value(),
                                     Value(std::int64_t{-9007199254740993LL}),
                                     Value(2.5),
                                     Value("Grüße; \"x\""),
                                     Value(engine::Bytes{std::byte{0}, std::byte{255}}),
                                     Value(engine::Bytes{})};
  for (int i = 0; i < 6; ++i) statement->Bind(i, values[i]);
  // The select yields one row, so the second Step returns false.
  ASSERT_TRUE(statement->Step());
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(statement->ColumnType(i), values[i].type()) << i;
    EXPECT_EQ(statement->ColumnValue(i), values[i]) << i;
  }
  EXPECT_EQ(statement->ColumnText(3), "Grüße; \"x\"");
  EXPECT_FALSE(statement->Step());
  // Parameters are numbered 0 to 5, so index 6 is out of range.
  EXPECT_ANY_THROW(statement->Bind(6, 1));
}

TEST_F(StatementTest, AFailedStepLeavesTheStatementReadyToRunAgain) {
  auto insert = connection_->Prepare("insert into OldTable values (?, 'x', 1.0)");
  insert->Bind(0, 1);  // the key exists
  const EngineError error = CaughtEngineError([&] { insert->Step(); });
  EXPECT_EQ(error.kind(), Kind::Constraint);
  // The duplicate key fails with SQLite's own UNIQUE message, naming the table and column.
  EXPECT_NE(error.Message().find("UNIQUE constraint failed: OldTable.OldTableID"),
            std::string::npos)
      << error.Message();
  // Rebinding after the failure is enough. Inserting key 7 changes one row, and the last insert
  // row id follows the key, 7.
  insert->Bind(0, 7);
  EXPECT_FALSE(insert->Step());
  EXPECT_EQ(connection_->ChangedRows(), 1);
  EXPECT_EQ(connection_->LastInsertRowId(), 7);
  // Reset keeps the bindings, so the rerun inserts key 7 again and fails as a duplicate.
  insert->Reset();
  EXPECT_THROW(insert->Step(), EngineError);  // the same bindings run again
  // The update touches the two original rows and row 7: three changes.
  connection_->Execute("update OldTable set Price = 0");
  EXPECT_EQ(connection_->ChangedRows(), 3);
}

// One DescribeTable column, flattened so whole tables compare at once. operator<< lets gtest print
// a mismatch.
struct DescribedColumn {
  std::string name, type;
  bool key, generated;
  bool operator==(const DescribedColumn&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const DescribedColumn& row) {
    return out << row.name << " " << row.type << " key=" << row.key
               << " generated=" << row.generated;
  }
};

TEST_F(StatementTest, DescribeTableGivesColumnsKeysAndGeneratedKeys) {
  // This table's name holds a double quote, so DescribeTable must quote it to find it.
  db_.Exec("create table \"we\"\"ird\" (a int primary key, b text)");
  db_.Exec("create table Pair (a integer, b integer, primary key (a, b))");
  db_.Exec("create table Plain (a integer primary key, b text) without rowid");
  auto describe = [&](const char* table) {
    std::vector<DescribedColumn> rows;
    for (const engine::TableColumn& c : connection_->DescribeTable(table)) {
      rows.push_back({c.name, c.declared_type, c.primary_key, c.generated_when_null});
    }
    return rows;
  };
  // Table names match in any case. Only the INTEGER primary key of a rowid table is generated when
  // null; an int primary key, the columns of a composite key and a WITHOUT ROWID table's key are
  // not.
  EXPECT_EQ(describe("oldtable"),
            (std::vector<DescribedColumn>{{"OldTableID", "INTEGER", true, true},
                                          {"OldTable_Name", "text(40)", false, false},
                                          {"Price", "float", false, false}}));
  EXPECT_EQ(describe("we\"ird"),
            (std::vector<DescribedColumn>{{"a", "INT", true, false}, {"b", "TEXT", false, false}}));
  EXPECT_EQ(describe("Pair"), (std::vector<DescribedColumn>{{"a", "INTEGER", true, false},
                                                            {"b", "INTEGER", true, false}}));
  EXPECT_EQ(describe("Plain"), (std::vector<DescribedColumn>{{"a", "INTEGER", true, false},
                                                             {"b", "TEXT", false, false}}));
  // A missing table gives exactly this message, with no statement line appended.
  const EngineError error = CaughtEngineError([&] { connection_->DescribeTable("Missing"); });
  EXPECT_EQ(error.kind(), Kind::NoSuchTable);
  EXPECT_EQ(error.Message(), "no such table: Missing");
}

TEST_F(StatementTest, QuotedIdentifiersDoubleTheirQuotes) {
  EXPECT_EQ(connection_->QuoteIdentifier("OldTable"), "\"OldTable\"");
  EXPECT_EQ(connection_->QuoteIdentifier("a\"b"), "\"a\"\"b\"");
  // Text holding a quote, a semicolon and DROP becomes one table name, so OldTable is not dropped.
  connection_->Execute("create table " + connection_->QuoteIdentifier("x\"; drop table OldTable") +
                       " (a integer)");
  EXPECT_TRUE(db_.TableExists("x\"; drop table OldTable"));
  EXPECT_TRUE(db_.TableExists("OldTable"));
}

}  // namespace

namespace {

// The error's kind is for the program; SQLite's own extended result code stays with it for
// whoever reads the error later, and "" marks what the adapter itself refused.
TEST_F(StatementTest, AnErrorKeepsSqlitesExtendedResultCodeBesideItsKind) {
  // name text(4) gives a check to violate: 'too long' is eight characters.
  connection_->Execute("Create table NewTable (id integer, name text(4))");
  const struct {
    const char* sql;
    Kind kind;
    int code;  // 0: the adapter's own
  } cases[] = {
      {"Select * From Missing", Kind::NoSuchTable, SQLITE_ERROR},
      {"Insert Into Missing Values (1)", Kind::NoSuchTable, SQLITE_ERROR},
      {"Selec * From OldTable", Kind::Syntax, SQLITE_ERROR},
      {"Select * From OldTable Where", Kind::Syntax, SQLITE_ERROR},
      {"Select nothere From OldTable", Kind::General, SQLITE_ERROR},
      {"Create table NewTable (a integer)", Kind::General, SQLITE_ERROR},
      {"Insert Into NewTable Values (1, 'too long')", Kind::Constraint, SQLITE_CONSTRAINT_CHECK},
      {"Insert Into OldTable Select * From OldTable", Kind::Constraint,
       SQLITE_CONSTRAINT_PRIMARYKEY},
      {"Select * From OldTable; Select 1", Kind::Syntax, 0},
  };
  // Each case runs through Execute, and its code is compared as decimal text. The
  // multiple-statement refusal is the adapter's own, so its code is empty.
  for (const auto& c : cases) {
    const EngineError error = CaughtEngineError([&] { connection_->Execute(c.sql); });
    EXPECT_EQ(error.kind(), c.kind)
        << c.sql << ": " << KindName(error.kind()) << ", " << error.Message();
    EXPECT_EQ(error.code(), c.code == 0 ? "" : std::to_string(c.code)) << c.sql;
  }
}

// Inside a transaction a DROP TABLE first empties its table, which spares SQLite a copy of every
// page of it; what the DROP means stays as it was.
TEST_F(StatementTest, ADropInATransactionMeansWhatItAlwaysMeant) {
  const std::vector<std::string> two{"2"};
  connection_->Execute("Create table NewTable (a integer)");
  connection_->Execute("Insert into NewTable Select OldTableID From OldTable");

  // Undone with its transaction: the table and its rows are back.
  connection_->Execute("BEGIN");
  // Rolled back, the drop is undone along with the emptying of the table, so both rows count
  // again.
  connection_->Execute("Drop table NewTable");
  connection_->Execute("ROLLBACK");
  EXPECT_EQ(db_.Rows("select count(*) from NewTable"), two);

  // Refused while this connection reads the table: every row stays.
  connection_->Execute("BEGIN");
  {
    // While this statement holds an open row, the drop fails as locked, and the statement can
    // still step to the second row.
    auto reading = connection_->Prepare("Select * From NewTable");
    ASSERT_TRUE(reading->Step());
    const EngineError error =
        CaughtEngineError([&] { connection_->Execute("Drop table NewTable"); });
    EXPECT_NE(error.Message().find("locked"), std::string::npos) << error.Message();
    EXPECT_TRUE(reading->Step());
  }
  // Once reading is destroyed at the closing brace, the drop goes through.
  connection_->Execute("Drop table newtable");  // names are case-insensitive
  connection_->Execute("COMMIT");
  EXPECT_FALSE(db_.TableExists("NewTable"));

  // A trigger on deleting its rows is not fired by dropping the table.
  connection_->Execute("Create table NewTable (a integer)");
  connection_->Execute("Insert into NewTable Select OldTableID From OldTable");
  connection_->Execute("Create table Deleted (a integer)");
  // The trigger would copy each deleted row into Deleted. Deleted staying empty shows that
  // emptying the table before the drop fires no delete trigger.
  connection_->Execute(
      "Create trigger Noted before delete on NewTable begin insert into Deleted values (old.a); "
      "end");
  connection_->Execute("BEGIN");
  connection_->Execute("Drop table NewTable");
  connection_->Execute("COMMIT");
  EXPECT_FALSE(db_.TableExists("NewTable"));
  EXPECT_EQ(db_.Rows("select count(*) from Deleted"), std::vector<std::string>{"0"});
}

// The table is dropped through db_ after Prepare, so it is gone when Step runs, and the error kind
// is NoSuchTable rather than General.
TEST_F(StatementTest, ATableDroppedAfterPreparingIsNoSuchTableWhenRun) {
  auto select = connection_->Prepare("Select * From OldTable");
  db_.Exec("drop table OldTable");
  const EngineError error = CaughtEngineError([&] { select->Step(); });
  EXPECT_EQ(error.kind(), Kind::NoSuchTable) << KindName(error.kind()) << ", " << error.Message();
  EXPECT_NE(error.Message().find("no such table: OldTable"), std::string::npos) << error.Message();
}

}  // namespace
