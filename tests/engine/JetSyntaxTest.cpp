// The dialect's grammar without an engine: its tokens, the CREATE TABLE it reads, and where a
// statement's parameters go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineErrors.h"
#include "engine/dialect/JetSyntax.h"

namespace {

using engine::EngineError;
using engine::JetHolds;
using engine::JetToken;
using engine::JetTokens;
using engine_testing::CaughtEngineError;
using Kind = JetToken::Kind;

// Each token as "kind:text:depth".
std::vector<std::string> Listed(std::string_view sql) {
  // Token texts come from tokens.Text(i), so names appear without their quotes and strings with
  // theirs.
  const JetTokens tokens(sql);
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // These labels are indexed by the kind's numeric value, so they must list the kinds in the
    // enum's order.
    static const char* const kKinds[] = {"word", "name", "string", "symbol", "?"};
    listed.push_back(std::string(kKinds[static_cast<int>(tokens[i].kind)]) + ":" + tokens.Text(i) +
                     ":" + std::to_string(tokens[i].depth));
  }
  return listed;
}

TEST(JetTokens, ReadWordsNamesTextsNumbersAndPlaceholders) {
  // Names drop their [ ], " or ` and collapse doubled quotes, so "a ""b""" gives a "b", while
  // strings stay as written. 1.5e+3 is one word but x-1 is three tokens, comments vanish, and a
  // word may hold non-ASCII letters. An opening parenthesis sits at the outer depth and its
  // contents one deeper, so ?12 is at 2.
  EXPECT_EQ(Listed("Select [Order Details].\"a \"\"b\"\"\", `c`, 'it''s', 1.5e+3, x-1 -- note\n"
                   "From Umsätze /* a ; comment */ where (k in (?, ?12))"),
            (std::vector<std::string>{"word:Select:0", "name:Order Details:0",
                                      "symbol:.:0",    "name:a \"b\":0",
                                      "symbol:,:0",    "name:c:0",
                                      "symbol:,:0",    "string:'it''s':0",
                                      "symbol:,:0",    "word:1.5e+3:0",
                                      "symbol:,:0",    "word:x:0",
                                      "symbol:-:0",    "word:1:0",
                                      "word:From:0",   "word:Umsätze:0",
                                      "word:where:0",  "symbol:(:0",
                                      "word:k:1",      "word:in:1",
                                      "symbol:(:1",    "?:?:2",
                                      "symbol:,:2",    "?:?12:2",
                                      "symbol:):1",    "symbol:):0"}));
  // Whitespace and a comment alone give no tokens at all.
  EXPECT_TRUE(Listed("  \n -- only a comment").empty());
}

// Each unclosed quote, bracket or comment is refused while the constructor reads the text, as a
// Syntax error.
TEST(JetTokens, RefuseWhatIsNotClosed) {
  for (const auto& [sql, says] : std::vector<std::pair<const char*, const char*>>{
           {"select [a", "A name opened with [ is not closed."},
           {"select \"a\"\"", "A name opened with \" is not closed."},
           {"select 'a", "A text in quotes opened with ' is not closed."},
           {"select 1 /* a", "A comment is not closed."}}) {
    const EngineError error = CaughtEngineError([&] { JetTokens tokens(sql); });
    EXPECT_EQ(error.kind(), EngineError::Kind::Syntax) << sql;
    EXPECT_EQ(error.Message(), says);
  }
}

TEST(JetTokens, OneStatementMayEndWithSemicolonsButNotGoOn) {
  // StatementLength counts the tokens before any trailing semicolons: "select 1 ;; ;" gives 2.
  EXPECT_EQ(JetTokens("select 1 ;; ; -- done").StatementLength(), 2u);
  // A semicolon inside quotes belongs to the string token, so this also gives 2.
  EXPECT_EQ(JetTokens("select ';'").StatementLength(), 2u);
  // Tokens after a semicolon make a second statement, which is refused.
  const EngineError error =
      CaughtEngineError([] { JetTokens("select 1; select 2").StatementLength(); });
  EXPECT_EQ(error.Message(), "The text holds more than one statement; only one can run at a time.");
  // The error built directly adds the statement text on a line of its own.
  EXPECT_EQ(engine::MoreThanOneStatementError("select 1; select 2").Message(),
            "The text holds more than one statement; only one can run at a time.\n(in the "
            "statement: select 1; select 2)");
}

