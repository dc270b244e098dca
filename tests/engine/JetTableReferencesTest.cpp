// Which tokens of a statement name tables, by the dialect's grammar alone.
#include <gtest/gtest.h>

#include <string>

#include "engine/dialect/JetTableReferences.h"

namespace {

using engine::JetTokens;

// The references as text: each table as written, "=alias" after it, "*" after the one written to.
std::string Shown(const std::string& sql) {
  const JetTokens tokens(sql);
  const std::size_t count = tokens.size();
  const engine::JetTableReferences found =
      engine::FindJetTableReferences(tokens, count, engine::FindJetQueryNames(tokens, count));
  std::string shown;
  for (const engine::JetTableReference& table : found.tables) {
    if (!shown.empty()) shown += ' ';
    shown += tokens.Text(tokens[table.token]);
    if (table.alias) shown.append("=").append(tokens.Text(tokens[*table.alias]));
    if (table.token == found.target) shown += '*';
  }
  return shown;
}

TEST(JetTableReferences, FindsEveryTableWithItsAliasAndTheTarget) {
  const struct {
    const char* sql;
    const char* tables;
  } cases[] = {
      {"Select * From OldTable", "OldTable"},
      {"Select * From OldTable o, [New Table] As n Where o.a = n.a", "OldTable=o New Table=n"},
      {"Select * From a Join b On a.x = b.x", "a b"},
      {"Insert Into NewTable Select * From OldTable Where OldTableID in (1, 2)",
       "NewTable* OldTable"},
      {"Insert Into NewTable (a, b) Values (?, ?)", "NewTable*"},
      {"Update OldTable Set Price = ? Where OldTableID = ?", "OldTable*"},
      {"Drop Table If Exists NewTable", "NewTable"},
      {"Select * From generate_series(1, 3) n", ""},
      {"With q As (Select 1 As x) Select * From q, OldTable", "OldTable"},
      {"Select * From OldTable Where OldTableID In (Select k From Keys)", "OldTable Keys"},
      {"Select * From main.OldTable", "main"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.sql), c.tables) << c.sql;
}

}  // namespace
