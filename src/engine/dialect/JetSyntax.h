#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Exception.h"
#include "engine/dialect/JetTypes.h"

// The grammar of the program's SQL dialect that every engine reads the same way: its tokens, the
// CREATE TABLE statement, which each engine then writes in its own terms, and where a
// statement's parameters go.
namespace engine {

// The characters of a word: ASCII letters and digits, '_', '$', and every byte of a UTF-8
// character beyond ASCII (a name may be "Umsätze").
constexpr bool IsJetWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// One token, by its place in the statement: kept small, since a million keys make two million
// tokens. Its text is read from the statement when needed (JetTokens::Text).
struct JetToken {
  enum class Kind : std::uint8_t {
    Word,         // a keyword, a name or a number (with its fraction and exponent: 1.5e+3)
    Name,         // a name quoted with "", [] or ``
    String,       // a text in '', quotes and all
    Symbol,       // one character: ( ) , ; = < > . * ...
    Placeholder,  // "?", or "?N" for the parameter numbered N
  };
  Kind kind;
  std::int32_t depth;  // the parentheses open before it
  std::uint32_t begin, end;
};

// Reads a statement token by token, skipping blanks and comments (-- to the end of the line,
// /* ... */). Throws EngineError (Syntax) for a name, text or comment that is not closed, and for
// a statement longer than 4 GiB.
class JetTokenReader {
 public:
  explicit JetTokenReader(std::string_view sql) : sql_(sql) {}
  // The next token; nothing at the end of the statement.
  std::optional<JetToken> Next();

 private:
  std::string_view sql_;
  std::size_t pos_ = 0;
  std::int32_t depth_ = 0;
};

// A statement's tokens, all read at once (throws as JetTokenReader does).
class JetTokens {
 public:
  explicit JetTokens(std::string_view sql);

  std::string_view sql() const { return sql_; }
  std::size_t size() const { return list_.size(); }
  const JetToken& operator[](std::size_t i) const { return list_[i]; }

  // A token as written, quotes and all.
  std::string_view Raw(const JetToken& token) const {
    return sql_.substr(token.begin, token.end - token.begin);
  }
  // A word or symbol as written; a name without its quotes.
  std::string Text(const JetToken& token) const;
  std::string Text(std::size_t i) const { return Text(list_[i]); }

  bool IsSymbol(const JetToken& token, char symbol) const {
    return token.kind == JetToken::Kind::Symbol && sql_[token.begin] == symbol;
  }
  // Whether `token` is one of the one-character `symbols`.
  bool IsSymbolOf(const JetToken& token, std::string_view symbols) const {
    return token.kind == JetToken::Kind::Symbol &&
           symbols.find(sql_[token.begin]) != std::string_view::npos;
  }
  // Whether `token` is the word `word`, ignoring ASCII case.
  bool IsWord(const JetToken& token, std::string_view word) const;
  // A word that starts with a digit.
  bool IsNumber(const JetToken& token) const {
    return token.kind == JetToken::Kind::Word && sql_[token.begin] >= '0' &&
           sql_[token.begin] <= '9';
  }
  // A word or a quoted name.
  bool IsName(const JetToken& token) const {
    return token.kind == JetToken::Kind::Word || token.kind == JetToken::Kind::Name;
  }

  // The number of tokens of the one statement the text holds: semicolons at its end are not
  // counted. Throws EngineError (Syntax) when a semicolon has more after it.
  std::size_t StatementLength() const;

 private:
  std::string_view sql_;
  std::vector<JetToken> list_;
};

// The sentence for a text that holds more than one statement, after which InStatement(shown)
// follows.
EngineError MoreThanOneStatementError(std::string_view shown = {});

// A hash of a name that agrees with the dialect's comparison of names (ASCII letters in any
// case), the same on every engine and in every process: FNV-1a over the case-folded bytes.
std::uint32_t HashJetName(std::string_view name);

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

// Whether `sql` begins with the words CREATE TABLE; reads no further.
bool StartsWithJetCreateTable(std::string_view sql);

// The table a CREATE TABLE statement defines. Throws EngineError (Syntax), naming the table and
// column, for anything the dialect does not know or allow: an unknown type, a size on a type
// that takes none or beyond what text or decimal holds, a table constraint, a column named twice,
// a counter beside another key column, a second statement.
JetTableDefinition ParseJetCreateTable(const JetTokens& tokens);
JetTableDefinition ParseJetCreateTable(std::string_view sql);

// Where a parameter goes in an INSERT INTO t (columns) VALUES (...), ... or an UPDATE t SET
// column = ..., and, anywhere, the column it is compared with (column = ?, column < ?).
struct JetParameter {
  int number = 0;         // as it is bound, from 1: "?" the one after the highest so far
  std::size_t token = 0;  // the placeholder
  std::optional<std::size_t> column;  // the column it is stored into or compared with
  bool stored_alone = false;          // its value by itself is what is stored into `column`
};

// Every placeholder of `tokens` in order. Only the statement's words decide, not the tables:
// the column is the token that names it, as written, which each engine looks up its own way.
std::vector<JetParameter> FindJetParameters(const JetTokens& tokens);

// For each parameter by number (index 0 for the first), the column its value alone is stored
// into, as `tokens` writes it ("" for none). The first such use of a parameter counts.
std::vector<std::string> JetParameterTargets(const JetTokens& tokens,
                                             const std::vector<JetParameter>& parameters);

// The index in `targets` of the one parameter stored into `column` (`same` compares the
// names); -1 when none is, or several are (the rows of one INSERT).
int OneParameterStoredInto(const std::vector<std::string>& targets, std::string_view column,
                           bool (*same)(std::string_view, std::string_view));

}  // namespace engine
