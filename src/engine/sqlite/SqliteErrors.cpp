// The SQLite engine's errors: result codes to the program's kinds, with the engine's message
// made clearer where the adapter knows more, and what a failed compile means.
#include <string>

#include "engine/dialect/JetSyntax.h"
#include "engine/dialect/JetTableReferences.h"
#include "engine/dialect/JetTypes.h"
#include "engine/dialect/StatementText.h"
#include "engine/sqlite/SqliteConnection.h"
#include "engine/sqlite/SqliteDialect.h"
#include "engine/sqlite/SqliteFile.h"

namespace engine::sqlite {
namespace {

using Kind = EngineError::Kind;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Whether the database has a table or view `name` (letter case does not count), in any of its
// schemas; a check that fails says yes, so that nothing is called missing on a guess.
bool HasTable(sqlite3* db, const std::string& name) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_list WHERE name = ?1 COLLATE NOCASE", -1,
                         &raw, nullptr) != SQLITE_OK) {
    return true;
  }
  StatementHandle list(raw);
  sqlite3_bind_text64(raw, 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  const int rc = sqlite3_step(raw);
  return rc != SQLITE_DONE;
}

}  // namespace

EngineError SqliteConnection::ErrorFor(
    int code, std::string_view statement, std::string_view sql,
    const std::function<std::optional<std::string>(std::string_view column)>& value_of) const {
  const std::string message = sqlite3_errmsg(db_.get());
  const std::string in = InStatement(statement);
  const std::string file = Quoted(path_);
  auto error = [code](Kind kind, const std::string& text) {
    return EngineError(kind, text, std::to_string(code));
  };
  if (code == SQLITE_READONLY_DBMOVED) {
    return error(Kind::ConnectionLost, MovedText(path_, "it was moved or deleted"));
  }
  if (code == SQLITE_CONSTRAINT_CHECK) {
    // The message names the failed check, and the check's name the column it is about.
    constexpr std::string_view kCheck = "CHECK constraint failed: ";
    const std::string_view constraint =
        StartsWith(message, kCheck) ? std::string_view(message).substr(kCheck.size()) : "";
    std::optional<std::string> value;
    if (value_of) {
      if (const std::optional<std::string> column = SqliteDialect::CheckedColumn(constraint)) {
        value = value_of(*column);
      }
    }
    if (std::optional<std::string> explained =
            SqliteDialect::ExplainCheckFailure(constraint, value.value_or(""))) {
      return error(Kind::Constraint, *explained);
    }
  }
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return error(Kind::Damaged,
                   "The database file " + file + " " + DamagedText(message) + "." + in);
    case SQLITE_FULL:
      return error(Kind::DiskFull, "The disk that holds the database file " + file + " is full (" +
                                       message + "). Free some space on it and try again." + in);
    case SQLITE_IOERR:
      return error(Kind::General, "The database file " + file + " could not be read or written (" +
                                      message + ")." + in);
    case SQLITE_READONLY:
      return error(Kind::Permission,
                   "The database file " + file + " cannot be written: " + message + "." + in);
    case SQLITE_BUSY:
      return error(Kind::Locked, "The database " + file +
                                     " is locked by another process; try again when it is free.");
    case SQLITE_LOCKED:
      return error(Kind::Locked, "The database " + file + " is locked: " + message + "." + in);
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:  // a value that is not a whole number for an integer primary key
      return error(Kind::Constraint, message + in);
    case SQLITE_INTERRUPT:
      return error(Kind::Interrupted, "The statement was stopped." + in);
    case SQLITE_ERROR:
      // SQLite compiles a statement again when the schema changed, and a table can be gone then.
      if (code == SQLITE_ERROR && !sql.empty() && NamesMissingTable(sql)) {
        return error(Kind::NoSuchTable, message + in);
      }
      break;
    default:
      break;
  }
  return error(Kind::General, message + in);
}

Kind SqliteConnection::KindOfCompileError(std::string_view sql) const {
  // SQLite calls the authorizer only once it has read a whole statement: before that, the text
  // does not parse.
  const bool parsed = compile_actions_ > 0;
  if (NamesMissingTable(sql)) return Kind::NoSuchTable;
  return parsed ? Kind::General : Kind::Syntax;
}

bool SqliteConnection::NamesMissingTable(std::string_view sql) const {
  try {
    const JetTokens tokens(sql);
    const std::size_t count = tokens.size();
    const bool creates = count > 0 && tokens.IsWord(tokens[0], "create");
    const JetTableReferences references =
        FindJetTableReferences(tokens, count, FindJetQueryNames(tokens, count));
    for (const JetTableReference& reference : references.tables) {
      if (creates && reference.after_table_word) continue;  // the table it makes
      std::size_t name = reference.token;
      // "schema.table": the table is the second name.
      if (name + 1 < count && tokens.IsSymbol(tokens[name + 1], '.')) {
        if (name + 2 >= count || !tokens.IsName(tokens[name + 2])) return false;
        name += 2;
        // A table-valued function of a schema: "main.json_each(...)".
        if (name + 1 < count && tokens.IsSymbol(tokens[name + 1], '(')) continue;
      }
      if (!HasTable(db_.get(), tokens.Text(tokens[name]))) return true;
    }
  } catch (const EngineError&) {
    // A name left open: SQLite's own reading failed too.
  }
  return false;
}

void SqliteConnection::Raise(const EngineError& error) {
  progress_.RethrowPending();
  throw error;
}

}  // namespace engine::sqlite