// Names hash alike when they differ only in letter case and apart otherwise, and the exact values
// are pinned below.
TEST(JetNames, HashAlikeIgnoringCaseAndApartOtherwise) {
  EXPECT_EQ(engine::HashJetName("NewTable"), engine::HashJetName("NEWTABLE"));
  EXPECT_NE(engine::HashJetName("NewTable"), engine::HashJetName("OldTable"));
  // The value is part of what two processes agree on: it must never change.
  EXPECT_EQ(engine::HashJetName(""), 2166136261u);
  EXPECT_EQ(engine::HashJetName("a"), engine::HashJetName("A"));
  EXPECT_EQ(engine::HashJetName("a"), 0xe40c292cu);
}

TEST(JetCreateTable, ReadsEveryColumnWithItsTypeAndSize) {
  // The bracketed table name comes back without brackets, and each column keeps its written type
  // with the spaces inside its size removed.
  const engine::JetTableDefinition table = engine::ParseJetCreateTable(
      "CREATE TABLE [Order Details] (id counter, Name text(40) not null unique, price currency,"
      " amount decimal(10, 2), whole numeric(5), d datetime, ok yesno, g guid, b longbinary,"
      " m memo null);");
  EXPECT_EQ(table.table, "Order Details");
  // For each column in declaration order: its name, its type as the parser writes it back, and its
  // parsed type.
  const struct {
    const char* name;
    const char* written;
    engine::JetColumnType type;
  } expected[] = {{"id", "counter", {JetHolds::Counter}},
                  {"Name", "text(40)", {JetHolds::Text, 40}},
                  {"price", "currency", engine::kJetCurrency},
                  {"amount", "decimal(10,2)", {JetHolds::Decimal, 10, 2}},
                  {"whole", "numeric(5)", {JetHolds::Decimal, 5, 0}},
                  {"d", "datetime", {JetHolds::DateTime}},
                  {"ok", "yesno", {JetHolds::Bit}},
                  {"g", "guid", {JetHolds::Guid}},
                  {"b", "longbinary", {JetHolds::LongBinary}},
                  {"m", "memo", {JetHolds::Memo}}};
  // ASSERT stops the test before the indexed loop if a column is missing or extra.
  ASSERT_EQ(table.columns.size(), std::size(expected));
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    EXPECT_EQ(table.columns[i].name, expected[i].name);
    EXPECT_EQ(table.columns[i].written_type, expected[i].written) << expected[i].name;
    EXPECT_EQ(table.columns[i].type, expected[i].type) << expected[i].name;
  }
  // Name carries both not null and unique, while the explicit null on m leaves not_null false.
  EXPECT_TRUE(table.columns[1].not_null && table.columns[1].unique);
  EXPECT_FALSE(table.columns[9].not_null);
  // Primary Key is read in any letter case and marks only the column it follows.
  const engine::JetTableDefinition keyed =
      engine::ParseJetCreateTable("create table K (a integer Primary Key, b text)");
  EXPECT_TRUE(keyed.columns[0].primary_key);
  EXPECT_FALSE(keyed.columns[1].primary_key);
}

// Every size a type cannot take is a Syntax error. Messages are checked by substring, so each
// entry pins only the words it gives: decimal(29,2) is over 28 digits, and decimal(4,5) has more
// digits after the point than in all.
TEST(JetCreateTable, RefusesSizesATypeCannotHave) {
  for (const auto& [sql, says] : std::vector<std::pair<const char*, const char*>>{
           {"create table T (a decimal(29,2))", "decimal holds from 1 to 28 digits"},
           {"create table T (a decimal(0))", "decimal holds from 1 to 28 digits"},
           {"create table T (a decimal(4,5))", "more digits after the decimal point than in all"},
           {"create table T (a text(4,1))", "takes one size, its characters"},
           {"create table T (a currency(19,4))", "currency of column \"a\" takes no size"},
           {"create table T (a datetime(3))", "datetime of column \"a\" takes no size"},
           {"create table T (a decimal(10,))", "size of column \"a\" is not a whole number"},
           {"create table T (a decimal(10 2))", "expected \")\" after the size of column"}}) {
    const EngineError error = CaughtEngineError([&] { engine::ParseJetCreateTable(sql); });
    EXPECT_EQ(error.kind(), EngineError::Kind::Syntax) << sql;
    EXPECT_NE(error.Message().find(says), std::string::npos) << error.Message();
  }
}

