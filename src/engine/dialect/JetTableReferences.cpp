/*
 * Decides which tokens of a dialect statement name tables, by the grammar alone: reserved words
 * steer the reading, and FROM, JOIN, INTO, UPDATE and TABLE mark the name that follows.
 * FindJetQueryNames runs first, and its map goes into FindJetTableReferences so that a WITH query
 * used later in the statement is not reported as a table. Both read only the first `count` tokens
 * and compare names through LoweredName.
 */
#include "engine/dialect/JetTableReferences.h"

#include <algorithm>
#include <iterator>

#include "engine/AsciiCase.h"

namespace engine {
namespace {

// IsJetReservedWord scans this list ignoring ASCII case. FindJetTableReferences reacts only to
// words found here, so FROM, JOIN, INTO, UPDATE and TABLE must stay in it.
constexpr std::string_view kKeywords[] = {
    "ALL",       "ALTER",     "AND",       "ANY",        "AS",        "ASC",         "BEGIN",
    "BETWEEN",   "BIGINT",    "BOOLEAN",   "BY",         "BYTEA",     "CASE",        "CAST",
    "CHAR",      "CHARACTER", "CHECK",     "COLUMN",     "COMMIT",    "CONSTRAINT",  "CREATE",
    "CROSS",     "DATE",      "DECIMAL",   "DEFAULT",    "DELETE",    "DESC",        "DISTINCT",
    "DOUBLE",    "DROP",      "ELSE",      "END",        "ESCAPE",    "EXCEPT",      "EXISTS",
    "FALSE",     "FETCH",     "FLOAT",     "FOR",        "FOREIGN",   "FROM",        "FULL",
    "GROUP",     "HAVING",    "ILIKE",     "IN",         "INNER",     "INSERT",      "INT",
    "INTEGER",   "INTERSECT", "INTERVAL",  "INTO",       "IS",        "JOIN",        "KEY",
    "LEFT",      "LIKE",      "LIMIT",     "NATURAL",    "NOT",       "NULL",        "NULLS",
    "NUMERIC",   "OFFSET",    "ON",        "ONLY",       "OR",        "ORDER",       "OUTER",
    "PRECISION", "PRIMARY",   "REAL",      "REFERENCES", "RETURNING", "RIGHT",       "ROLLBACK",
    "SAVEPOINT", "SELECT",    "SET",       "SMALLINT",   "SOME",      "TABLE",       "TEXT",
    "THEN",      "TIME",      "TIMESTAMP", "TO",         "TOP",       "TRANSACTION", "TRUE",
    "UNION",     "UNIQUE",    "UPDATE",    "USING",      "VALUES",    "VARCHAR",     "VARYING",
    "VIEW",      "WHEN",      "WHERE",     "WITH",       "WORK",
};

// Clauses that end a FROM list.
bool EndsFromList(std::string_view word) {
  // Called only for words that are already reserved, so a clause also has to be in kKeywords to
  // end a FROM list.
  for (std::string_view clause :
       {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT", "INTERSECT", "LIMIT", "OFFSET",
        "ON", "SET", "VALUES", "SELECT", "USING", "RETURNING", "FETCH", "FOR", "WINDOW"}) {
    if (EqualIgnoringAsciiCase(word, clause)) return true;
  }
  return false;
}

}  // namespace

bool IsJetReservedWord(std::string_view word) {
  return std::any_of(std::begin(kKeywords), std::end(kKeywords), [&](std::string_view keyword) {
    return EqualIgnoringAsciiCase(word, keyword);
  });
}

// A Word token also holds numbers, so "12" is excluded here even though it is not reserved.
bool IsJetNameWord(const JetTokens& tokens, const JetToken& token) {
  return token.kind == JetToken::Kind::Word && !tokens.IsNumber(token) &&
         !IsJetReservedWord(tokens.Raw(token));
}

bool IsJetIdentifier(const JetTokens& tokens, const JetToken& token) {
  return token.kind == JetToken::Kind::Name || IsJetNameWord(tokens, token);
}

// Only ASCII letters change: "Umsätze" and "UMSäTZE" compare equal, but "UMSÄTZE" does not.
std::string LoweredName(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

JetQueryNames FindJetQueryNames(const JetTokens& tokens, std::size_t count) {
  JetQueryNames queries;
  // Starting at 1 leaves a token before the name. The bound i + 2 < count leaves room for "AS ("
  // after it: for "WITH c AS (", c is at 1 and count is at least 4.
  for (std::size_t i = 1; i + 2 < count; ++i) {
    const JetToken& before = tokens[i - 1];
    // The comma case catches the later queries of "WITH a AS (...), b AS (...)". Any other comma
    // followed by a name fails the "AS (" test below.
    if (!(tokens.IsWord(before, "WITH") || tokens.IsWord(before, "RECURSIVE") ||
          tokens.IsSymbol(before, ','))) {
      continue;
    }
    if (!IsJetIdentifier(tokens, tokens[i])) continue;
    std::size_t j = i + 1;
    // Skips a column list "c(x, y)" up to the ")" at the name's depth, then steps past it. If no
    // such ")" exists, j ends past count and the test below fails.
    if (tokens.IsSymbol(tokens[j], '(')) {
      while (j < count &&
             !(tokens.IsSymbol(tokens[j], ')') && tokens[j].depth == tokens[i].depth)) {
        ++j;
      }
      ++j;
    }
    if (j + 1 < count && tokens.IsWord(tokens[j], "AS") && tokens.IsSymbol(tokens[j + 1], '(')) {
      // Keyed in lower case for lookup; the value keeps the spelling as written.
      queries[LoweredName(tokens.Text(i))] = tokens.Text(i);
    }
  }
  return queries;
}

JetTableReferences FindJetTableReferences(const JetTokens& tokens, std::size_t count,
                                          const JetQueryNames& queries) {
  // A target equal to count means the statement has no INSERT or UPDATE table.
  JetTableReferences found{{}, count};
  // Marks are set on later tokens (j or i + 1) and read when the loop reaches them.
  std::vector<bool> is_table(count, false);
  std::vector<bool> after_table_word(count, false);
  bool in_from = false;
  // Depth of the FROM that opened the list, so commas inside function arguments or subqueries add
  // no tables.
  int from_depth = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const JetToken& token = tokens[i];
    // Only reserved words steer, and the continue keeps every reserved word from being taken as a
    // table itself.
    if (token.kind == JetToken::Kind::Word && IsJetReservedWord(tokens.Raw(token))) {
      const bool into = tokens.IsWord(token, "INTO");
      const bool update = tokens.IsWord(token, "UPDATE");
      const bool table = tokens.IsWord(token, "TABLE");
      if (tokens.IsWord(token, "FROM") || tokens.IsWord(token, "JOIN") || into || update || table) {
        if (tokens.IsWord(token, "FROM")) {
          in_from = true;
          from_depth = token.depth;
        }
        std::size_t j = i + 1;
        // DROP TABLE IF EXISTS, SELECT ... FROM ONLY
        while (j < count && (tokens.IsWord(tokens[j], "IF") || tokens.IsWord(tokens[j], "EXISTS") ||
                             tokens.IsWord(tokens[j], "ONLY"))) {
          ++j;
        }
        // After FROM or JOIN a word before "(" calls a function; after INTO it is the table
        // and its column list.
        const bool call = j + 1 < count && tokens[j].kind == JetToken::Kind::Word &&
                          tokens.IsSymbol(tokens[j + 1], '(') && !into;
        if (j < count && IsJetIdentifier(tokens, tokens[j]) && !call) {
          is_table[j] = true;
          after_table_word[j] = table;
          // With several INTO or UPDATE words, the last one read is the target.
          if (into || update) found.target = j;
        }
      } else if (EndsFromList(tokens.Raw(token))) {
        in_from = false;
      }
      continue;
    }
    // A ")" below the FROM's depth closes the subquery that held that FROM: in "(SELECT x FROM a),
    // b", b is not part of a's list.
    if (tokens.IsSymbol(token, ')') && token.depth < from_depth) in_from = false;
    // For "FROM a, b", the comma at the FROM's depth marks b as a table.
    if (in_from && tokens.IsSymbol(token, ',') && token.depth == from_depth && i + 1 < count &&
        IsJetIdentifier(tokens, tokens[i + 1])) {
      is_table[i + 1] = true;
    }
    if (!is_table[i]) continue;
    if (queries.count(LoweredName(tokens.Text(token))) > 0) {
      continue;  // a query of the WITH clause, named as written below
    }
    JetTableReference reference{i, std::nullopt, after_table_word[i]};
    // An alias follows a table of a FROM list: "OldTable o", "OldTable AS o".
    std::size_t j = i + 1;
    if (j < count && tokens.IsWord(tokens[j], "AS")) ++j;
    // An alias is taken only inside a FROM list, so "UPDATE t x" gives none. A name followed by
    // "." is not taken as an alias.
    if (in_from && j < count && IsJetIdentifier(tokens, tokens[j]) &&
        !(j + 1 < count && tokens.IsSymbol(tokens[j + 1], '.'))) {
      reference.alias = j;
    }
    found.tables.push_back(reference);
  }
  return found;
}

}  // namespace engine
