/*
 * Rewrites Jet-dialect SQL for SQLite and reads back what that rewrite produced. Translate sends
 * only statements that begin CREATE TABLE through a small tokenizer (Tokens) and a
 * column-by-column parser; every other text passes through untouched. Each translated column gets
 * a declared type with the SQLite affinity its Jet type needs, plus a CHECK whose name spells out
 * table, column and written type, so that CheckedColumn and ExplainCheckFailure can take a failed
 * check's name apart again. ParameterColumns reuses the tokenizer to pair "?" placeholders with
 * the columns they fill in plain INSERT ... VALUES and UPDATE ... SET statements.
 */
#include "engine/sqlite/JetDialect.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "engine/AsciiCase.h"
#include "engine/Exception.h"
#include "engine/JetTypes.h"
#include "engine/StatementText.h"

namespace engine::sqlite {
namespace {

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

bool Is(std::string_view word, std::string_view keyword) {
  return EqualIgnoringAsciiCase(word, keyword);
}

std::string Quote(std::string_view name) { return QuoteSqlName(name); }

using Holds = JetHolds;

constexpr int kDefaultTextSize = kJetDefaultTextSize;
constexpr int kMaxTextSize = kJetMaxTextSize;

// The number of characters of the text in column `c`, every one counted. length() stops at the
// first NUL and replace() cannot look for one; json_quote() keeps every character, writing a
// NUL and the other control characters, '"' and '\' as escapes. With each escaped backslash made
// one character first, every remaining backslash starts an escape: one extra character for a
// short one (\n, \"), five for a \u00XX one, and the two quotes around it all.
std::string CharacterCount(const std::string& c) {
  const std::string quoted = "replace(json_quote(" + c + "), '\\\\', '!')";
  return "(length(replace(" + quoted + ", '\\', '')) - 2 - 2 * length(" + quoted +
         ") + 2 * length(replace(" + quoted + ", '\\u', '')))";
}

// The test a value of column `c` (quoted) must pass, after SQLite applied the column's affinity.
std::string CheckExpression(const std::string& c, Holds holds, int size) {
  auto whole = [&](const char* low, const char* high) {
    return "typeof(" + c + ") = 'integer' AND " + c + " BETWEEN " + low + " AND " + high;
  };
  switch (holds) {
    case Holds::Int32:
    case Holds::Counter:
      // A counter is stored as an ordinary 32-bit whole number, so it gets the same range test as
      // Int32.
      return whole("-2147483648", "2147483647");
    case Holds::Int16:
      return whole("-32768", "32767");
    case Holds::Byte:
      return whole("0", "255");
    case Holds::Text:
      // `size` is the column's declared or default character limit, compared against the count of
      // characters rather than bytes.
      return "typeof(" + c + ") = 'text' AND " + CharacterCount(c) + " <= " + std::to_string(size);
    case Holds::Memo:
      return "typeof(" + c + ") = 'text'";
    case Holds::Double:
      return "typeof(" + c + ") = 'real'";
    case Holds::Single:
      // The bound is the largest finite IEEE single-precision value, so a real too large for a
      // single fails the check.
      return "typeof(" + c + ") = 'real' AND abs(" + c + ") <= 3.4028234663852886e38";
  }
  // Reached only for a value outside the enumerators; the check then always passes.
  return "1";
}

// SQLite's rule for the affinity of a declared type name.
enum class Affinity { Integer, Text, Blob, Real, Numeric };

// The order of the tests follows SQLite's rule, so the first match wins: "FLOATING POINT" contains
// INT and is Integer. "memo" matches none of the parts and falls to Numeric.
Affinity AffinityOf(std::string_view declared) {
  const std::string type = Upper(declared);
  auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
  if (has("INT")) return Affinity::Integer;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::Text;
  // An empty declared type has Blob affinity, so DeclaredType appends a word to it as well.
  if (has("BLOB") || type.empty()) return Affinity::Blob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::Real;
  return Affinity::Numeric;
}

// The declared type for the SQLite table: as written, followed by a word that gives it the
// affinity the Jet type needs when its own name does not ("memo" alone would turn the text
// "0042" into the number 42).
std::string DeclaredType(const std::string& written, Holds holds) {
  const Affinity affinity = AffinityOf(written);
  switch (holds) {
    case Holds::Int32:
    case Holds::Int16:
    case Holds::Byte:
    case Holds::Counter:
      // Numeric affinity also stores whole-number text as an integer, so a name such as "long"
      // keeps its own affinity and gets nothing appended.
      return affinity == Affinity::Integer || affinity == Affinity::Numeric ? written
                                                                            : written + " integer";
    case Holds::Text:
    case Holds::Memo:
      // Example: "memo" (Numeric) becomes "memo text", which SQLite then reads as Text, so "0042"
      // stays text.
      return affinity == Affinity::Text ? written : written + " text";
    case Holds::Double:
    case Holds::Single:
      return affinity == Affinity::Real ? written : written + " real";
  }
  return written;
}

struct Token {
  enum class Kind { End, Word, Name, Symbol };
  Kind kind = Kind::End;
  // A Word keeps its exact letters; callers compare keywords with Is, which ignores ASCII case.
  std::string text;  // a Name without its quotes or brackets
};

bool IsWordChar(char c) {
  // Bytes of 0x80 and above count as word characters, so UTF-8 letters in names stay inside one
  // Word.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  // Each call returns the next token, and an End token once the text is used up. Text inside
  // single quotes is not treated specially: it comes out as a Symbol "'" followed by Words and
  // Symbols.
  Token Next() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
            text_[pos_] == '\n' || text_[pos_] == '\f' || text_[pos_] == '\v')) {
      ++pos_;
    }
    Token token;
    if (pos_ >= text_.size()) return token;
    const char c = text_[pos_];
    if (IsWordChar(c)) {
      token.kind = Token::Kind::Word;
      while (pos_ < text_.size() && IsWordChar(text_[pos_])) token.text += text_[pos_++];
    } else if (c == '[' || c == '"' || c == '`') {
      const char close = c == '[' ? ']' : c;
      token.kind = Token::Kind::Name;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size())
          throw Error(std::string("a name opened with ") + c + " is not closed");
        if (text_[pos_] == close) {
          // A doubled closing quote inside "..." or `...` stands for one quote character ("a""b"
          // gives a"b). A ']' always ends a bracketed name.
          if (close != ']' && pos_ + 1 < text_.size() && text_[pos_ + 1] == close) {
            token.text += close;
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        token.text += text_[pos_++];
      }
    } else {
      // Anything else, such as '.', '(', '?' or a digit sequence's sign, is a one-character
      // Symbol, so 3.5 reads as Word, Symbol, Word.
      token.kind = Token::Kind::Symbol;
      token.text = std::string(1, c);
      ++pos_;
    }
    return token;
  }

  static EngineError Error(const std::string& why) {
    return EngineError(EngineError::Kind::Syntax, "The table cannot be created: " + why + ".");
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool IsSymbol(const Token& token, char symbol) {
  return token.kind == Token::Kind::Symbol && token.text[0] == symbol;
}

bool IsName(const Token& token) {
  return token.kind == Token::Kind::Word || token.kind == Token::Kind::Name;
}

std::string Shown(const Token& token) {
  return token.kind == Token::Kind::End ? "the end of the statement" : "\"" + token.text + "\"";
}

// An unclosed quoted name makes Next throw; that is caught here so the text passes through
// Translate unchanged and SQLite reports it.
bool StartsWithCreateTable(std::string_view sql) {
  Tokens tokens(sql);
  try {
    const Token first = tokens.Next();
    if (first.kind != Token::Kind::Word || !Is(first.text, "CREATE")) return false;
    const Token second = tokens.Next();
    return second.kind == Token::Kind::Word && Is(second.text, "TABLE");
  } catch (const EngineError&) {
    return false;
  }
}

struct Column {
  std::string name;
  std::string written_type;
  Holds holds = Holds::Int32;
  int size = 0;
  bool not_null = false;
  bool primary_key = false;
  bool unique = false;
};

// Precondition: StartsWithCreateTable(sql) is true, which is why the first two tokens are skipped
// unread. Every refusal throws EngineError of kind Syntax and names the table.
std::string TranslateCreateTable(std::string_view sql) {
  Tokens tokens(sql);
  tokens.Next();  // CREATE
  tokens.Next();  // TABLE
  const Token table = tokens.Next();
  if (!IsName(table)) throw Tokens::Error("expected the table name, found " + Shown(table));
  const auto error = [&](const std::string& why) {
    return Tokens::Error("table \"" + table.text + "\": " + why);
  };
  if (!IsSymbol(tokens.Next(), '(')) throw error("expected \"(\" after the table name");

  std::vector<Column> columns;
  Token token;
  do {
    Column column;
    const Token name = tokens.Next();
    if (!IsName(name)) throw error("expected a column name, found " + Shown(name));
    // Only unquoted words are refused here; a column written as "unique" or [primary] is still
    // accepted as a name.
    if (name.kind == Token::Kind::Word &&
        (Is(name.text, "CONSTRAINT") || Is(name.text, "PRIMARY") || Is(name.text, "UNIQUE"))) {
      throw error("table constraints are not supported; mark the column itself PRIMARY KEY");
    }
    column.name = name.text;
    const Token type = tokens.Next();
    if (type.kind != Token::Kind::Word) {
      throw error("the column \"" + column.name + "\" has no type");
    }
    // The type must be one Word, so a type name containing a space or a quote is refused.
    const std::optional<Holds> holds = FindJetType(type.text);
    if (!holds) {
      throw error("the column \"" + column.name + "\" has the type \"" + type.text +
                  "\", which is not a known column type");
    }
    column.holds = *holds;
    column.written_type = type.text;
    token = tokens.Next();
    if (IsSymbol(token, '(')) {
      const Token size = tokens.Next();
      int value = 0;
      const char* end = size.text.data() + size.text.size();
      if (size.kind != Token::Kind::Word ||
          std::from_chars(size.text.data(), end, value).ptr != end || value < 1) {
        throw error("the size of column \"" + column.name + "\" is not a whole number");
      }
      if (!IsSymbol(tokens.Next(), ')')) {
        throw error("expected \")\" after the size of column \"" + column.name + "\"");
      }
      // The size is read before the type is checked, so "long(5)" fails with "takes no size"
      // rather than a parse error.
      if (column.holds != Holds::Text) {
        throw error("the type " + type.text + " of column \"" + column.name + "\" takes no size");
      }
      if (value > kMaxTextSize) {
        throw error("the column \"" + column.name + "\" is " + type.text + "(" +
                    std::to_string(value) + "), but text holds at most " +
                    std::to_string(kMaxTextSize) + " characters; use memo for longer text");
      }
      column.size = value;
      column.written_type += "(" + std::to_string(value) + ")";
      token = tokens.Next();
    } else if (column.holds == Holds::Text) {
      column.size = kDefaultTextSize;
    }
    while (token.kind == Token::Kind::Word) {
      // The lambda reads the word after NOT. If that word is not NULL, the chain falls through to
      // the final branch, which reports "NOT" as unexpected.
      if (Is(token.text, "NOT") && [&] {
            const Token next = tokens.Next();
            return next.kind == Token::Kind::Word && Is(next.text, "NULL");
          }()) {
        column.not_null = true;
      } else if (Is(token.text, "NULL")) {
      } else if (Is(token.text, "PRIMARY") && [&] {
                   const Token next = tokens.Next();
                   return next.kind == Token::Kind::Word && Is(next.text, "KEY");
                 }()) {
        column.primary_key = true;
      } else if (Is(token.text, "UNIQUE")) {
        column.unique = true;
      } else {
        throw error("unexpected \"" + token.text + "\" in the definition of column \"" +
                    column.name + "\"");
      }
      token = tokens.Next();
    }
    columns.push_back(std::move(column));
    if (!IsSymbol(token, ',') && !IsSymbol(token, ')')) {
      throw error("expected \",\" or \")\" after column \"" + columns.back().name + "\", found " +
                  Shown(token));
    }
  } while (IsSymbol(token, ','));
  token = tokens.Next();
  // Trailing semicolons are allowed; a token after them means a second statement, which gets its
  // own message.
  const bool ended = IsSymbol(token, ';');
  while (IsSymbol(token, ';')) token = tokens.Next();
  if (token.kind != Token::Kind::End) {
    if (ended) {
      throw EngineError(EngineError::Kind::Syntax,
                        "The text holds more than one statement; only one can run at a time.");
    }
    throw error("unexpected " + Shown(token) + " after the column list");
  }

  int counters = 0;
  int keys = 0;
  for (const Column& column : columns) {
    if (column.holds == Holds::Counter) ++counters;
    // A counter marked PRIMARY KEY is not counted here, because it becomes the key anyway.
    if (column.primary_key && column.holds != Holds::Counter) ++keys;
  }
  if (counters > 1 || (counters == 1 && keys > 0)) {
    // SQLite numbers rows only through the table's one integer primary key.
    throw error("a counter column is the table's key, so the table can have no other key column");
  }

  std::string out = "CREATE TABLE " + Quote(table.text) + " (";
  const char* separator = "";
  for (const Column& column : columns) {
    const std::string c = Quote(column.name);
    out += separator;
    separator = ", ";
    out += c + " ";
    if (column.holds == Holds::Counter) {
      // AUTOINCREMENT keeps SQLite from reusing the number of a deleted last row.
      out += "INTEGER PRIMARY KEY AUTOINCREMENT";
      if (column.not_null) out += " NOT NULL";
    } else {
      out += DeclaredType(column.written_type, column.holds);
      // Jet keys never hold null, so a primary key column is always made NOT NULL.
      if (column.not_null || column.primary_key) out += " NOT NULL";
      if (column.primary_key) out += " PRIMARY KEY";
    }
    if (column.unique) out += " UNIQUE";
    // The check's name is the text "table"."column" type, as in "T"."c" text(20), which
    // CheckedColumn and ExplainCheckFailure take apart. The whole of it is quoted once more by the
    // next line.
    const std::string check_name = Quote(table.text) + "." + c + " " + column.written_type;
    // "IS NULL OR" lets null through the check; NOT NULL, where present, refuses it separately.
    out += " CONSTRAINT " + Quote(check_name) + " CHECK (" + c + " IS NULL OR (" +
           CheckExpression(c, column.holds, column.size) + "))";
  }
  return out + ")";
}

}  // namespace

