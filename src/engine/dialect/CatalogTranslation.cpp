#include "engine/dialect/CatalogTranslation.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "engine/AsciiCase.h"
#include "engine/Exception.h"
#include "engine/dialect/JetKeyList.h"
#include "engine/dialect/JetSyntax.h"
#include "engine/dialect/JetTableReferences.h"
#include "engine/dialect/JetTypes.h"
#include "engine/dialect/NameMatching.h"
#include "engine/dialect/StatementText.h"

namespace engine {
namespace {

// The table of the catalog that `written` means (see FindTableNamed).
const StoredTable* FindTable(const Catalog& catalog, std::string_view written) {
  return FindTableNamed(catalog, written,
                        [](const StoredTable& t) -> const std::string& { return t.name; });
}

const std::string* FindColumn(const StoredTable& table, std::string_view written) {
  return MatchName(table.columns, written,
                   [](const StoredColumn& c) -> const std::string& { return c.name; });
}

// ---- CREATE TABLE ----------------------------------------------------------------------------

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
                                 const TableScope& scope, const SqlHooks& hooks) {
  const JetTableDefinition definition = ParseJetCreateTable(tokens);
  std::string table_name = definition.table;
  const Catalog in_schema = InSchema(catalog, scope.schema);  // outlives what is found in it
  if (!scope.dropped.empty() && EqualIgnoringAsciiCase(scope.dropped, definition.table)) {
    table_name = scope.dropped;  // the table it replaces keeps its spelling
  } else if (const StoredTable* existing = FindTable(in_schema, definition.table)) {
    // A table that exists under another letter case is the same table: the server says so.
    table_name = existing->name;
  }
  Translation result;
  result.changes_schema = true;
  std::string& out = result.sql;
  out = "CREATE TABLE " + hooks.quote(table_name) + " (";
  const char* separator = "";
  std::string checks;
  for (const JetColumnDefinition& column : definition.columns) {
    const std::string c = hooks.quote(column.name);
    out += separator;
    separator = ", ";
    out += c + " " + hooks.column_type(column.type, column.written_type);
    if (column.not_null) out += " NOT NULL";
    if (column.primary_key || column.type.holds == JetHolds::Counter) out += " PRIMARY KEY";
    if (column.unique) out += " UNIQUE";
    if (const std::string check = hooks.column_check(c, column.type); !check.empty()) {
      // Named after the table, column and type, so that the failure can be explained.
      const std::string named =
          " CONSTRAINT " + hooks.quote(JetCheckName(table_name, column.name, column.written_type)) +
          " CHECK (" + check + ")";
      if (hooks.checks_after_columns) {
        checks += "," + named;
      } else {
        out += named;
      }
    }
  }
  out += checks + ")";
  out += hooks.table_options;
  return result;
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
                           const JetQueryNames& queries) {
  const JetTableReferences references = FindJetTableReferences(tokens, count, queries);
  TableReferences found{std::vector<bool>(count, false),
                        {},
                        std::vector<bool>(count, false),
                        {},
                        {},
                        {},
                        nullptr,
                        references.target};
  for (const JetTableReference& reference : references.tables) {
    const std::size_t i = reference.token;
    found.is_table[i] = true;
    const StoredTable* stored = FindTable(catalog, tokens.Text(tokens[i]));
    found.table_at[i] = stored;
    if (stored == nullptr) found.unknown_table = true;
    if (i == found.target_index) {
      found.target = stored;
    } else if (stored != nullptr) {
      found.scope.push_back(stored);
    }
    if (reference.alias) {
      const std::size_t j = *reference.alias;
      found.is_alias[j] = true;
      const std::string lower = LoweredName(tokens.Text(j));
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

// Writes a statement in the server's terms: every name as stored and quoted, every placeholder
// as $N.
class StatementWriter {
 public:
  StatementWriter(const JetTokens& tokens, std::size_t count, const Catalog& catalog,
                  const JetQueryNames& queries, const TableReferences& tables,
                  const std::vector<JetParameter>& parameters, const SqlHooks& hooks)
      : tokens_(tokens),
        count_(count),
        catalog_(catalog),
        queries_(queries),
        tables_(tables),
        parameters_(parameters),
        hooks_(hooks) {
    for (const JetParameter& parameter : parameters) {
      if (parameter.column) column_at_.emplace(*parameter.column, "");
      if (ComparedInText(parameter)) {
        text_compared_.insert(*parameter.column);
        text_compared_.insert(parameter.token);
      }
    }
  }

  // The statement's text, and the columns an INSERT lists (stored names, else as written).
  void Write(std::string& out, std::vector<std::string>& target_columns,
             std::vector<int>& placeholder_numbers) {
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
        const int number = parameters_[parameter++].number;
        placeholder_numbers.push_back(number);
        std::string placeholder = hooks_.placeholder(number);
        Replace(token,
                text_compared_.count(i) > 0 ? hooks_.as_text(std::move(placeholder)) : placeholder);
      } else if (token.kind == JetToken::Kind::Name || IsJetNameWord(tokens_, token)) {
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
      return Replace(token, hooks_.quote(stored != nullptr ? stored->name : text));
    }
    if (tables_.is_alias[i]) return Replace(token, hooks_.quote(text));
    if (auto query = queries_.find(LoweredName(text)); query != queries_.end()) {
      return Replace(token, hooks_.quote(query->second));
    }
    if (i + 1 < count_ && tokens_.IsSymbol(tokens_[i + 1], '.')) {  // a table or alias before .
      if (auto alias = tables_.aliases.find(LoweredName(text)); alias != tables_.aliases.end()) {
        Replace(token, hooks_.quote(alias->second));
      } else if (const StoredTable* stored = FindTable(catalog_, text)) {
        Replace(token, hooks_.quote(stored->name));
      }
      return;
    }
    if (i + 1 < count_ && tokens_.IsSymbol(tokens_[i + 1], '(') &&
        token.kind == JetToken::Kind::Word) {
      return;  // a function
    }
    if (const std::string* stored = FindColumn(i, text)) {
      Replace(token, text_compared_.count(i) > 0 ? hooks_.as_text(hooks_.quote(*stored))
                                                 : hooks_.quote(*stored));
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
      Replace(token, hooks_.quote(text));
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
        if (&candidate.name == stored) return !hooks_.compares_exactly(candidate.type);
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
      if (const std::string* name = engine::FindColumn(*table, written)) return name;
    }
    return nullptr;
  }

  // The tables a column name at token `i` is looked up in.
  std::vector<const StoredTable*> ColumnScope(std::size_t i) const {
    std::vector<const StoredTable*> in = tables_.scope;
    if (in_target_list_ && tables_.target != nullptr) in = {tables_.target};
    if (i >= 2 && tokens_.IsSymbol(tokens_[i - 1], '.')) {
      const std::string owner = LoweredName(tokens_.Text(i - 2));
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
  const JetQueryNames& queries_;
  const TableReferences& tables_;
  const std::vector<JetParameter>& parameters_;
  const SqlHooks& hooks_;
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

Translation TranslateStatement(const JetTokens& tokens, const Catalog& catalog,
                               const SqlHooks& hooks) {
  Translation result;
  const std::size_t count = tokens.StatementLength();
  if (count == 0) throw SyntaxError("The statement is empty.");
  Classify(tokens, result);
  const JetQueryNames queries = FindJetQueryNames(tokens, count);
  const TableReferences tables = FindTables(tokens, count, catalog, queries);
  result.unknown_table = tables.unknown_table;
  if (tables.target != nullptr) result.target_table = tables.target->name;
  const std::vector<JetParameter> parameters = FindJetParameters(tokens);
  StatementWriter writer(tokens, count, catalog, queries, tables, parameters, hooks);
  writer.Write(result.sql, result.target_columns, result.placeholder_numbers);
  NameParameterColumns(parameters, writer.ColumnNames(), result);
  if (tokens.IsWord(tokens[0], "INSERT") && tables.target != nullptr &&
      hooks.return_generated != nullptr) {
    const std::vector<StoredColumn>& columns = tables.target->columns;
    if (std::any_of(columns.begin(), columns.end(),
                    [](const StoredColumn& column) { return column.generated; })) {
      hooks.return_generated(*tables.target, result);
    }
  }
  return result;
}

// DROP TABLE [IF EXISTS] name, of a table in the scope's schema, named with it so that the
// server cannot find one of another schema instead. Nothing for a DROP of another form (several
// tables, CASCADE), which is translated as any statement.
std::optional<Translation> TranslateDropTable(const JetTokens& tokens, const Catalog& catalog,
                                              const TableScope& scope, const SqlHooks& hooks) {
  std::size_t at = 2;
  while (at < tokens.size() &&
         (tokens.IsWord(tokens[at], "IF") || tokens.IsWord(tokens[at], "EXISTS"))) {
    ++at;
  }
  if (tokens.StatementLength() != at + 1 || !IsJetIdentifier(tokens, tokens[at]))
    return std::nullopt;
  const std::string written = tokens.Text(at);
  const Catalog in_schema = InSchema(catalog, scope.schema);  // outlives what is found in it
  const StoredTable* stored = FindTable(in_schema, written);
  Translation result;
  Classify(tokens, result);
  result.unknown_table = stored == nullptr;
  result.dropped_table = stored != nullptr ? stored->name : written;
  std::string name = hooks.quote(result.dropped_table);
  if (!scope.schema.empty()) name = hooks.quote(scope.schema) + "." + name;
  result.sql = std::string(tokens.sql().substr(0, tokens[at].begin)) + name;
  return result;
}

// The key list of `sql` as one bound value, when the column's type holds every key.
std::optional<Translation> TranslateKeyList(std::string_view sql, const Catalog& catalog,
                                            const SqlHooks& hooks) {
  std::optional<JetKeyList> list = FindJetKeyList(sql, hooks.keys_open, hooks.keys_close);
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
    const std::optional<KeyRange> range = hooks.key_range(column->type);
    if (!range || list->smallest < range->low || list->largest > range->high) return std::nullopt;
    if (const std::optional<std::vector<JetKeyRun>> runs = JetKeyRuns(*list, kJetMostKeyRuns)) {
      // A few runs of consecutive keys: a range condition a run, which the server walks on the
      // key's index (or reads the table through, for most of its rows). The column holds
      // whole numbers only, so the ranges pick the listed keys and nothing else.
      std::string text(sql.substr(0, list->condition));
      text += '(';
      text += JetKeyRunCondition(sql.substr(list->condition, list->column_end - list->condition),
                                 *runs);
      text += ')';
      text += sql.substr(list->end);
      return TranslateStatement(JetTokens(text), catalog, hooks);
    }
    std::string text(sql.substr(0, list->in));
    text += hooks.keys_condition;
    text += sql.substr(list->end);
    Translation translation = TranslateStatement(JetTokens(text), catalog, hooks);
    translation.keys = std::move(list->keys);
    return translation;
  } catch (const EngineError&) {
    return std::nullopt;  // the ordinary translation says what is wrong
  }
}

}  // namespace

Translation TranslateForCatalog(std::string_view sql, const Catalog& catalog,
                                const TableScope& scope, const SqlHooks& hooks) {
  if (std::optional<Translation> keyed = TranslateKeyList(sql, catalog, hooks)) {
    return std::move(*keyed);
  }
  const JetTokens tokens(sql);
  if (tokens.size() >= 2 && tokens.IsWord(tokens[0], "CREATE") &&
      tokens.IsWord(tokens[1], "TABLE")) {
    return TranslateCreateTable(tokens, catalog, scope, hooks);
  }
  if (tokens.size() >= 2 && tokens.IsWord(tokens[0], "DROP") && tokens.IsWord(tokens[1], "TABLE")) {
    if (std::optional<Translation> drop = TranslateDropTable(tokens, catalog, scope, hooks)) {
      return *drop;
    }
  }
  return TranslateStatement(tokens, catalog, hooks);
}

int StoredParameter(const Translation& translation, std::string_view column) {
  return OneParameterStoredInto(translation.parameter_targets, column,
                                [](std::string_view a, std::string_view b) { return a == b; });
}

}  // namespace engine
