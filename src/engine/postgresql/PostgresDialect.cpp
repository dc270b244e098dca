#include "engine/postgresql/PostgresDialect.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "engine/AsciiCase.h"
#include "engine/Exception.h"
#include "engine/JetSyntax.h"
#include "engine/JetTypes.h"
#include "engine/StatementText.h"

namespace engine::postgresql {
namespace {

using Kind = EngineError::Kind;

bool Is(std::string_view word, std::string_view keyword) {
  return EqualIgnoringAsciiCase(word, keyword);
}

// Words that are never a table or column name of a statement: SQL's reserved words, the
// clauses the dialect uses and the type names a CAST can give.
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

bool IsKeyword(std::string_view word) {
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [&](std::string_view keyword) { return Is(word, keyword); });
}

// Clauses that end a FROM list.
bool EndsFromList(std::string_view word) {
  for (std::string_view clause :
       {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT", "INTERSECT", "LIMIT", "OFFSET",
        "ON", "SET", "VALUES", "SELECT", "USING", "RETURNING", "FETCH", "FOR", "WINDOW"}) {
    if (Is(word, clause)) return true;
  }
  return false;
}

struct Token {
  enum class Kind : std::uint8_t { Word, Name, String, Symbol, Placeholder };
  Kind kind;
  std::int32_t depth;  // parentheses open before it
  std::uint32_t begin, end;
};

// Tokens are kept small (a million keys make two million of them); their text is read from the
// statement when needed.
struct Tokens {
  std::string_view sql;
  std::vector<Token> list;

  std::size_t size() const { return list.size(); }
  const Token& operator[](std::size_t i) const { return list[i]; }
  // A word or symbol as written; a name without its quotes.
  std::string Text(const Token& token) const {
    std::string_view raw = sql.substr(token.begin, token.end - token.begin);
    if (token.kind != Token::Kind::Name) return std::string(raw);
    const char close = raw.front() == '[' ? ']' : raw.front();
    std::string text;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
      text += raw[i];
      if (raw[i] == close && close != ']') ++i;  // a doubled quote stands for one
    }
    return text;
  }
  std::string Text(std::size_t i) const { return Text(list[i]); }
  std::string_view Raw(const Token& token) const {
    return sql.substr(token.begin, token.end - token.begin);
  }
  bool IsSymbol(const Token& token, char symbol) const {
    return token.kind == Token::Kind::Symbol && sql[token.begin] == symbol;
  }
  bool IsWord(const Token& token, std::string_view word) const {
    return token.kind == Token::Kind::Word && Is(Raw(token), word);
  }
  // A word that may be a name: not a keyword, not a number.
  bool IsNameWord(const Token& token) const {
    return token.kind == Token::Kind::Word &&
           !(sql[token.begin] >= '0' && sql[token.begin] <= '9') && !IsKeyword(Raw(token));
  }
  bool IsIdentifier(const Token& token) const {
    return token.kind == Token::Kind::Name || IsNameWord(token);
  }
};

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

EngineError SyntaxError(const std::string& message) { return EngineError(Kind::Syntax, message); }

