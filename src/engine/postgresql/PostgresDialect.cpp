#include "engine/postgresql/PostgresDialect.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

#include "engine/AsciiCase.h"
#include "engine/Exception.h"
#include "engine/JetKeyList.h"
#include "engine/JetSyntax.h"
#include "engine/JetTypes.h"
#include "engine/StatementText.h"

namespace engine::postgresql {
namespace {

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
  return std::any_of(std::begin(kKeywords), std::end(kKeywords), [&](std::string_view keyword) {
    return EqualIgnoringAsciiCase(word, keyword);
  });
}

// Clauses that end a FROM list.
bool EndsFromList(std::string_view word) {
  for (std::string_view clause :
       {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT", "INTERSECT", "LIMIT", "OFFSET",
        "ON", "SET", "VALUES", "SELECT", "USING", "RETURNING", "FETCH", "FOR", "WINDOW"}) {
    if (EqualIgnoringAsciiCase(word, clause)) return true;
  }
  return false;
}

// A word that may be a name: not a keyword, not a number.
bool IsNameWord(const JetTokens& tokens, const JetToken& token) {
  return token.kind == JetToken::Kind::Word && !tokens.IsNumber(token) &&
         !IsKeyword(tokens.Raw(token));
}

bool IsIdentifier(const JetTokens& tokens, const JetToken& token) {
  return token.kind == JetToken::Kind::Name || IsNameWord(tokens, token);
}

std::string Lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

// The stored name that `written` means among `candidates`: the exact one, else the first that
// matches ignoring case.
template <typename Range, typename NameOf>
const std::string* Match(const Range& candidates, std::string_view written, NameOf name_of) {
  for (const auto& candidate : candidates) {
    if (name_of(candidate) == written) return &name_of(candidate);
  }
  for (const auto& candidate : candidates) {
    if (EqualIgnoringAsciiCase(name_of(candidate), written)) return &name_of(candidate);
  }
  return nullptr;
}

// The table stored under exactly the name written, else the one table whose name matches it
// ignoring case. Two or more that match only ignoring case cannot be told apart: refused, naming
// them, rather than one picked by chance.
const StoredTable* FindTable(const Catalog& catalog, std::string_view written) {
  for (const StoredTable& table : catalog) {
    if (table.name == written) return &table;
  }
  const StoredTable* found = nullptr;
  for (const StoredTable& table : catalog) {
    if (!EqualIgnoringAsciiCase(table.name, written)) continue;
    if (found != nullptr) {
      throw EngineError(EngineError::Kind::General,
                        "The name " + std::string(written) + " matches the tables \"" +
                            found->name + "\" and \"" + table.name +
                            "\", which differ only in letter case; name one of them exactly, in "
                            "double quotes.");
    }
    found = &table;
  }
  return found;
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
    case Holds::Double:
      // The server's floats hold Infinity and NaN (which sorts above every number); Jet's do not.
      return c + " BETWEEN -1.7976931348623157e308 AND 1.7976931348623157e308";
    case Holds::Single:
      return c + " BETWEEN -3.4028234663852886e38 AND 3.4028234663852886e38";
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

// The tables of `schema`, where new tables go; all of them when it is not known.
Catalog InSchema(const Catalog& catalog, const std::string& schema) {
  if (schema.empty()) return catalog;
  Catalog tables;
  for (const StoredTable& table : catalog) {
    if (table.schema == schema) tables.push_back(table);
  }
  return tables;
}

// The grammar is the dialect's own (the file engine reads it alike); only the words differ.
Translation TranslateCreateTable(const JetTokens& tokens, const Catalog& catalog,
                                 const TableScope& scope) {
  const JetTableDefinition definition = ParseJetCreateTable(tokens);
  std::string table_name = definition.table;
  if (!scope.dropped.empty() && EqualIgnoringAsciiCase(scope.dropped, definition.table)) {
    table_name = scope.dropped;  // the table it replaces keeps its spelling
  } else if (const StoredTable* existing =
                 FindTable(InSchema(catalog, scope.schema), definition.table)) {
    // A table that exists under another letter case is the same table: the server says so.
    table_name = existing->name;
  }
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

// ---- other statements ------------------------------------------------------------------------

EngineError SyntaxError(const std::string& message) {
  return EngineError(EngineError::Kind::Syntax, message);
}

// What a statement does, from its first word.
void Classify(const JetTokens& tokens, Translation& result) {
  const JetToken& first = tokens[0];
  result.changes_schema = tokens.IsWord(first, "CREATE") || tokens.IsWord(first, "DROP") ||
                          tokens.IsWord(first, "ALTER");
  result.reads_only = tokens.IsWord(first, "SELECT");
  for (const char* control :
       {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "END", "START", "ABORT"}) {
    if (tokens.IsWord(first, control)) result.controls_transaction = true;
  }
}

// The names a WITH clause gives its queries ("WITH c AS (", "WITH RECURSIVE c(x) AS ("): in
// lower case, each as written.
using QueryNames = std::map<std::string, std::string>;

QueryNames WithQueries(const JetTokens& tokens, std::size_t count) {
  QueryNames queries;
  for (std::size_t i = 1; i + 2 < count; ++i) {
    const JetToken& before = tokens[i - 1];
    if (!(tokens.IsWord(before, "WITH") || tokens.IsWord(before, "RECURSIVE") ||
          tokens.IsSymbol(before, ','))) {
      continue;
    }
    if (!IsIdentifier(tokens, tokens[i])) continue;
    std::size_t j = i + 1;
    if (tokens.IsSymbol(tokens[j], '(')) {
      while (j < count &&
             !(tokens.IsSymbol(tokens[j], ')') && tokens[j].depth == tokens[i].depth)) {
        ++j;
      }
      ++j;
    }
    if (j + 1 < count && tokens.IsWord(tokens[j], "AS") && tokens.IsSymbol(tokens[j + 1], '(')) {
      queries[Lowered(tokens.Text(i))] = tokens.Text(i);
    }
  }
  return queries;
}

// The tables a statement names, and the aliases it gives them: found before any name is
// written, since a column is looked up in them.
struct TableReferences {
  std::vector<bool> is_table;                          // by token
  std::map<std::size_t, const StoredTable*> table_at;  // the stored table a token names, or nullptr
  std::vector<bool> is_alias;                          // by token
  std::map<std::string, std::string> aliases;          // in lower case -> as written
  std::map<std::string, const StoredTable*> alias_tables;
  std::vector<const StoredTable*> scope;  // where an unqualified column is looked up
  const StoredTable* target = nullptr;    // the stored table an INSERT or UPDATE writes
  std::size_t target_index;               // its token; the token count when there is none
  bool unknown_table = false;             // a table name matched no stored table
};

TableReferences FindTables(const JetTokens& tokens, std::size_t count, const Catalog& catalog,
                           const QueryNames& queries) {
  TableReferences found{std::vector<bool>(count, false),
                        {},
                        std::vector<bool>(count, false),
                        {},
                        {},
                        {},
                        nullptr,
                        count};
  bool in_from = false;
  int from_depth = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const JetToken& token = tokens[i];
    if (token.kind == JetToken::Kind::Word && IsKeyword(tokens.Raw(token))) {
      const bool into = tokens.IsWord(token, "INTO");
      const bool update = tokens.IsWord(token, "UPDATE");
      if (tokens.IsWord(token, "FROM") || tokens.IsWord(token, "JOIN") || into || update ||
          tokens.IsWord(token, "TABLE")) {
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
        if (j < count && IsIdentifier(tokens, tokens[j]) && !call) {
          found.is_table[j] = true;
          if (into || update) found.target_index = j;
        }
      } else if (EndsFromList(tokens.Raw(token))) {
        in_from = false;
      }
      continue;
    }
    if (tokens.IsSymbol(token, ')') && token.depth < from_depth) in_from = false;
    if (in_from && tokens.IsSymbol(token, ',') && token.depth == from_depth && i + 1 < count &&
        IsIdentifier(tokens, tokens[i + 1])) {
      found.is_table[i + 1] = true;
    }
    if (found.is_table[i] && queries.count(Lowered(tokens.Text(token))) > 0) {
      found.is_table[i] = false;  // a query of the WITH clause, named as written below
    }
    if (!found.is_table[i]) continue;
    const StoredTable* stored = FindTable(catalog, tokens.Text(token));
    found.table_at[i] = stored;
    if (stored == nullptr) found.unknown_table = true;
    if (i == found.target_index) {
      found.target = stored;
    } else if (stored != nullptr) {
      found.scope.push_back(stored);
    }
    // An alias follows a table of a FROM list: "OldTable o", "OldTable AS o".
    std::size_t j = i + 1;
    if (j < count && tokens.IsWord(tokens[j], "AS")) ++j;
    if (in_from && j < count && IsIdentifier(tokens, tokens[j]) &&
        !(j + 1 < count && tokens.IsSymbol(tokens[j + 1], '.'))) {
      found.is_alias[j] = true;
      const std::string lower = Lowered(tokens.Text(j));
      found.aliases[lower] = tokens.Text(j);
      found.alias_tables[lower] = stored;
    }
  }
  // An UPDATE's columns are its target's; an INSERT reads from the other tables it names.
  if (found.target != nullptr && (tokens.IsWord(tokens[0], "UPDATE") || found.scope.empty())) {
    found.scope.insert(found.scope.begin(), found.target);
  }
  return found;
}

// Whether the server's `=` for `type` (as format_type spells it) tells exactly the values the
// program reads apart: the numbers, texts, times, truth values, bytes and uuids, with their sizes.
bool HasSoundEquality(std::string_view type) {
  const std::string_view base = type.substr(0, type.find('('));
  for (std::string_view sound : {"smallint",
                                 "integer",
                                 "bigint",
                                 "oid",
                                 "boolean",
                                 "real",
                                 "double precision",
                                 "numeric",
                                 "money",
                                 "bytea",
                                 "text",
                                 "character varying",
                                 "character",
                                 "\"char\"",
                                 "name",
                                 "date",
                                 "time without time zone",
                                 "time with time zone",
                                 "timestamp without time zone",
                                 "timestamp with time zone",
                                 "uuid",
                                 "bit",
                                 "bit varying",
                                 "jsonb",
                                 "inet",
                                 "cidr",
                                 "macaddr",
                                 "macaddr8"}) {
    if (base == sound) return true;
  }
  // format_type puts the precision inside the words: "timestamp(3) without time zone".
  return base == "timestamp" || base == "time";
}

// Writes a statement in the server's terms: every name as stored and quoted, every placeholder
// as $N.
class StatementWriter {
 public:
  StatementWriter(const JetTokens& tokens, std::size_t count, const Catalog& catalog,
                  const QueryNames& queries, const TableReferences& tables,
                  const std::vector<JetParameter>& parameters)
      : tokens_(tokens),
        count_(count),
        catalog_(catalog),
        queries_(queries),
        tables_(tables),
        parameters_(parameters) {
    for (const JetParameter& parameter : parameters) {
      if (parameter.column) column_at_.emplace(*parameter.column, "");
      if (ComparedInText(parameter)) {
        text_compared_.insert(*parameter.column);
        text_compared_.insert(parameter.token);
      }
    }
  }

  // The statement's text, and the columns an INSERT lists (stored names, else as written).
  void Write(std::string& out, std::vector<std::string>& target_columns) {
    out_ = &out;
    target_columns_ = &target_columns;
    std::size_t parameter = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const JetToken& token = tokens_[i];
      if (i == tables_.target_index + 1 && tokens_.IsSymbol(token, '(')) {
        in_target_list_ = true;
      } else if (in_target_list_ && tokens_.IsSymbol(token, ')') &&
                 token.depth == tokens_[tables_.target_index].depth) {
        in_target_list_ = false;
      } else if (token.kind == JetToken::Kind::Placeholder) {
        Replace(token, std::string("$")
                           .append(std::to_string(parameters_[parameter++].number))
                           .append(text_compared_.count(i) > 0 ? "::text" : ""));
      } else if (token.kind == JetToken::Kind::Name || IsNameWord(tokens_, token)) {
        WriteName(i);
      }
    }
    out.append(tokens_.sql().substr(copied_, tokens_[count_ - 1].end - copied_));
  }

  // For each token a parameter goes to, the stored column it names; for a column an INSERT lists
  // that is not stored, the name as written; "" for any other token.
  const std::map<std::size_t, std::string>& ColumnNames() const { return column_at_; }

 private:
  void Replace(const JetToken& token, const std::string& with) {
    out_->append(tokens_.sql().substr(copied_, token.begin - copied_));
    *out_ += with;
    copied_ = token.end;
  }

  void WriteName(std::size_t i) {
    const JetToken& token = tokens_[i];
    const std::string text = tokens_.Text(token);
    if (tables_.is_table[i]) {
      const StoredTable* stored = tables_.table_at.at(i);
      return Replace(token, PostgresDialect::Quote(stored != nullptr ? stored->name : text));
    }
    if (tables_.is_alias[i]) return Replace(token, PostgresDialect::Quote(text));
    if (auto query = queries_.find(Lowered(text)); query != queries_.end()) {
      return Replace(token, PostgresDialect::Quote(query->second));
    }
    if (i + 1 < count_ && tokens_.IsSymbol(tokens_[i + 1], '.')) {  // a table or alias before .
      if (auto alias = tables_.aliases.find(Lowered(text)); alias != tables_.aliases.end()) {
        Replace(token, PostgresDialect::Quote(alias->second));
      } else if (const StoredTable* stored = FindTable(catalog_, text)) {
        Replace(token, PostgresDialect::Quote(stored->name));
      }
      return;
    }
    if (i + 1 < count_ && tokens_.IsSymbol(tokens_[i + 1], '(') &&
        token.kind == JetToken::Kind::Word) {
      return;  // a function
    }
    if (const std::string* stored = FindColumn(i, text)) {
      Replace(token,
              PostgresDialect::Quote(*stored) + (text_compared_.count(i) > 0 ? "::text" : ""));
      if (auto named = column_at_.find(i); named != column_at_.end()) named->second = *stored;
      if (in_target_list_) target_columns_->push_back(*stored);
      return;
    }
    if (in_target_list_) {
      target_columns_->push_back(text);
      if (auto named = column_at_.find(i); named != column_at_.end()) named->second = text;
    }
    // A name that is no stored column keeps its letter case: an alias after AS, a quoted name.
    if ((i >= 1 && tokens_.IsWord(tokens_[i - 1], "AS")) || token.kind == JetToken::Kind::Name) {
      Replace(token, PostgresDialect::Quote(text));
    }
  }

  // A placeholder compared with `=` to a column whose type has no sound `=` of its own (json,
  // xml and point have none; box and circle compare areas, interval lengths) is compared with it
  // in text form, which every type has: the value a row was read with is that text, so an
  // unchanged row matches it exactly.
  bool ComparedInText(const JetParameter& parameter) const {
    if (!parameter.column || parameter.stored_alone) return false;
    const std::size_t column = *parameter.column;
    const bool adjacent = (column + 2 == parameter.token || parameter.token + 2 == column) &&
                          tokens_.IsSymbol(tokens_[std::min(column, parameter.token) + 1], '=');
    if (!adjacent) return false;
    const std::string* stored = FindColumn(column, tokens_.Text(column));
    if (stored == nullptr) return false;
    for (const StoredTable* table : ColumnScope(column)) {
      for (const StoredColumn& candidate : table->columns) {
        if (&candidate.name == stored) return !HasSoundEquality(candidate.type);
      }
    }
    return false;
  }

  // The stored column the name at token `i` means: in the table it is qualified with, in the
  // target of an INSERT's column list, else in the tables the statement names, exact spelling
  // first.
  const std::string* FindColumn(std::size_t i, std::string_view written) const {
    const std::vector<const StoredTable*> in = ColumnScope(i);
    for (const StoredTable* table : in) {
      for (const StoredColumn& column : table->columns) {
        if (column.name == written) return &column.name;
      }
    }
    for (const StoredTable* table : in) {
      if (const std::string* name = engine::postgresql::FindColumn(*table, written)) return name;
    }
    return nullptr;
  }

  // The tables a column name at token `i` is looked up in.
  std::vector<const StoredTable*> ColumnScope(std::size_t i) const {
    std::vector<const StoredTable*> in = tables_.scope;
    if (in_target_list_ && tables_.target != nullptr) in = {tables_.target};
    if (i >= 2 && tokens_.IsSymbol(tokens_[i - 1], '.')) {
      const std::string owner = Lowered(tokens_.Text(i - 2));
      const StoredTable* table = nullptr;
      if (auto alias = tables_.alias_tables.find(owner); alias != tables_.alias_tables.end()) {
        table = alias->second;
      } else {
        table = FindTable(catalog_, tokens_.Text(i - 2));
      }
      in.clear();
      if (table != nullptr) in.push_back(table);
    }
    return in;
  }

  const JetTokens& tokens_;
  const std::size_t count_;
  const Catalog& catalog_;
  const QueryNames& queries_;
  const TableReferences& tables_;
  const std::vector<JetParameter>& parameters_;
  std::map<std::size_t, std::string> column_at_;  // for the tokens parameters go to
  std::string* out_ = nullptr;
  std::vector<std::string>* target_columns_ = nullptr;
  std::set<std::size_t> text_compared_;  // columns and placeholders compared in text form
  std::size_t copied_ = 0;               // the statement's text up to here is in out_
  bool in_target_list_ = false;          // in the column list of an INSERT's target
};

// For each parameter by number, the stored column it is stored into or compared with, and the
// one it is stored into as a value of its own.
void NameParameterColumns(const std::vector<JetParameter>& parameters,
                          const std::map<std::size_t, std::string>& column_at,
                          Translation& result) {
  for (const JetParameter& parameter : parameters) {
    result.parameters = std::max(result.parameters, parameter.number);
  }
  result.parameter_columns.assign(result.parameters, "");
  result.parameter_targets.assign(result.parameters, "");
  std::vector<bool> named(result.parameters, false);
  for (const JetParameter& parameter : parameters) {
    const std::size_t index = static_cast<std::size_t>(parameter.number - 1);
    if (named[index]) continue;  // the first use of a parameter counts
    named[index] = true;
    if (!parameter.column) continue;
    const std::string& column = column_at.at(*parameter.column);
    result.parameter_columns[index] = column;
    if (parameter.stored_alone) result.parameter_targets[index] = column;
  }
}

// An INSERT into a table whose key the server numbers hands the new number back.
void ReturnGeneratedKey(const StoredTable& target, Translation& result) {
  for (const StoredColumn& column : target.columns) {
    if (!column.generated) continue;
    result.sql += " RETURNING " + PostgresDialect::Quote(column.name);
    const std::vector<std::string>& listed = result.target_columns;
    if (listed.empty() || std::find(listed.begin(), listed.end(), column.name) != listed.end()) {
      result.sql += ", " + KeepNumberingAbove(target, column);
    }
    result.returns_generated = true;
    return;
  }
}

Translation TranslateStatement(const JetTokens& tokens, const Catalog& catalog) {
  Translation result;
  const std::size_t count = tokens.StatementLength();
  if (count == 0) throw SyntaxError("The statement is empty.");
  Classify(tokens, result);
  const QueryNames queries = WithQueries(tokens, count);
  const TableReferences tables = FindTables(tokens, count, catalog, queries);
  result.unknown_table = tables.unknown_table;
  if (tables.target != nullptr) result.target_table = tables.target->name;
  const std::vector<JetParameter> parameters = FindJetParameters(tokens);
  StatementWriter writer(tokens, count, catalog, queries, tables, parameters);
  writer.Write(result.sql, result.target_columns);
  NameParameterColumns(parameters, writer.ColumnNames(), result);
  if (tokens.IsWord(tokens[0], "INSERT") && tables.target != nullptr) {
    ReturnGeneratedKey(*tables.target, result);
  }
  return result;
}

// DROP TABLE [IF EXISTS] name, of a table in the scope's schema, named with it so that the
// server cannot find one of another schema instead. Nothing for a DROP of another form (several
// tables, CASCADE), which is translated as any statement.
std::optional<Translation> TranslateDropTable(const JetTokens& tokens, const Catalog& catalog,
                                              const TableScope& scope) {
  std::size_t at = 2;
  while (at < tokens.size() &&
         (tokens.IsWord(tokens[at], "IF") || tokens.IsWord(tokens[at], "EXISTS"))) {
    ++at;
  }
  if (tokens.StatementLength() != at + 1 || !IsIdentifier(tokens, tokens[at])) return std::nullopt;
  const std::string written = tokens.Text(at);
  const StoredTable* stored = FindTable(InSchema(catalog, scope.schema), written);
  Translation result;
  Classify(tokens, result);
  result.unknown_table = stored == nullptr;
  result.dropped_table = stored != nullptr ? stored->name : written;
  std::string name = PostgresDialect::Quote(result.dropped_table);
  if (!scope.schema.empty()) name = PostgresDialect::Quote(scope.schema) + "." + name;
  result.sql = std::string(tokens.sql().substr(0, tokens[at].begin)) + name;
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

// The key list of `sql` as one bound array, when the column's type holds every key.
std::optional<Translation> TranslateKeyList(std::string_view sql, const Catalog& catalog) {
  std::optional<JetKeyList> list = FindJetKeyList(sql, '{', '}');
  if (!list) return std::nullopt;
  try {
    const StoredTable* table = FindTable(catalog, list->table);
    if (table == nullptr) return std::nullopt;
    const std::string* name = FindColumn(*table, list->column);
    if (name == nullptr) return std::nullopt;
    const StoredColumn* column = nullptr;
    for (const StoredColumn& stored : table->columns) {
      if (&stored.name == name) column = &stored;
    }
    std::int64_t low = std::numeric_limits<std::int64_t>::min();
    std::int64_t high = std::numeric_limits<std::int64_t>::max();
    if (column->type == "smallint") {
      low = std::numeric_limits<std::int16_t>::min();
      high = std::numeric_limits<std::int16_t>::max();
    } else if (column->type == "integer") {
      low = std::numeric_limits<std::int32_t>::min();
      high = std::numeric_limits<std::int32_t>::max();
    } else if (column->type != "bigint") {
      return std::nullopt;
    }
    if (list->smallest < low || list->largest > high) return std::nullopt;
    std::string text(sql.substr(0, list->in));
    text += "= ANY (?)";
    text += sql.substr(list->end);
    Translation translation = TranslateStatement(JetTokens(text), catalog);
    translation.keys = std::move(list->keys);
    return translation;
  } catch (const EngineError&) {
    return std::nullopt;  // the ordinary translation says what is wrong
  }
}

}  // namespace

std::string PostgresDialect::Quote(std::string_view name) { return QuoteSqlName(name); }

Translation PostgresDialect::Translate(std::string_view sql, const Catalog& catalog,
                                       const TableScope& scope) {
  if (std::optional<Translation> keyed = TranslateKeyList(sql, catalog)) return std::move(*keyed);
  const JetTokens tokens(sql);
  if (tokens.size() >= 2 && tokens.IsWord(tokens[0], "CREATE") &&
      tokens.IsWord(tokens[1], "TABLE")) {
    return TranslateCreateTable(tokens, catalog, scope);
  }
  if (tokens.size() >= 2 && tokens.IsWord(tokens[0], "DROP") && tokens.IsWord(tokens[1], "TABLE")) {
    if (std::optional<Translation> drop = TranslateDropTable(tokens, catalog, scope)) return *drop;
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

int PostgresDialect::StoredParameter(const Translation& translation, std::string_view column) {
  return OneParameterStoredInto(translation.parameter_targets, column,
                                [](std::string_view a, std::string_view b) { return a == b; });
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