// Leading whitespace, line breaks and comments are skipped and letter case is ignored. Only the
// first two words are looked at, so an unfinished statement still counts.
TEST(JetCreateTable, IsRecognisedByItsFirstTwoWordsAlone) {
  EXPECT_TRUE(engine::StartsWithJetCreateTable("  Create\n  TABLE x ("));
  EXPECT_TRUE(engine::StartsWithJetCreateTable("/* new */ create table"));
  EXPECT_FALSE(engine::StartsWithJetCreateTable("create index i on t(a)"));
  EXPECT_FALSE(engine::StartsWithJetCreateTable("create [table"));  // not closed: not a table
  EXPECT_FALSE(engine::StartsWithJetCreateTable("select 1"));
}

// Each parameter as "number:column:alone" (column as written, "-" for none).
std::vector<std::string> Parameters(std::string_view sql) {
  // Each parameter's column is printed as its token's text, so a qualified name such as o.price
  // shows only price.
  const JetTokens tokens(sql);
  std::vector<std::string> listed;
  for (const engine::JetParameter& parameter : engine::FindJetParameters(tokens)) {
    listed.push_back(std::to_string(parameter.number) + ":" +
                     (parameter.column ? tokens.Text(*parameter.column) : "-") + ":" +
                     (parameter.stored_alone ? "alone" : "part"));
  }
  return listed;
}

// A statement and its parameters in order of appearance.
struct ParameterCase {
  const char* sql;
  std::vector<std::string> parameters;
};

class JetParameters : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(JetParameters, GoToTheColumnsTheStatementNames) {
  EXPECT_EQ(Parameters(GetParam().sql), GetParam().parameters) << GetParam().sql;
}

// In an insert with a column list, each value goes to the column at its position, starting again
// for each row. A bare ? is alone and one inside an expression is part. Inside a function call, or
// with no column list, a ? has no column. Elsewhere the column is the one just before = or a
// comparison, and a ? standing before the operator has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, JetParameters,
    ::testing::Values(
        ParameterCase{"Insert Into NewTable (oldtableID, oldtable_Name, price) Values (?, ?, ?)",
                      {"1:oldtableID:alone", "2:oldtable_Name:alone", "3:price:alone"}},
        // A literal beside it, an expression, a second row, a schema before the table.
        ParameterCase{"insert into s.T ([k], c, d) values (1, ?, ? + 1), (?, 'x', lower(?))",
                      {"1:c:alone", "2:d:part", "3:k:alone", "4:-:part"}},
        ParameterCase{"insert into T values (?, ?)", {"1:-:part", "2:-:part"}},
        ParameterCase{"insert into T (a) select ? from U where b = ?", {"1:-:part", "2:b:part"}},
        ParameterCase{"update T set a = ?, b = ? || 'x', c = 'x' || ? where d = ? and ? = 1",
                      {"1:a:alone", "2:b:part", "3:-:part", "4:d:part", "5:-:part"}},
        ParameterCase{"UPDATE T SET a = (select max(x) from U where y = ?), b = ?;",
                      {"1:y:part", "2:b:alone"}},
        ParameterCase{"update T set a = ? returning a", {"1:a:alone"}},
        ParameterCase{"select * from T o where o.price >= ? and name <> ?",
                      {"1:price:part", "2:name:part"}},
        // Numbered parameters: "?" takes the one after the highest so far.
        ParameterCase{"update T set a = ?2, b = ? where c = ?1",
                      {"2:a:alone", "3:b:alone", "1:c:part"}},
        ParameterCase{"select '?', \"?\" from T where a = ?", {"1:a:part"}}));

// JetParameterTargets gives each parameter the column it is stored alone into: here a, b and, in
// the second row, a again.
TEST(JetParameterTargets, NameTheOneParameterStoredIntoAColumn) {
  const JetTokens tokens("insert into T (a, b) values (?, ?), (?, 'x')");
  const std::vector<std::string> targets =
      engine::JetParameterTargets(tokens, engine::FindJetParameters(tokens));
  EXPECT_EQ(targets, (std::vector<std::string>{"a", "b", "a"}));
  // Names compare exactly here. The comparison is passed in, so a caller may compare names another
  // way.
  const auto same = [](std::string_view a, std::string_view b) { return a == b; };
  // b receives one parameter, the second, so the answer is its index 1.
  EXPECT_EQ(engine::OneParameterStoredInto(targets, "b", same), 1);
  EXPECT_EQ(engine::OneParameterStoredInto(targets, "a", same), -1);  // two rows: either
  EXPECT_EQ(engine::OneParameterStoredInto(targets, "c", same), -1);
}

}  // namespace