// The statement's tokens; blanks and comments are left out.
Tokens Tokenize(std::string_view text) {
  Tokens tokens{text, {}};
  std::size_t pos = 0;
  std::int32_t depth = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (IsBlank(c)) {
      ++pos;
      continue;
    }
    if (c == '-' && pos + 1 < text.size() && text[pos + 1] == '-') {
      pos = text.find('\n', pos);
      if (pos == std::string_view::npos) pos = text.size();
      continue;
    }
    if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
      const std::size_t close = text.find("*/", pos + 2);
      if (close == std::string_view::npos) throw SyntaxError("A comment is not closed.");
      pos = close + 2;
      continue;
    }
    Token token{Token::Kind::Symbol, depth, static_cast<std::uint32_t>(pos), 0};
    if (IsWordChar(c)) {
      token.kind = Token::Kind::Word;
      while (pos < text.size() && IsWordChar(text[pos])) ++pos;
      // A number's fraction and exponent belong to it.
      if (c >= '0' && c <= '9') {
        while (pos < text.size() && (IsWordChar(text[pos]) || text[pos] == '.' ||
                                     ((text[pos] == '+' || text[pos] == '-') &&
                                      (text[pos - 1] == 'e' || text[pos - 1] == 'E')))) {
          ++pos;
        }
      }
    } else if (c == '"' || c == '[' || c == '`') {
      const char close = c == '[' ? ']' : c;
      token.kind = Token::Kind::Name;
      ++pos;
      for (;;) {
        if (pos >= text.size()) {
          throw SyntaxError(std::string("A name opened with ") + c + " is not closed.");
        }
        if (text[pos] == close) {
          if (close != ']' && pos + 1 < text.size() && text[pos + 1] == close) {
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        ++pos;
      }
    } else if (c == '\'') {
      token.kind = Token::Kind::String;
      ++pos;
      for (;;) {
        if (pos >= text.size()) throw SyntaxError("A text in quotes is not closed.");
        if (text[pos] == '\'') {
          if (pos + 1 < text.size() && text[pos + 1] == '\'') {
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        ++pos;
      }
    } else if (c == '?') {
      token.kind = Token::Kind::Placeholder;
      ++pos;
    } else {
      ++pos;
      if (c == '(') ++depth;
      if (c == ')') token.depth = --depth;
    }
    if (pos > UINT32_MAX) throw SyntaxError("The statement is too long.");
    token.end = static_cast<std::uint32_t>(pos);
    tokens.list.push_back(token);
  }
  return tokens;
}

// The stored name that `written` means among `candidates`: the exact one, else the first that
// matches ignoring case.
template <typename Range, typename NameOf>
const std::string* Match(const Range& candidates, std::string_view written, NameOf name_of) {
  for (const auto& candidate : candidates) {
    if (name_of(candidate) == written) return &name_of(candidate);
  }
  for (const auto& candidate : candidates) {
    if (Is(name_of(candidate), written)) return &name_of(candidate);
  }
  return nullptr;
}

const StoredTable* FindTable(const Catalog& catalog, std::string_view written) {
  const std::string* name =
      Match(catalog, written, [](const StoredTable& t) -> const std::string& { return t.name; });
  if (name == nullptr) return nullptr;
  for (const StoredTable& table : catalog) {
    if (&table.name == name) return &table;
  }
  return nullptr;
}

const std::string* FindColumn(const StoredTable& table, std::string_view written) {
  return Match(table.columns, written,
               [](const StoredColumn& c) -> const std::string& { return c.name; });
}

// ---- CREATE TABLE ----------------------------------------------------------------------------

using Holds = JetHolds;

std::string PostgresType(const JetColumnType& type) {
  switch (type.holds) {
    case Holds::Int32:
      return "integer";
    case Holds::Int16:
    case Holds::Byte:
      return "smallint";
    case Holds::Text:
      return "character varying(" + std::to_string(type.size) + ")";
    case Holds::Memo:
      return "text";
    case Holds::Double:
      return "double precision";
    case Holds::Single:
      return "real";
    case Holds::Counter:
      return "integer GENERATED BY DEFAULT AS IDENTITY";
    case Holds::Currency:
    case Holds::Decimal:
      // Not numeric(p,s): the server would round a fifth decimal of a currency away before any
      // check could see it. The check below keeps the digits instead.
      return "numeric";
    case Holds::DateTime:
      return "timestamp";
    case Holds::Bit:
      return "boolean";
    case Holds::Guid:
      return "uuid";
    case Holds::LongBinary:
      return "bytea";
  }
  return "";
}

// What the server's type does not refuse by itself, for the column `c` (quoted); "" for none.
std::string PostgresCheck(const std::string& c, const JetColumnType& type) {
  switch (type.holds) {
    case Holds::Byte:
      return c + " BETWEEN 0 AND 255";
    case Holds::Currency:
    case Holds::Decimal:
      return "scale(" + c + ") <= " + std::to_string(type.scale) + " AND abs(" + c + ") < 1" +
             std::string(type.size - type.scale, '0');
    case Holds::DateTime:
      return c + " = date_trunc('second', " + c + ") AND " + c +
             " BETWEEN '0100-01-01 00:00:00' AND '9999-12-31 23:59:59'";
    default:
      return "";
  }
}

// The grammar is the dialect's own (the file engine reads it alike); only the words differ.
Translation TranslateCreateTable(const Tokens& tokens, const Catalog& catalog) {
  const JetTableDefinition definition = ParseJetCreateTable(tokens.sql.substr(tokens[0].begin));
  // A table that exists under another letter case is the same table: the server says so.
  const StoredTable* existing = FindTable(catalog, definition.table);
  const std::string table_name = existing != nullptr ? existing->name : definition.table;
  Translation result;
  result.changes_schema = true;
  std::string& out = result.sql;
  out = "CREATE TABLE " + PostgresDialect::Quote(table_name) + " (";
  const char* separator = "";
  for (const JetColumnDefinition& column : definition.columns) {
    const std::string c = PostgresDialect::Quote(column.name);
    out += separator;
    separator = ", ";
    out += c + " " + PostgresType(column.type);
    if (column.not_null) out += " NOT NULL";
    if (column.primary_key || column.type.holds == Holds::Counter) out += " PRIMARY KEY";
    if (column.unique) out += " UNIQUE";
    if (const std::string check = PostgresCheck(c, column.type); !check.empty()) {
      // Named after the table, column and type, so that the failure can be explained.
      out += " CONSTRAINT " +
             PostgresDialect::Quote(JetCheckName(table_name, column.name, column.written_type)) +
             " CHECK (" + check + ")";
    }
  }
  out += ")";
  return result;
}

// ---- other statements ------------------------------------------------------------------------

// For an INSERT that may give the numbered `column` a number of its own: the expression that
// moves the server's numbering past that number, as a counter's does, so that the next row the
// server numbers does not collide with it. Evaluated once for each row inserted.
std::string KeepNumberingAbove(const StoredTable& table, const StoredColumn& column) {
  const std::string sequence = "pg_get_serial_sequence(" +
                               QuoteSqlText(PostgresDialect::Quote(table.schema) + "." +
                                            PostgresDialect::Quote(table.name)) +
                               ", " + QuoteSqlText(column.name) + ")";
  const std::string c = PostgresDialect::Quote(column.name);
  return "CASE WHEN " + c + " > coalesce(pg_sequence_last_value(" + sequence +
         "::regclass), 0) THEN setval(" + sequence + ", " + c + ") END";
}

struct Reference {
  const StoredTable* table;  // nullptr for a table that is not stored
};

Translation TranslateStatement(const Tokens& tokens, const Catalog& catalog) {
  const std::string_view sql = tokens.sql;
  Translation result;
  // Where the statement ends: trailing semicolons belong to it, more text after them does not.
  std::size_t count = tokens.size();
  while (count > 0 && tokens.IsSymbol(tokens[count - 1], ';')) --count;
  for (std::size_t i = 0; i < count; ++i) {
    if (tokens.IsSymbol(tokens[i], ';')) {
      throw SyntaxError("The text holds more than one statement; only one can run at a time.");
    }
  }
  if (count == 0) throw SyntaxError("The statement is empty.");
  const Token& first = tokens[0];
  result.changes_schema = tokens.IsWord(first, "CREATE") || tokens.IsWord(first, "DROP") ||
                          tokens.IsWord(first, "ALTER");
  result.reads_only = tokens.IsWord(first, "SELECT");
  for (const char* control :
       {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "END", "START", "ABORT"}) {
    if (tokens.IsWord(first, control)) result.controls_transaction = true;
  }

  auto lower_of = [](const std::string& text) {
    std::string lower;
    for (char c : text) lower += LowerAscii(c);
    return lower;
  };
  // Names a WITH clause gives its queries: "WITH c AS (", "WITH RECURSIVE c(x) AS (".
  std::map<std::string, std::string> queries;  // in lower case -> as written
  for (std::size_t i = 1; i + 2 < count; ++i) {
    const Token& before = tokens[i - 1];
    if (!(tokens.IsWord(before, "WITH") || tokens.IsWord(before, "RECURSIVE") ||
          tokens.IsSymbol(before, ','))) {
      continue;
    }
    if (!tokens.IsIdentifier(tokens[i])) continue;
    std::size_t j = i + 1;
    if (tokens.IsSymbol(tokens[j], '(')) {
      while (j < count &&
             !(tokens.IsSymbol(tokens[j], ')') && tokens[j].depth == tokens[i].depth)) {
        ++j;
      }
      ++j;
    }
    if (j + 1 < count && tokens.IsWord(tokens[j], "AS") && tokens.IsSymbol(tokens[j + 1], '(')) {
      queries[lower_of(tokens.Text(i))] = tokens.Text(i);
    }
  }

  // First pass: which tokens name tables, and the aliases they get.
  std::map<std::size_t, const StoredTable*> table_at;
  std::vector<bool> is_table(count, false);
  std::vector<bool> is_alias(count, false);
  std::map<std::string, std::string> aliases;  // alias in lower case -> as written
  std::map<std::string, const StoredTable*> alias_tables;
  std::vector<const StoredTable*> scope;
  const StoredTable* target = nullptr;
  std::size_t target_index = count;
  bool in_from = false;
  int from_depth = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Token& token = tokens[i];
    if (token.kind == Token::Kind::Word && IsKeyword(tokens.Text(token))) {
      if (Is(tokens.Text(token), "FROM") || Is(tokens.Text(token), "JOIN") ||
          Is(tokens.Text(token), "INTO") || Is(tokens.Text(token), "UPDATE") ||
          Is(tokens.Text(token), "TABLE")) {
        if (Is(tokens.Text(token), "FROM")) {
          in_from = true;
          from_depth = token.depth;
        }
        std::size_t j = i + 1;
        // DROP TABLE IF EXISTS, SELECT ... FROM ONLY
        while (j < count && (tokens.IsWord(tokens[j], "IF") || tokens.IsWord(tokens[j], "EXISTS") ||
                             tokens.IsWord(tokens[j], "ONLY"))) {
          ++j;
        }
        const bool into = Is(tokens.Text(token), "INTO");
        // After FROM or JOIN a word before "(" calls a function; after INTO it is the table
        // and its column list.
        const bool call = j + 1 < count && tokens[j].kind == Token::Kind::Word &&
                          tokens.IsSymbol(tokens[j + 1], '(') && !into;
        if (j < count && tokens.IsIdentifier(tokens[j]) && !call) {
          is_table[j] = true;
          if (into || Is(tokens.Text(token), "UPDATE")) target_index = j;
        }
      } else if (EndsFromList(tokens.Text(token))) {
        in_from = false;
      }
      continue;
    }
    if (tokens.IsSymbol(token, ')') && token.depth < from_depth) in_from = false;
    if (in_from && tokens.IsSymbol(token, ',') && token.depth == from_depth && i + 1 < count &&
        tokens.IsIdentifier(tokens[i + 1])) {
      is_table[i + 1] = true;
    }
    if (is_table[i] && queries.count(lower_of(tokens.Text(token))) > 0) {
      is_table[i] = false;  // a query of the WITH clause, named as written below
    }
    if (is_table[i]) {
      const StoredTable* stored = FindTable(catalog, tokens.Text(token));
      table_at[i] = stored;
      if (stored == nullptr) result.unknown_table = true;
      if (i == target_index) {
        target = stored;
      } else if (stored != nullptr) {
        scope.push_back(stored);
      }
      // An alias follows a table of a FROM list: "OldTable o", "OldTable AS o".
      std::size_t j = i + 1;
      if (j < count && tokens.IsWord(tokens[j], "AS")) ++j;
      if (in_from && j < count && tokens.IsIdentifier(tokens[j]) &&
          !(j + 1 < count && tokens.IsSymbol(tokens[j + 1], '.'))) {
        is_alias[j] = true;
        std::string lower;
        for (char c : tokens.Text(j)) lower += LowerAscii(c);
        aliases[lower] = tokens.Text(j);
        alias_tables[lower] = stored;
      }
    }
  }
  if (target != nullptr) {
    result.target_table = target->name;
    // An UPDATE's columns are its target's; an INSERT reads from the other tables it names.
    if (tokens.IsWord(first, "UPDATE") || scope.empty()) scope.insert(scope.begin(), target);
  }

  auto find_in_scope = [&](std::string_view written, const std::vector<const StoredTable*>& in,
                           const StoredTable** owner) -> const std::string* {
    for (const StoredTable* table : in) {
      for (const StoredColumn& column : table->columns) {
        if (column.name == written) {
          *owner = table;
          return &column.name;
        }
      }
    }
    for (const StoredTable* table : in) {
      if (const std::string* name = FindColumn(*table, written)) {
        *owner = table;
        return name;
      }
    }
    return nullptr;
  };

  // Second pass: the text with names replaced.
  std::string& out = result.sql;
  std::size_t copied = 0;
  auto replace = [&](const Token& token, const std::string& with) {
    out.append(sql.substr(copied, token.begin - copied));
    out += with;
    copied = token.end;
  };
  // INSERT INTO t (columns) VALUES (...): which value feeds which column.
  bool in_target_list = false;
  int values_depth = -1;
  int value_index = 0;
  std::string last_column;  // the column named just before a comparison or assignment
  bool in_set = false;      // in an UPDATE's SET list
  auto symbol_at = [&](std::size_t j, std::string_view symbols) {
    return j < count && tokens[j].kind == Token::Kind::Symbol &&
           symbols.find(tokens.sql[tokens[j].begin]) != std::string_view::npos;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const Token& token = tokens[i];
    if (token.depth == 0 && tokens.IsWord(first, "UPDATE")) {
      if (tokens.IsWord(token, "SET")) in_set = true;
      if (tokens.IsWord(token, "WHERE") || tokens.IsWord(token, "FROM") ||
          tokens.IsWord(token, "RETURNING")) {
        in_set = false;
      }
    }
    if (i == target_index + 1 && tokens.IsSymbol(token, '(')) {
      in_target_list = true;
      continue;
    }
    if (in_target_list && tokens.IsSymbol(token, ')') &&
        token.depth == tokens[target_index].depth) {
      in_target_list = false;
      continue;
    }
    if (tokens.IsWord(token, "VALUES") && i + 1 < count && tokens.IsSymbol(tokens[i + 1], '(')) {
      values_depth = tokens[i + 1].depth + 1;
      continue;
    }
    if (values_depth >= 0) {
      if (tokens.IsSymbol(token, '(') && token.depth == values_depth - 1) value_index = 0;
      if (tokens.IsSymbol(token, ',') && token.depth == values_depth) ++value_index;
    }
    if (token.kind == Token::Kind::Placeholder) {
      ++result.parameters;
      std::string column;
      std::string target;
      if (values_depth >= 0 && token.depth == values_depth &&
          value_index < static_cast<int>(result.target_columns.size())) {
        column = result.target_columns[value_index];
        if (i >= 1 && symbol_at(i - 1, "(,") && symbol_at(i + 1, ",)")) target = column;
      } else if (i >= 1 && symbol_at(i - 1, "=<>")) {
        column = last_column;
        const bool alone =
            i + 1 >= count || symbol_at(i + 1, ",") || tokens.IsWord(tokens[i + 1], "WHERE") ||
            tokens.IsWord(tokens[i + 1], "FROM") || tokens.IsWord(tokens[i + 1], "RETURNING");
        if (in_set && token.depth == 0 && symbol_at(i - 1, "=") && alone) target = column;
      }
      result.parameter_columns.push_back(column);
      result.parameter_targets.push_back(target);
      replace(token, "$" + std::to_string(result.parameters));
      continue;
    }
    if (token.kind == Token::Kind::Word || token.kind == Token::Kind::Name) {
      if (token.kind == Token::Kind::Word && !tokens.IsNameWord(token)) continue;
      if (is_table[i]) {
        const StoredTable* stored = table_at[i];
        replace(token,
                PostgresDialect::Quote(stored != nullptr ? stored->name : tokens.Text(token)));
        continue;
      }
      if (is_alias[i]) {
        replace(token, PostgresDialect::Quote(tokens.Text(token)));
        continue;
      }
      if (auto query = queries.find(lower_of(tokens.Text(token))); query != queries.end()) {
        replace(token, PostgresDialect::Quote(query->second));
        continue;
      }
      const bool qualifier = i + 1 < count && tokens.IsSymbol(tokens[i + 1], '.');
      if (qualifier) {
        const std::string lower = lower_of(tokens.Text(token));
        if (auto alias = aliases.find(lower); alias != aliases.end()) {
          replace(token, PostgresDialect::Quote(alias->second));
        } else if (const StoredTable* stored = FindTable(catalog, tokens.Text(token))) {
          replace(token, PostgresDialect::Quote(stored->name));
        }
        continue;
      }
      if (i + 1 < count && tokens.IsSymbol(tokens[i + 1], '(') && token.kind == Token::Kind::Word) {
        continue;  // a function
      }
      // The column of a qualified name belongs to its table.
      std::vector<const StoredTable*> in = scope;
      if (in_target_list && target != nullptr) in = {target};
      if (i >= 2 && tokens.IsSymbol(tokens[i - 1], '.')) {
        const Token& owner = tokens[i - 2];
        const std::string lower = lower_of(tokens.Text(owner));
        const StoredTable* table = nullptr;
        if (auto alias = alias_tables.find(lower); alias != alias_tables.end()) {
          table = alias->second;
        } else {
          table = FindTable(catalog, tokens.Text(owner));
        }
        in.clear();
        if (table != nullptr) in.push_back(table);
      }
      const StoredTable* owner = nullptr;
      if (const std::string* stored = find_in_scope(tokens.Text(token), in, &owner)) {
        replace(token, PostgresDialect::Quote(*stored));
        last_column = *stored;
        if (in_target_list) result.target_columns.push_back(*stored);
        continue;
      }
      if (in_target_list) result.target_columns.push_back(tokens.Text(token));
      last_column.clear();
      if (i >= 1 && tokens.IsWord(tokens[i - 1], "AS")) {
        replace(token,
                PostgresDialect::Quote(tokens.Text(token)));  // an alias keeps its letter case
      } else if (token.kind == Token::Kind::Name) {
        replace(token, PostgresDialect::Quote(tokens.Text(token)));
      }
      continue;
    }
    if (token.kind == Token::Kind::Symbol && tokens.sql[token.begin] != '=' &&
        tokens.sql[token.begin] != '<' && tokens.sql[token.begin] != '>') {
      last_column.clear();
    }
  }
  out.append(sql.substr(copied, tokens[count - 1].end - copied));

  // An INSERT into a table whose key the server numbers hands the new number back.
  if (tokens.IsWord(first, "INSERT") && target != nullptr) {
    for (const StoredColumn& column : target->columns) {
      if (!column.generated) continue;
      out += " RETURNING " + PostgresDialect::Quote(column.name);
      const std::vector<std::string>& listed = result.target_columns;
      if (listed.empty() || std::find(listed.begin(), listed.end(), column.name) != listed.end()) {
        out += ", " + KeepNumberingAbove(*target, column);
      }
      result.returns_generated = true;
      break;
    }
  }
  return result;
}

// The dialect's type that a PostgreSQL type (as in StoredColumn) stands for.
struct JetTypeOf {
  std::string name;  // as the dialect writes it, with its size
  JetColumnType type;
};

std::optional<JetTypeOf> JetTypeFor(std::string_view type) {
  if (type == "integer") return JetTypeOf{"integer", {Holds::Int32}};
  if (type == "smallint") return JetTypeOf{"smallint", {Holds::Int16}};
  if (type == "byte") return JetTypeOf{"byte", {Holds::Byte}};
  if (type == "double precision") return JetTypeOf{"float", {Holds::Double}};
  if (type == "real") return JetTypeOf{"real", {Holds::Single}};
  if (type == "text") return JetTypeOf{"memo", {Holds::Memo}};
  if (type == "timestamp without time zone") return JetTypeOf{"datetime", {Holds::DateTime}};
  if (type == "boolean") return JetTypeOf{"bit", {Holds::Bit}};
  if (type == "uuid") return JetTypeOf{"guid", {Holds::Guid}};
  if (type == "bytea") return JetTypeOf{"longbinary", {Holds::LongBinary}};
  constexpr std::string_view kVarying = "character varying(";
  if (type.substr(0, kVarying.size()) == kVarying && type.back() == ')') {
    const std::string_view digits = type.substr(kVarying.size(), type.size() - kVarying.size() - 1);
    int size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return JetTypeOf{"text(" + std::string(digits) + ")", {Holds::Text, size}};
  }
  return std::nullopt;
}

}  // namespace

std::string PostgresDialect::Quote(std::string_view name) { return QuoteSqlName(name); }

Translation PostgresDialect::Translate(std::string_view sql, const Catalog& catalog) {
  const Tokens tokens = Tokenize(sql);
  if (tokens.size() >= 2 && tokens.IsWord(tokens[0], "CREATE") &&
      tokens.IsWord(tokens[1], "TABLE")) {
    return TranslateCreateTable(tokens, catalog);
  }
  return TranslateStatement(tokens, catalog);
}

std::optional<std::string> PostgresDialect::ExplainMisfit(std::string_view table,
                                                          std::string_view column,
                                                          std::string_view type,
                                                          std::string_view value) {
  const std::optional<JetTypeOf> jet = JetTypeFor(type);
  if (!jet) return std::nullopt;
  return MisfitMessage(table, column, jet->name, jet->type, value);
}

std::optional<PostgresDialect::NamedCheck> PostgresDialect::ParseCheckName(
    std::string_view constraint) {
  return ParseJetCheckName(constraint);
}

std::optional<std::string> PostgresDialect::ExplainCheck(const NamedCheck& check,
                                                         std::string_view value) {
  return ExplainJetCheck(check, value);
}

}  // namespace engine::postgresql
