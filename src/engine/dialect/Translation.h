#pragma once

#include <optional>
#include <string>
#include <vector>

// What an engine makes of one statement of the program's dialect: the text it compiles and what
// the engine needs to know about it to run it, bind it and explain its failures. Every engine's
// translation returns this; an engine that learns less about a statement (SQLite reads the
// program's names as they are) leaves the rest at its defaults.
namespace engine {

struct Translation {
  std::string sql;  // the engine's text
  int parameters = 0;
  bool changes_schema = false;              // CREATE, DROP or ALTER: stored names change
  bool reads_only = false;                  // a SELECT: safe to cancel when abandoned half read
  bool controls_transaction = false;        // BEGIN, COMMIT, ROLLBACK, SAVEPOINT, ...
  bool unknown_table = false;               // a table name matched no stored table
  bool returns_generated = false;           // the statement hands the generated key of its row back
  std::string target_table;                 // the stored table an INSERT or UPDATE writes, or ""
  std::string dropped_table;                // the table a DROP TABLE removes, stored name, or ""
  std::vector<std::string> target_columns;  // the columns an INSERT lists, stored names
  // For each placeholder, the stored column it is stored into or compared with, or "".
  std::vector<std::string> parameter_columns;
  // For each placeholder that is a value of its own stored into a column (INSERT ... VALUES
  // (?, ...), UPDATE ... SET c = ?), that column's stored name; "" for any other placeholder.
  std::vector<std::string> parameter_targets;
  // For each placeholder of `sql` in the order of the text, the 1-based number of the program's
  // parameter it stands for: what an engine whose placeholders are all "?" binds there ("?2"
  // written twice is bound twice).
  std::vector<int> placeholder_numbers;
  // The value of the last parameter when the translation made that parameter itself, the
  // statement having none: the keys of a key list, as one value.
  std::optional<std::string> keys;
  // The values of the parameters the translation adds after all others (`parameters` does not
  // count them), bound once and never shown to the program: the names by which an INSERT finds
  // the sequence that numbers its target's key.
  std::vector<std::string> own_values;
};

}  // namespace engine
