#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/dialect/Translation.h"

// The program's SQL dialect (that of the Jet engine) given its meaning on SQLite.
//
// Queries and data changes mean the same on both and pass through unchanged. CREATE TABLE differs:
// a Jet column holds exactly what its type holds, a SQLite column holds any value. The
// translation keeps each column's declared type and adds a named CHECK per column that admits
// exactly the values of the Jet type (SQLite evaluates it after type affinity, so "42" in an
// integer column passes as 42 and 3.5 fails). Primary key columns are NOT NULL, as in Jet.
namespace engine::sqlite {

class SqliteDialect {
 public:
  // The SQLite text of one statement. Throws EngineError (Syntax) for a CREATE TABLE it cannot
  // translate (an unknown column type, a clause it does not know), naming the column.
  static std::string Translate(std::string_view sql);

  // Tells whether `column` of `table` (names as written) is one SQLite compares as a whole
  // number (integer affinity).
  using IntegerColumn = std::function<bool(const std::string& table, const std::string& column)>;
  // The statement as it is compiled and run: Translate's text in Translation::sql; and a key
  // list (FindJetKeyList) over a column that `integer_column` accepts becomes
  // "IN (SELECT value FROM json_each(?1))" with the keys bound as one JSON array
  // (Translation::keys), which means the same rows (membership, so duplicates count once)
  // without compiling one literal per key. Keys that make a few runs of consecutive numbers
  // (every row of a table, a range of its rows) are picked by those runs instead, "(c BETWEEN 1
  // AND 500 OR c = 700) AND typeof(c) = 'integer'" (a whole number only, as the list's numbers
  // are: such a column may hold 2.5), so that SQLite walks the key's range once per run instead
  // of looking up every key. SQLite reads the program's names and placeholders as they are: the
  // rest of the translation stays at its defaults.
  static Translation TranslateToRun(std::string_view sql, const IntegerColumn& integer_column);

  // When `constraint` is the name of a column check the translation made, the sentence that
  // explains the failure to a user, naming the table, column and type, and the value when
  // `value` (as it is to be shown) is not empty; otherwise nothing.
  static std::optional<std::string> ExplainCheckFailure(std::string_view constraint,
                                                        std::string_view value = {});
  // The column a check the translation made is about, when `constraint` is one's name.
  static std::optional<std::string> CheckedColumn(std::string_view constraint);

  // For an INSERT INTO t (columns) VALUES (...) or UPDATE t SET column = ..., each column whose
  // value is one parameter's value alone, with that parameter's 0-based index; a column that
  // several parameters feed (rows of one INSERT) is left out. Empty for any other statement.
  static std::vector<std::pair<std::string, int>> ParameterColumns(std::string_view sql);
};

}  // namespace engine::sqlite
