#pragma once

#include <optional>
#include <string>
#include <string_view>

// The program's SQL dialect (that of the Jet engine) given its meaning on SQLite.
//
// Queries and data changes mean the same on both and pass through unchanged. CREATE TABLE differs:
// a Jet column holds exactly what its type holds, a SQLite column holds any value. The
// translation keeps each column's declared type and adds a named CHECK per column that admits
// exactly the values of the Jet type (SQLite evaluates it after type affinity, so "42" in an
// integer column passes as 42 and 3.5 fails). Primary key columns are NOT NULL, as in Jet.
namespace engine::sqlite {

class JetDialect {
 public:
  // The SQLite text of one statement. Throws EngineError (Syntax) for a CREATE TABLE it cannot
  // translate (an unknown column type, a clause it does not know), naming the column.
  static std::string Translate(std::string_view sql);

  // When `constraint` is the name of a column check the translation made, the sentence that
  // explains the failure to a user, naming the table, column and type; otherwise nothing.
  static std::optional<std::string> ExplainCheckFailure(std::string_view constraint);
};

}  // namespace engine::sqlite