std::string JetDialect::Translate(std::string_view sql) {
  if (StartsWithCreateTable(sql)) return TranslateCreateTable(sql);
  return std::string(sql);
}

// Reads only the table and column part of a check name that Translate made; the type after them is
// not looked at.
std::optional<std::string> JetDialect::CheckedColumn(std::string_view constraint) {
  std::optional<std::string> table = TakeQuotedSqlName(constraint);
  if (!table || constraint.empty() || constraint.front() != '.') return std::nullopt;
  constraint.remove_prefix(1);
  return TakeQuotedSqlName(constraint);
}

std::optional<std::string> JetDialect::ExplainCheckFailure(std::string_view constraint,
                                                           std::string_view value) {
  // The name has the shape "table"."column" type, where type is a Jet type name with an
  // optional (size).
  std::optional<std::string> table = TakeQuotedSqlName(constraint);
  if (!table || constraint.empty() || constraint.front() != '.') return std::nullopt;
  constraint.remove_prefix(1);
  std::optional<std::string> column = TakeQuotedSqlName(constraint);
  // At least two characters must remain: the space and one character of the type.
  if (!column || constraint.size() < 2 || constraint.front() != ' ') return std::nullopt;
  constraint.remove_prefix(1);
  const std::string_view type = constraint;
  const std::size_t open = type.find('(');
  // Without '(', open is npos and substr takes the whole rest as the type name.
  const std::optional<Holds> holds = FindJetType(type.substr(0, open));
  if (!holds) return std::nullopt;
  int size = kDefaultTextSize;
  if (open != std::string_view::npos) {
    const char* first = type.data() + open + 1;
    const char* last = type.data() + type.size();
    const auto [end, error] = std::from_chars(first, last, size);
    // The size must run right up to a closing ')' that is the last character. Example: "text(20)"
    // gives size 20.
    if (error != std::errc() || end + 1 != last || *end != ')') return std::nullopt;
  }
  return MisfitMessage(*table, *column, type, *holds, size, value);
}

