/*
 * Checks the SQL translation on a real SQLite file. Each test builds a temporary database holding
 * OldTable with three rows, and connects to it through the connection string JetConnectionString
 * builds, so statements reach SQLite through the dialect. Tests run CREATE TABLE and data
 * statements, then read the schema and stored values straight from the file with db_.Rows, which
 * returns each row as its columns joined by '|'. The value checks cover the range or length each
 * declared type admits, the message that names a column whose value does not fit, and the CREATE
 * TABLE texts that are refused. The last two tests call SqliteDialect's static functions without a
 * database.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EngineErrors.h"
#include "engine/Engine.h"
#include "engine/sqlite/SqliteDialect.h"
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
using testing_support::kCreateNewTable;

// Each test gets a fresh file, so every test starts from the same three rows of OldTable.
class SqliteDialectTest : public ::testing::Test {
 protected:
  SqliteDialectTest() {
    // The rows read back later show ID i, name "Name i" and price 1.5·i, for i from 1 to 3.
    db_.CreateOldTable(3);
    // Every Execute and Prepare in these tests goes through this connection.
    connection_ = engine::Connect(ConnectionString::Parse(JetConnectionString(db_.path())));
  }

  // db_ is declared before connection_, so the connection is destroyed first and the file outlives
  // it.
  TempDatabase db_;
  std::unique_ptr<engine::Connection> connection_;
};

// The declared types come back exactly as kCreateNewTable writes them, with no NOT NULL and no
// key. The copy then stores each price as a real, so 3.0 stays 3.0 and does not become the integer
// 3.
TEST_F(SqliteDialectTest, TheProgramsCreateTableKeepsTheDeclaredTypesAndTakesTheCopiedRows) {
  connection_->Execute(kCreateNewTable);
  EXPECT_EQ(db_.Rows("select name, type, \"notnull\", pk from pragma_table_info('NewTable')"),
            (std::vector<std::string>{"oldtableID|INTEGER|0|0", "oldtable_Name|text(40)|0|0",
                                      "price|float|0|0"}));
  // Select * matches columns by position, so OldTable's three columns must line up with NewTable's
  // three.
  connection_->Execute("Insert into NewTable Select * From OldTable");
  EXPECT_EQ(
      db_.Rows("select oldtableID, oldtable_Name, typeof(price), price from NewTable"),
      (std::vector<std::string>{"1|Name 1|real|1.5", "2|Name 2|real|3.0", "3|Name 3|real|4.5"}));
}

// 41 characters is one over text(40), so the insert is refused. The error names the column, its
// table and the type's limit in words.
TEST_F(SqliteDialectTest, AValueThatDoesNotFitNamesTheColumnAndItsType) {
  connection_->Execute(kCreateNewTable);
  auto insert = connection_->Prepare("insert into NewTable values (?, ?, ?)");
  insert->Bind(0, 1);
  insert->Bind(1, std::string(41, 'n'));
  insert->Bind(2, 1.0);
  const EngineError error = CaughtEngineError([&] { insert->Step(); });
  EXPECT_EQ(error.kind(), Kind::Constraint);
  EXPECT_EQ(error.Message(),
            "The value for column \"oldtable_Name\" of table \"NewTable\" does not fit its type "
            "text(40): it holds text of at most 40 characters.");
  // The failed insert left no row behind.
  EXPECT_TRUE(db_.Rows("select * from NewTable").empty());
  insert->Bind(1, std::string(40, 'n'));  // the failed statement is ready to run again
  // Step returns false when a statement yields no row, so a finished insert reads as false.
  EXPECT_FALSE(insert->Step());

  // 2147483648 is one above the largest 32-bit integer, the top of an integer column's range.
  const EngineError update = CaughtEngineError(
      [&] { connection_->Execute("update NewTable set oldtableID = 2147483648"); });
  EXPECT_EQ(update.Message(),
            "The value for column \"oldtableID\" of table \"NewTable\" does not fit its type "
            "integer: it holds whole numbers from -2147483648 to 2147483647.");
  // The refused update changed nothing: the one row, inserted with 40 characters, keeps ID 1.
  EXPECT_EQ(db_.Rows("select oldtableID from NewTable"), std::vector<std::string>{"1"});
}

// One case of the column test: the column of T, the bound value, and what should be read back.
struct Stored {
  const char* column;
  Value value;
  std::optional<std::string> stored;  // "typeof|value" as read back; nothing when it does not fit
};

// Lets gtest name a failing case by its column and value type. Text is cut to 20 characters so the
// 5000-character case does not flood the output.
void PrintTo(const Stored& c, std::ostream* out) {
  *out << c.column << " <- " << engine::TypeName(c.value.type());
  if (c.value.type() == Value::Type::Text) *out << " '" << c.value.AsText().substr(0, 20) << "'";
}

class ColumnTypes : public SqliteDialectTest, public ::testing::WithParamInterface<Stored> {};

// T has one column for each type name. Each case puts 0 into the NOT NULL column k and the bound
// value into its own column, leaving the rest null.
TEST_P(ColumnTypes, HoldExactlyWhatTheJetTypeHolds) {
  connection_->Execute(
      "CREATE TABLE T (i integer, n int, l long, s smallint, h short, b byte, t text(5), "
      "v varchar, m memo, x longtext, f float, d double, r real, g single, "
      "k integer not null)");
  const Stored& c = GetParam();
  const std::string column = c.column;
  auto insert = connection_->Prepare("insert into T (k, " + column + ") values (0, ?)");
  insert->Bind(0, c.value);
  // coalesce turns a stored null into an empty string, so the null case reads back as "null|".
  if (c.stored) {
    EXPECT_FALSE(insert->Step());
    EXPECT_EQ(
        db_.Rows("select typeof(" + column + ") || '|' || coalesce(" + column + ", '') from T"),
        std::vector<std::string>{*c.stored});
  } else {
    // A value that does not fit must fail as a Constraint error naming the column and T, and must
    // leave no row.
    const EngineError error = CaughtEngineError([&] { insert->Step(); });
    EXPECT_EQ(error.kind(), Kind::Constraint) << KindName(error.kind());
    EXPECT_NE(error.Message().find("for column \"" + column + "\" of table \"T\" does not fit"),
              std::string::npos)
        << error.Message();
    EXPECT_TRUE(db_.Rows("select * from T").empty());
  }
}

// 255 is varchar's limit and 256 is one over it; 5000 is far past both, for longtext.
const std::string kChars255(255, 'c');
const std::string kChars256(256, 'c');
const std::string kChars5000(5000, 'c');

// Values are judged by range, not by their type. "42" becomes the integer 42 and 3.0 becomes 3,
// while 3.5 and "abc" are refused. Integer, int and long hold -2147483648 to 2147483647, smallint
// and short hold -32768 to 32767, and byte holds 0 to 255. text(5) counts characters, so 12345
// fits as text but 123456 does not. Memo keeps "0042" with its zeros. The float types store reals,
// and real refuses 1e39, which lies past the largest single-precision value of about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnTypes,
    ::testing::Values(
        Stored{"i", 42, "integer|42"}, Stored{"i", "42", "integer|42"},
        Stored{"i", 3.0, "integer|3"}, Stored{"i", 3.5, std::nullopt},
        Stored{"i", "abc", std::nullopt},
        Stored{"i", std::int64_t{2147483647}, "integer|2147483647"},
        Stored{"i", std::int64_t{-2147483648LL}, "integer|-2147483648"},
        Stored{"i", std::int64_t{2147483648LL}, std::nullopt},
        Stored{"i", std::int64_t{-2147483649LL}, std::nullopt}, Stored{"i", Value(), "null|"},
        Stored{"n", std::int64_t{2147483648LL}, std::nullopt}, Stored{"l", "7", "integer|7"},
        Stored{"l", std::int64_t{2147483648LL}, std::nullopt}, Stored{"l", 7.5, std::nullopt},
        Stored{"s", 32767, "integer|32767"}, Stored{"s", 32768, std::nullopt},
        Stored{"h", -32768, "integer|-32768"}, Stored{"h", -32769, std::nullopt},
        Stored{"b", 255, "integer|255"}, Stored{"b", 0, "integer|0"},
        Stored{"b", 256, std::nullopt}, Stored{"b", -1, std::nullopt},
        Stored{"t", "abcde", "text|abcde"}, Stored{"t", "äöüßé", "text|äöüßé"},
        Stored{"t", "abcdef", std::nullopt}, Stored{"t", 12345, "text|12345"},
        Stored{"t", 123456, std::nullopt}, Stored{"t", engine::Bytes{std::byte{1}}, std::nullopt},
        Stored{"v", kChars255, "text|" + kChars255}, Stored{"v", kChars256, std::nullopt},
        Stored{"m", "0042", "text|0042"}, Stored{"m", 42, "text|42"},
        Stored{"m", engine::Bytes{std::byte{1}}, std::nullopt},
        Stored{"x", kChars5000, "text|" + kChars5000}, Stored{"f", 1.5, "real|1.5"},
        Stored{"f", 2, "real|2.0"}, Stored{"f", "2.5", "real|2.5"},
        Stored{"f", "abc", std::nullopt}, Stored{"d", 1e300, "real|1.0e+300"},
        Stored{"d", "x", std::nullopt}, Stored{"r", 1.5, "real|1.5"},
        Stored{"r", 1e39, std::nullopt}, Stored{"g", 2, "real|2.0"},
        Stored{"g", "0.25", "real|0.25"}, Stored{"g", "abc", std::nullopt}));

// text(n) counts characters, whatever their bytes: a NUL is one, a character beyond ASCII is one
// (of two to four bytes), at n and one over it.
TEST_F(SqliteDialectTest, TextHoldsAtMostItsSizeInCharactersOfAnyBytes) {
  connection_->Execute("CREATE TABLE T (t text(5))");
  struct Case {
    std::string value;
    bool fits;
  };
  using namespace std::string_literals;
  // The s suffix makes std::string literals that keep embedded NULs; a plain literal would end at
  // the first NUL. Each 😀 is four UTF-8 bytes, so five of them make 20 bytes but only 5
  // characters.
  const Case cases[] = {
      {"abcde", true},       {"abcdef", false},        {"abcdé", true},
      {"abcdéf", false},     {"äöüßé", true},          {"äöüßéa", false},
      {"😀😀😀😀😀", true},       {"😀😀😀😀😀😀", false},        {"ab\0cd"s, true},
      {"ab\0cde"s, false},   {"ä\0öüß"s, true},        {"ä\0öüßé"s, false},
      {"\0\0\0\0\0"s, true}, {"\0\0\0\0\0\0"s, false}, {"ab\0\0\0\0"s, false},
      {"😀\0\0😀\0"s, true},   {"😀\0\0😀\0\0"s, false},   {"", true},
  };
  auto insert = connection_->Prepare("insert into T values (?)");
  for (const Case& c : cases) {
    // Each case starts from an empty table, so the single row read back is that case's own.
    connection_->Execute("delete from T");
    insert->Bind(0, c.value);
    if (c.fits) {
      EXPECT_FALSE(insert->Step()) << c.value;
      // Casting the stored value to a blob gives its byte length. That length must equal the
      // input's, so no byte was dropped, NULs included.
      EXPECT_EQ(db_.Rows("select length(CAST(t AS BLOB)) from T"),
                std::vector<std::string>{std::to_string(c.value.size())})
          << c.value;
    } else {
      const EngineError error = CaughtEngineError([&] { insert->Step(); });
      EXPECT_EQ(error.kind(), Kind::Constraint) << c.value << ": " << error.Message();
      EXPECT_TRUE(db_.Rows("select * from T").empty()) << c.value;
    }
  }
}

// A null in the int primary key and a null in the NOT NULL column both fail with SQLite's NOT NULL
// wording, and neither row is stored.
TEST_F(SqliteDialectTest, NotNullAndPrimaryKeyColumnsRefuseNull) {
  connection_->Execute("create table K (id int primary key, name text(10) NOT NULL)");
  for (const char* sql : {"insert into K values (null, 'a')", "insert into K values (1, null)"}) {
    const EngineError error = CaughtEngineError([&] { connection_->Execute(sql); });
    EXPECT_EQ(error.kind(), Kind::Constraint) << sql;
    EXPECT_NE(error.Message().find("NOT NULL constraint failed"), std::string::npos)
        << error.Message();
  }
  EXPECT_TRUE(db_.Rows("select * from K").empty());
}

// Brackets and double quotes both delimit names, and a doubled quote inside stands for one, so "a
// ""b""" names the column a "b". TEXT(3) keeps its written case, and MeMo keeps its spelling with
// " text" added.
TEST_F(SqliteDialectTest, NamesMayBeBracketedOrQuotedAndKeywordsInAnyCase) {
  connection_->Execute(
      "CREATE TABLE [My Table] (\"a \"\"b\"\"\" INTEGER,\n[c] TEXT(3) NOT NULL PRIMARY KEY, d "
      "MeMo);");
  EXPECT_EQ(db_.Rows("select name, type, pk from pragma_table_info('My Table')"),
            (std::vector<std::string>{"a \"b\"|INTEGER|0", "c|TEXT(3)|1", "d|MeMo text|0"}));
  // 'abcd' is four characters for TEXT(3). The message quotes the type exactly as it was written.
  const EngineError error = CaughtEngineError(
      [&] { connection_->Execute("insert into [My Table] values (1, 'abcd', null)"); });
  EXPECT_EQ(error.Message(),
            "The value for column \"c\" of table \"My Table\" does not fit its type TEXT(3): it "
            "holds text of at most 3 characters.");
}

// Currency, decimal, numeric, datetime and guid are declared with " text" added, so '0012.50'
// keeps its leading zeros. decimal(10,2) loses its size in the declaration. Bit stays as written
// and stores 1 as an integer. The two binary types get " blob" added, and even an empty x'' stays
// a blob.
TEST_F(SqliteDialectTest, ExactNumbersDatesAndGuidsAreDeclaredAsTextAndBinaryDataAsBlob) {
  connection_->Execute(
      "create table I (c currency, d decimal(10,2), n Numeric, t datetime, b bit, g guid, "
      "l longbinary, o oleobject)");
  EXPECT_EQ(
      db_.Rows("select type from pragma_table_info('I')"),
      (std::vector<std::string>{"currency text", "decimal text", "Numeric text", "datetime text",
                                "bit", "guid text", "longbinary blob", "oleobject blob"}));
  connection_->Execute(
      "insert into I values ('0012.50', '-1.5', '42', '2024-01-02 03:04:05', 1, "
      "'6F9619FF-8B86-D011-B42D-00C04FC964FF', x'00ff', x'')");
  EXPECT_EQ(db_.Rows("select typeof(c) || '|' || c, typeof(d) || '|' || d, typeof(n) || '|' || n,"
                     " typeof(t), typeof(b) || '|' || b, g, hex(l), typeof(o) from I"),
            (std::vector<std::string>{"text|0012.50|text|-1.5|text|42|text|integer|1|"
                                      "6F9619FF-8B86-D011-B42D-00C04FC964FF|00FF|blob"}));
}

// The counter fills in 1 and 2 whether its column is left out or given null. DescribeTable reports
// it both as the key and as generated when null.
TEST_F(SqliteDialectTest, ACounterNumbersTheRowsItself) {
  connection_->Execute("create table C (id counter, name text(10))");
  connection_->Execute("insert into C (name) values ('a')");
  connection_->Execute("insert into C (id, name) values (null, 'b')");
  EXPECT_EQ(connection_->LastInsertRowId(), 2);
  EXPECT_EQ(db_.Rows("select id, name from C"), (std::vector<std::string>{"1|a", "2|b"}));
  const std::vector<engine::TableColumn> columns = connection_->DescribeTable("C");
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_TRUE(columns[0].primary_key);
  EXPECT_TRUE(columns[0].generated_when_null);
}

// A CREATE TABLE text that is refused, with a fragment its message must contain.
struct Untranslatable {
  const char* sql;
  const char* says;
};

class CreateTableErrors : public SqliteDialectTest,
                          public ::testing::WithParamInterface<Untranslatable> {};

// Every refusal is a Syntax error. sqlite_master still holds a single entry, OldTable's, so
// nothing was created, not even the first table of the two-statement case.
TEST_P(CreateTableErrors, AreClearAndCreateNothing) {
  const EngineError error = CaughtEngineError([&] { connection_->Execute(GetParam().sql); });
  EXPECT_EQ(error.kind(), Kind::Syntax) << KindName(error.kind());
  EXPECT_NE(error.Message().find(GetParam().says), std::string::npos) << error.Message();
  EXPECT_EQ(db_.Rows("select count(*) from sqlite_master"), std::vector<std::string>{"1"});
}

// text(0) counts as no whole number, so sizes start at 1, and text stops at 255. Table
// constraints, DEFAULT, a second key beside a counter, and anything after the closing parenthesis
// are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateTableErrors,
    ::testing::Values(
        Untranslatable{"create table X (a integer, b hyperlink)",
                       "column \"b\" has the type \"hyperlink\", which is not a known column type"},
        Untranslatable{"create table X (a)", "the column \"a\" has no type"},
        Untranslatable{"create table X (a text(0))", "size of column \"a\" is not a whole number"},
        Untranslatable{"create table X (a integer(4))", "integer of column \"a\" takes no size"},
        Untranslatable{"create table X (a text(256))", "text holds at most 255 characters"},
        Untranslatable{"create table X (a integer, primary key (a))",
                       "table constraints are not supported"},
        Untranslatable{"create table X (a integer default 1)", "unexpected \"default\""},
        Untranslatable{"create table X (a integer", "expected \",\" or \")\""},
        Untranslatable{"create table X (a counter, b integer primary key)",
                       "a counter column is the table's key"},
        Untranslatable{"create table X (a integer); create table Y (b integer)",
                       "more than one statement"},
        Untranslatable{"create table X (a integer, b text(5)) extra",
                       "unexpected \"extra\" after the column list"}));

// ExplainCheckFailure reads a check name of the form "table"."column" type, where doubled quotes
// stand inside names and a dot may sit inside a quoted table name. A plain name, an unknown type,
// an unclosed size, an unquoted column or a missing type yields nothing.
TEST(SqliteDialectExplainTest, OnlyTheTranslationsOwnNamesAreExplained) {
  using engine::sqlite::SqliteDialect;
  EXPECT_EQ(SqliteDialect::ExplainCheckFailure("\"a.b\".\"c \"\"d\"\"\" byte"),
            "The value for column \"c \"d\"\" of table \"a.b\" does not fit its type byte: it "
            "holds whole numbers from 0 to 255.");
  for (const char* other : {"price_positive", "\"T\".\"c\" hyperlink", "\"T\".\"c\" text(4",
                            "\"T\".c text", "\"T\".\"c\""}) {
    EXPECT_EQ(SqliteDialect::ExplainCheckFailure(other), std::nullopt) << other;
  }
}

// Only CREATE TABLE is rewritten. Other statements come back byte for byte, trailing spaces and
// line feed included, and CREATE INDEX is not taken for CREATE TABLE.
TEST(SqliteDialectTranslateTest, StatementsOtherThanCreateTablePassUnchanged) {
  using engine::sqlite::SqliteDialect;
  for (const char* sql :
       {"Select * From OldTable", "Insert into NewTable Select * From OldTable  \n",
        "Drop table NewTable", "update T set a = 1", "delete from T", "create index i on T(a)"}) {
    EXPECT_EQ(SqliteDialect::Translate(sql), sql);
  }
}

}  // namespace
