#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/Exception.h"
#include "engine/JetTypes.h"

// The grammar of the program's SQL dialect that every engine reads the same way: its tokens, and
// the CREATE TABLE statement, which each engine then writes in its own terms.
namespace engine {

struct JetToken {
  enum class Kind { End, Word, Name, Symbol };
  Kind kind = Kind::End;
  std::string text;  // a Name without its quotes or brackets
};

// Reads a statement token by token: words (numbers among them), names quoted with "", [] or ``,
// and single-character symbols. Throws EngineError (Syntax) for a name that is not closed.
class JetTokens {
 public:
  explicit JetTokens(std::string_view text) : text_(text) {}
  JetToken Next();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool IsJetSymbol(const JetToken& token, char symbol);
// A word or a quoted name.
bool IsJetName(const JetToken& token);

struct JetColumnDefinition {
  std::string name;
  std::string written_type;  // as the statement names it, with its size: "text(40)"
  JetColumnType type;
  bool not_null = false;
  bool primary_key = false;
  bool unique = false;
};

struct JetTableDefinition {
  std::string table;
  std::vector<JetColumnDefinition> columns;
};

// Whether `sql` begins with the words CREATE TABLE.
bool StartsWithJetCreateTable(std::string_view sql);

// The table a CREATE TABLE statement defines. Throws EngineError (Syntax), naming the table and
// column, for anything the dialect does not know or allow: an unknown type, a size on a type
// that takes none or beyond what text or decimal holds, a table constraint, a column named twice, a
// counter beside another key column, a second statement.
JetTableDefinition ParseJetCreateTable(std::string_view sql);

}  // namespace engine