// Each pair is a column name and the zero-based number of the parameter stored in it whole. The
// result is empty for any other statement shape.
std::vector<std::pair<std::string, int>> JetDialect::ParameterColumns(std::string_view sql) {
  std::vector<std::pair<std::string, int>> found;
  try {
    Tokens tokens(sql);
    int highest = 0;
    // A lone placeholder: "?" takes the next number, "?N" the number N (SQLite's rule).
    const auto placeholder = [&](Token& token) -> std::optional<int> {
      if (!IsSymbol(token, '?')) return std::nullopt;
      token = tokens.Next();
      // Example: "?, ?5, ?" gives the numbers 1, 5 and 6, so the indexes 0, 4 and 5.
      int number = highest + 1;
      if (token.kind == Token::Kind::Word && !token.text.empty() && token.text[0] >= '0' &&
          token.text[0] <= '9') {
        const char* end = token.text.data() + token.text.size();
        // A number followed by letters, such as "?3a", is not a placeholder.
        if (std::from_chars(token.text.data(), end, number).ptr != end) return std::nullopt;
        token = tokens.Next();
      }
      highest = std::max(highest, number);
      return number - 1;
    };
    Token token = tokens.Next();
    if (token.kind != Token::Kind::Word) return found;
    if (Is(token.text, "INSERT")) {
      token = tokens.Next();
      if (token.kind != Token::Kind::Word || !Is(token.text, "INTO")) return found;
      if (!IsName(tokens.Next()) || !IsSymbol(tokens.Next(), '(')) return found;
      std::vector<std::string> columns;
      do {
        token = tokens.Next();
        if (!IsName(token)) return found;
        columns.push_back(token.text);
        token = tokens.Next();
      } while (IsSymbol(token, ','));
      if (!IsSymbol(token, ')')) return found;
      token = tokens.Next();
      if (token.kind != Token::Kind::Word || !Is(token.text, "VALUES")) return found;
      if (!IsSymbol(tokens.Next(), '(')) return found;
      std::vector<std::pair<std::string, int>> pairs;
      for (std::size_t i = 0;; ++i) {
        token = tokens.Next();
        const std::optional<int> index = placeholder(token);
        // A value that is not a lone placeholder, or more values than columns, makes the INSERT
        // name no parameters at all.
        if (!index || i >= columns.size()) return found;  // an expression: not a lone value
        pairs.emplace_back(columns[i], *index);
        // Only the first parenthesised row after VALUES is read.
        if (IsSymbol(token, ')')) break;
        if (!IsSymbol(token, ',')) return found;
      }
      found = std::move(pairs);
    } else if (Is(token.text, "UPDATE")) {
      if (!IsName(tokens.Next())) return found;
      token = tokens.Next();
      if (token.kind != Token::Kind::Word || !Is(token.text, "SET")) return found;
      do {
        const Token column = tokens.Next();
        if (!IsName(column) || !IsSymbol(tokens.Next(), '=')) return found;
        token = tokens.Next();
        const std::optional<int> index = placeholder(token);
        // Alone only when the assignment ends with it ("? || 'x'" is not the value stored).
        const bool alone = IsSymbol(token, ',') || IsSymbol(token, ';') ||
                           token.kind == Token::Kind::End ||
                           (token.kind == Token::Kind::Word && Is(token.text, "WHERE"));
        // Assignments already read before this one stay in `found`, so an UPDATE can name some of
        // its parameters.
        if (!index || !alone) return found;
        found.emplace_back(column.text, *index);
      } while (IsSymbol(token, ','));
    }
  } catch (const EngineError&) {
    found.clear();  // a text the tokens cannot read names no parameters
  }
  return found;
}

}  // namespace engine::sqlite
