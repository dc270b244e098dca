// Statement text as every engine reads, writes and shows it, without an engine.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/dialect/StatementText.h"

namespace {

// Leading line feeds, spaces and tabs are skipped, and the line ends before its trailing spaces
// and carriage return.
TEST(StatementText, TheFirstLineIsTrimmedAndCutWithoutSplittingACharacter) {
  EXPECT_EQ(engine::FirstLine("\n  \t Insert Into NewTable   \r\n Select 1"),
            "Insert Into NewTable");
  EXPECT_EQ(engine::FirstLine(""), "");
  // 99 x's plus two two-byte characters make 103 bytes. The cut falls before the first ж rather
  // than inside it, while 100 bytes fit unchanged.
  const std::string long_line = std::string(99, 'x') + "жж";
  EXPECT_EQ(engine::FirstLine(long_line), std::string(99, 'x') + "...");
  EXPECT_EQ(engine::FirstLine(std::string(100, 'x')), std::string(100, 'x'));
}

TEST(StatementText, TheStatementOfAMessageStandsOnALineOfItsOwn) {
  EXPECT_EQ(engine::InStatement("select 1"), "\n(in the statement: select 1)");
  // An empty statement adds nothing to a message.
  EXPECT_EQ(engine::InStatement(""), "");
}

TEST(StatementText, NamesAndTextsAreQuotedSafely) {
  EXPECT_EQ(engine::QuoteSqlName("Order \"Details\""), "\"Order \"\"Details\"\"\"");
  EXPECT_EQ(engine::QuoteSqlName(""), "\"\"");
  EXPECT_EQ(engine::QuoteSqlText("it's"), "'it''s'");
  EXPECT_EQ(engine::QuoteSqlText("\"a\"; --"), "'\"a\"; --'");
}

TEST(StatementText, AQuotedNameIsTakenFromTheFrontOfATextAsItWasWritten) {
  // Each name, quoted and followed by ".rest", is taken back unchanged, and text is left holding
  // ".rest".
  for (const std::string name : {"plain", "Umsätze", "a \"b\" c", "\"", ""}) {
    const std::string written = engine::QuoteSqlName(name) + ".rest";
    std::string_view text = written;
    EXPECT_EQ(engine::TakeQuotedSqlName(text), name);
    EXPECT_EQ(text, ".rest");
  }
  // Unquoted text, an unclosed quote, empty text, and "a" followed by a lone quote yield nothing
  // and leave text as it was.
  for (const char* other : {"plain", "\"open", "", "\"a\"\""}) {
    std::string_view text = other;
    EXPECT_EQ(engine::TakeQuotedSqlName(text), std::nullopt) << other;
    EXPECT_EQ(text, other);
  }
}

TEST(StatementText, TrimTakesSpacesAndTabsFromBothEndsOnly) {
  EXPECT_EQ(engine::Trim(" \t Microsoft.Jet.OLEDB.4.0\t "), "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(engine::Trim("a b"), "a b");
  EXPECT_EQ(engine::Trim(" \t "), "");
  // Line feeds are not trimmed.
  EXPECT_EQ(engine::Trim("\na\n"), "\na\n");
}

}  // namespace
