/*
 * Splits the dialect's SQL into tokens, reads a CREATE TABLE into a table definition, and works
 * out which column each placeholder's value is compared with or stored into. JetTokenReader yields
 * one token at a time, with its byte offsets and its parenthesis depth, and carries that depth
 * from call to call. JetTokens holds the whole list and gives a name's text without its quotes;
 * CreateTableReader and ParameterReading walk that list by index. Parameter targets pass from
 * FindJetParameters through JetParameterTargets to OneParameterStoredInto. Every problem with the
 * text is thrown as an EngineError of kind Syntax.
 */
#include "engine/dialect/JetSyntax.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "engine/AsciiCase.h"
#include "engine/dialect/StatementText.h"

namespace engine {
namespace {

EngineError SyntaxError(const std::string& message) {
  return EngineError(EngineError::Kind::Syntax, message);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of a quoted name or text that starts at `open`: a doubled closing quote stands for one
// (not in [brackets]).
std::size_t QuotedEnd(std::string_view sql, std::size_t open, char close, const char* what) {
  // A doubled closing quote is skipped as a pair: for 'a''b' opened at 0, the quotes at 2 and 3
  // are taken together and 6 is returned. Brackets never double, so [a]]b] ends at its first ']'.
  for (std::size_t pos = open + 1;; ++pos) {
    // Reaching the end of the text without the closing character throws, naming the character the
    // quote opened with.
    if (pos >= sql.size()) {
      throw SyntaxError(std::string("A ") + what + " opened with " + sql[open] + " is not closed.");
    }
    if (sql[pos] != close) continue;
    if (close != ']' && pos + 1 < sql.size() && sql[pos + 1] == close) {
      ++pos;
      continue;
    }
    return pos + 1;
  }
}

}  // namespace

// Skips blanks and comments, then reads one token from pos_. Because depth_ lives in the reader, a
// reader made over a substring (as ReadFrom does) starts again at depth 0.
std::optional<JetToken> JetTokenReader::Next() {
  const std::string_view text = sql_;
  std::size_t& pos = pos_;
  for (;;) {
    while (pos < text.size() && IsSqlBlank(text[pos])) ++pos;
    if (text.substr(pos, 2) == "--") {
      pos = text.find('\n', pos);
      if (pos == std::string_view::npos) pos = text.size();
    } else if (text.substr(pos, 2) == "/*") {
      const std::size_t close = text.find("*/", pos + 2);
      if (close == std::string_view::npos) throw SyntaxError("A comment is not closed.");
      pos = close + 2;
    } else {
      break;
    }
  }
  if (pos >= text.size()) return std::nullopt;
  const char c = text[pos];
  // The token takes the depth in force before it. '(' keeps the outer depth and raises it
  // afterwards; ')' lowers it first. So in "f(a)" the tokens f, ( and ) are at depth 0 and a is at
  // depth 1.
  JetToken token{JetToken::Kind::Symbol, depth_, static_cast<std::uint32_t>(pos), 0};
  if (IsJetWordChar(c)) {
    token.kind = JetToken::Kind::Word;
    while (pos < text.size() && IsJetWordChar(text[pos])) ++pos;
    // A number's fraction and exponent belong to it.
    if (IsDigit(c)) {
      // After a leading digit, '.' and a sign right after e or E stay in the word, so "12.5E+3" is
      // one Word token. "1-2" is three tokens, because its '-' does not follow an e.
      while (pos < text.size() &&
             (IsJetWordChar(text[pos]) || text[pos] == '.' ||
              ((text[pos] == '+' || text[pos] == '-') && LowerAscii(text[pos - 1]) == 'e'))) {
        ++pos;
      }
    }
  } else if (c == '"' || c == '[' || c == '`') {
    token.kind = JetToken::Kind::Name;
    pos = QuotedEnd(text, pos, c == '[' ? ']' : c, "name");
  } else if (c == '\'') {
    token.kind = JetToken::Kind::String;
    pos = QuotedEnd(text, pos, '\'', "text in quotes");
  } else if (c == '?') {
    // "?" and "?12" are each one Placeholder token. Whether the digits name a parameter is decided
    // later, in Parameters.
    token.kind = JetToken::Kind::Placeholder;
    ++pos;
    while (pos < text.size() && IsDigit(text[pos])) ++pos;  // ?N names parameter N
  } else {
    ++pos;
    if (c == '(') ++depth_;
    if (c == ')') token.depth = --depth_;
  }
  // Token offsets are 32-bit, so text that runs past UINT32_MAX bytes is refused rather than
  // truncated.
  if (pos > UINT32_MAX) throw SyntaxError("The statement is too long.");
  token.end = static_cast<std::uint32_t>(pos);
  return token;
}

// Reads every token at once, so a syntax error anywhere in the text throws from this constructor.
JetTokens::JetTokens(std::string_view sql) : sql_(sql) {
  JetTokenReader reader(sql);
  while (std::optional<JetToken> token = reader.Next()) list_.push_back(*token);
}

// Only a Name loses its quotes. A String token comes back with its quotes, exactly as written.
std::string JetTokens::Text(const JetToken& token) const {
  const std::string_view raw = Raw(token);
  if (token.kind != JetToken::Kind::Name) return std::string(raw);
  const char close = raw.front() == '[' ? ']' : raw.front();
  std::string text;
  for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
    text += raw[i];
    // Copies the first of a doubled quote and skips the second, so the quoted name a""b gives a"b.
    if (raw[i] == close && close != ']') ++i;  // a doubled quote stands for one
  }
  return text;
}

bool JetTokens::IsWord(const JetToken& token, std::string_view word) const {
  return token.kind == JetToken::Kind::Word && EqualIgnoringAsciiCase(Raw(token), word);
}

// Trailing semicolons are dropped from the count, so "SELECT 1;;" counts two tokens fewer. A
// semicolon anywhere before them means a second statement, and that throws.
std::size_t JetTokens::StatementLength() const {
  std::size_t count = size();
  while (count > 0 && IsSymbol(list_[count - 1], ';')) --count;
  for (std::size_t i = 0; i < count; ++i) {
    if (IsSymbol(list_[i], ';')) throw MoreThanOneStatementError();
  }
  return count;
}

EngineError MoreThanOneStatementError(std::string_view shown) {
  return SyntaxError("The text holds more than one statement; only one can run at a time." +
                     InStatement(shown));
}

// This is 32-bit FNV-1a over bytes lowered in ASCII only, so names that EqualIgnoringAsciiCase
// finds equal always hash alike.
std::uint32_t HashJetName(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(LowerAscii(c))) * 16777619u;
  return hash;
}

// ---- CREATE TABLE ----------------------------------------------------------------------------

namespace {

EngineError CreateTableError(const std::string& why) {
  return SyntaxError("The table cannot be created: " + why + ".");
}

// A token as the CREATE TABLE reader takes it: the end of the statement is one too.
struct Part {
  // A default Part stands for the end of the statement, so every IsSymbol, IsWord and IsName test
  // on it is false.
  bool end = true;
  JetToken::Kind kind = JetToken::Kind::Symbol;
  std::string text;  // a name without its quotes

  bool IsSymbol(char symbol) const {
    // Symbol tokens are one character long, so their first character is the whole symbol.
    return !end && kind == JetToken::Kind::Symbol && text[0] == symbol;
  }
  bool IsWord(std::string_view word) const {
    return !end && kind == JetToken::Kind::Word && EqualIgnoringAsciiCase(text, word);
  }
  bool IsWord() const { return !end && kind == JetToken::Kind::Word; }
  bool IsName() const { return IsWord() || (!end && kind == JetToken::Kind::Name); }
  std::string Shown() const { return end ? "the end of the statement" : "\"" + text + "\""; }
};

// Reads CREATE TABLE name (column type[(size)] [NOT NULL | NULL | PRIMARY KEY | UNIQUE]..., ...).
class CreateTableReader {
 public:
  explicit CreateTableReader(const JetTokens& tokens) : tokens_(tokens) {}

  JetTableDefinition Read() {
    // The first two tokens are taken as CREATE and TABLE without being checked.
    Next();  // CREATE
    Next();  // TABLE
    const Part table = Next();
    if (!table.IsName()) throw CreateTableError("expected the table name, found " + table.Shown());
    definition_.table = table.text;
    if (!Next().IsSymbol('(')) throw Error("expected \"(\" after the table name");
    Part token;
    // ReadColumn has already refused anything other than ',' or ')' after a column. A ',' means
    // another column follows; the ')' ends the list.
    do {
      token = ReadColumn();
    } while (token.IsSymbol(','));
    token = Next();
    // Semicolons may follow the column list. Any other token after them is a second statement; any
    // other token straight after ')' is an error.
    const bool ended = token.IsSymbol(';');
    while (token.IsSymbol(';')) token = Next();
    if (!token.end) {
      if (ended) throw MoreThanOneStatementError();
      throw Error("unexpected " + token.Shown() + " after the column list");
    }
    // Runs only once every column has been read, since the key rule concerns the columns taken
    // together.
    CheckKeys();
    return std::move(definition_);
  }

 private:
  Part Next() {
    if (next_ >= tokens_.size()) return {};
    const JetToken& token = tokens_[next_++];
    // For a quoted name, text holds its unquoted spelling, so the duplicate check and the
    // definition both see the name as stored.
    return {false, token.kind, tokens_.Text(token)};
  }

  EngineError Error(const std::string& why) const {
    return CreateTableError("table \"" + definition_.table + "\": " + why);
  }

  // One column's definition; the token after it, which must be "," or ")".
  Part ReadColumn() {
    JetColumnDefinition column;
    const Part name = Next();
    if (!name.IsName()) throw Error("expected a column name, found " + name.Shown());
    // Only unquoted words are refused here, so a column quoted as "Primary" is still accepted as a
    // name.
    if (name.IsWord("CONSTRAINT") || name.IsWord("PRIMARY") || name.IsWord("UNIQUE")) {
      throw Error("table constraints are not supported; mark the column itself PRIMARY KEY");
    }
    column.name = name.text;
    for (const JetColumnDefinition& earlier : definition_.columns) {
      // Column names are compared ignoring ASCII case, so ID and id in one table are refused.
      if (EqualIgnoringAsciiCase(earlier.name, column.name)) {
        throw Error("the column \"" + column.name + "\" is named twice");
      }
    }
    const Part type = Next();
    if (!type.IsWord()) throw Error("the column \"" + column.name + "\" has no type");
    // The type is looked up before ParseJetType is called, so an unknown type gets this message
    // naming the column.
    if (!FindJetType(type.text)) {
      throw Error("the column \"" + column.name + "\" has the type \"" + type.text +
                  "\", which is not a known column type");
    }
    column.type = ParseJetType(type.text).value();  // the default size of the type
    column.written_type = type.text;
    Part token = Next();
    if (token.IsSymbol('(')) {
      ReadSize(column);
      token = Next();
    }
    // Modifiers may come in any order and may repeat. A NOT that is not followed by NULL, or a
    // PRIMARY not followed by KEY, falls through to the final branch and throws as unexpected;
    // NULL alone changes nothing.
    for (; token.IsWord(); token = Next()) {
      if (token.IsWord("NOT") && Next().IsWord("NULL")) {
        column.not_null = true;
      } else if (token.IsWord("NULL")) {
      } else if (token.IsWord("PRIMARY") && Next().IsWord("KEY")) {
        column.primary_key = true;
      } else if (token.IsWord("UNIQUE")) {
        column.unique = true;
      } else {
        throw Error("unexpected \"" + token.text + "\" in the definition of column \"" +
                    column.name + "\"");
      }
    }
    // A quoted name or a symbol in modifier place ends the loop and must be the ',' or ')' that
    // ends the column.
    if (!token.IsSymbol(',') && !token.IsSymbol(')')) {
      throw Error("expected \",\" or \")\" after column \"" + column.name + "\", found " +
                  token.Shown());
    }
    definition_.columns.push_back(std::move(column));
    return token;
  }

  int ReadNumber(const JetColumnDefinition& column) {
    const Part size = Next();
    int value = 0;
    const char* end = size.text.data() + size.text.size();
    // The whole word must parse as an int. "10.5", which the tokenizer reads as one word, and a
    // number past int's range both fail here.
    if (!size.IsWord() || std::from_chars(size.text.data(), end, value).ptr != end || value < 0) {
      throw Error("the size of column \"" + column.name + "\" is not a whole number");
    }
    return value;
  }

  // The size after "(": text(n), decimal(p) or decimal(p,s).
  void ReadSize(JetColumnDefinition& column) {
    const int first = ReadNumber(column);
    std::optional<int> second;
    Part token = Next();
    if (token.IsSymbol(',')) {
      second = ReadNumber(column);
      token = Next();
    }
    if (!token.IsSymbol(')')) {
      throw Error("expected \")\" after the size of column \"" + column.name + "\"");
    }
    const std::string& type = column.written_type;
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) about a literal added to
    // a temporary string.
    std::string written = type;
    written.append("(").append(std::to_string(first));
    if (second) written.append(",").append(std::to_string(*second));
    written.append(")");
    const std::string is = "the column \"" + column.name + "\" is " + written;
    // Only a text type with one size, or a decimal type, may take a size. Decimal(5) passes the
    // scale test because an empty optional compares below any int, and its scale becomes 0.
    // Decimal(10,2) sets size 10 and scale 2.
    if (column.type.holds == JetHolds::Text && !second) {
      if (first < 1)
        throw Error("the size of column \"" + column.name + "\" is not a whole number");
      if (first > kJetMaxTextSize) {
        throw Error(is + ", but text holds at most " + std::to_string(kJetMaxTextSize) +
                    " characters; use memo for longer text");
      }
      column.type.size = first;
    } else if (column.type.holds == JetHolds::Decimal) {
      if (first < 1 || first > kJetMaxDecimalPrecision) {
        throw Error(is + ", but decimal holds from 1 to " +
                    std::to_string(kJetMaxDecimalPrecision) + " digits");
      }
      if (second > first) {
        throw Error(is + ", which has more digits after the decimal point than in all");
      }
      column.type.size = first;
      column.type.scale = second.value_or(0);
    } else if (column.type.holds == JetHolds::Text) {
      throw Error("the type " + type + " of column \"" + column.name +
                  "\" takes one size, its characters");
    } else {
      throw Error("the type " + type + " of column \"" + column.name + "\" takes no size");
    }
    // The written type is rebuilt from the parsed numbers, so text( 040 ) is kept as "text(40)".
    column.written_type = written;
  }

  // A counter is the table's one key: the engine numbers rows through it alone.
  void CheckKeys() const {
    int counters = 0;
    int keys = 0;
    for (const JetColumnDefinition& column : definition_.columns) {
      if (column.type.holds == JetHolds::Counter) ++counters;
      if (column.primary_key && column.type.holds != JetHolds::Counter) ++keys;
    }
    // At most one counter is allowed, and a counter excludes other PRIMARY KEY columns. A counter
    // itself marked PRIMARY KEY is not counted among the keys. A counter plus an integer PRIMARY
    // KEY throws.
    if (counters > 1 || (counters == 1 && keys > 0)) {
      throw Error("a counter column is the table's key, so the table can have no other key column");
    }
  }

  const JetTokens& tokens_;
  std::size_t next_ = 0;
  JetTableDefinition definition_;
};

}  // namespace

bool StartsWithJetCreateTable(std::string_view sql) {
  JetTokenReader reader(sql);
  const auto is = [&](std::string_view word) {
    const std::optional<JetToken> token = reader.Next();
    return token && token->kind == JetToken::Kind::Word &&
           EqualIgnoringAsciiCase(sql.substr(token->begin, token->end - token->begin), word);
  };
  // Only two tokens are read. An unclosed comment or quote among them gives false instead of
  // throwing.
  try {
    return is("CREATE") && is("TABLE");
  } catch (const EngineError&) {
    return false;
  }
}

JetTableDefinition ParseJetCreateTable(std::string_view sql) {
  return ParseJetCreateTable(JetTokens(sql));
}

JetTableDefinition ParseJetCreateTable(const JetTokens& tokens) {
  return CreateTableReader(tokens).Read();
}

// ---- parameters ------------------------------------------------------------------------------

namespace {

// Marks "no such token" wherever a token index is expected.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr int kMaxParameter = 32766;  // SQLite's limit, within the server's

// The statement's grammar as far as parameters need it: where INSERT's column list and its
// VALUES rows are, and where an UPDATE's assignments are.
class ParameterReading {
 public:
  // Statements other than INSERT and UPDATE get no structure here, so their placeholders can only
  // take a column through ComparedColumn.
  explicit ParameterReading(const JetTokens& tokens)
      : tokens_(tokens), count_(tokens.size()), assigned_(tokens.size(), false) {
    while (count_ > 0 && tokens_.IsSymbol(tokens_[count_ - 1], ';')) --count_;
    if (count_ == 0) return;
    if (tokens_.IsWord(tokens_[0], "INSERT")) ReadInsert();
    if (tokens_.IsWord(tokens_[0], "UPDATE")) ReadUpdate();
  }

  std::vector<JetParameter> Parameters() const {
    std::vector<JetParameter> parameters;
    int highest = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const JetToken& token = tokens_[i];
      if (token.kind != JetToken::Kind::Placeholder) continue;
      JetParameter parameter;
      parameter.token = i;
      // A bare "?" is one more than the highest number so far, so "?3, ?, ?" gives 3, 4 and 5.
      // "?0" or "?99999" is numbered as a bare "?".
      parameter.number = highest + 1;
      const std::string_view raw = tokens_.Raw(token);
      // "?N" is parameter N (SQLite's rule, kept on every engine); a number no engine binds
      // counts as a "?".
      int written = 0;
      const auto [end, error] = std::from_chars(raw.data() + 1, raw.data() + raw.size(), written);
      if (raw.size() > 1 && error == std::errc() && written >= 1 && written <= kMaxParameter) {
        parameter.number = written;
      }
      highest = std::max(highest, parameter.number);
      if (const auto row = in_row_.find(i); row != in_row_.end()) {
        // A value of a VALUES row: its column is the list's column at its place.
        parameter.column = row->second;
        // Stored alone means the placeholder is the whole value, with "(" or "," on its left and
        // "," or ")" on its right. "(?+1)" keeps its column but is not stored alone.
        parameter.stored_alone = tokens_.IsSymbolOf(tokens_[i - 1], "(,") && i + 1 < count_ &&
                                 tokens_.IsSymbolOf(tokens_[i + 1], ",)");
      } else if (const std::size_t compared = ComparedColumn(i); compared != kNone) {
        parameter.column = compared;
        // A WHERE comparison is never in assigned_, so it gets a column but is never stored alone.
        // An assignment is stored alone only when nothing follows it before the next "," or
        // clause.
        parameter.stored_alone = assigned_[i] && EndsAssignment(i + 1);
      }
      parameters.push_back(parameter);
    }
    return parameters;
  }

 private:
  // After the table name: a name, perhaps qualified by its schema.
  std::size_t AfterName(std::size_t i) const {
    if (i >= count_ || !tokens_.IsName(tokens_[i])) return kNone;
    ++i;
    while (i + 1 < count_ && tokens_.IsSymbol(tokens_[i], '.') && tokens_.IsName(tokens_[i + 1])) {
      i += 2;
    }
    return i;
  }

  // INSERT INTO t (columns) VALUES (...), (...)
  void ReadInsert() {
    if (count_ < 2 || !tokens_.IsWord(tokens_[1], "INTO")) return;
    std::size_t i = AfterName(2);
    if (i == kNone || i >= count_ || !tokens_.IsSymbol(tokens_[i], '(')) return;
    // The '(' token has the outer depth, so the column names are one level inside it.
    const std::int32_t inside = tokens_[i].depth + 1;
    std::vector<std::size_t> columns;
    for (++i; i < count_ && !(tokens_.IsSymbol(tokens_[i], ')') && tokens_[i].depth < inside);
         ++i) {
      // A column is the first token after "(" or "," at that level. A slot that is not a name
      // still takes a place, as kNone, so that value positions line up with the list.
      if (tokens_[i].depth != inside || !tokens_.IsSymbolOf(tokens_[i - 1], "(,")) continue;
      columns.push_back(tokens_.IsName(tokens_[i]) ? i : kNone);
    }
    // VALUES must follow the column list's ')' directly; rows is the depth of the rows' own
    // parentheses.
    if (i + 2 >= count_ || !tokens_.IsWord(tokens_[i + 1], "VALUES")) return;
    const std::int32_t rows = tokens_[i + 2].depth;
    std::size_t value = 0;
    for (i += 2; i < count_ && tokens_[i].depth >= rows; ++i) {
      const JetToken& token = tokens_[i];
      // At the rows' depth, '(' starts a new row and resets the value index; ')' and ',' pass, and
      // anything else ends the rows.
      if (token.depth == rows) {
        if (tokens_.IsSymbol(token, '(')) {
          value = 0;
        } else if (!tokens_.IsSymbolOf(token, "),")) {
          break;  // RETURNING, ON CONFLICT: the rows are over
        }
      } else if (token.depth == rows + 1 && tokens_.IsSymbol(token, ',')) {
        ++value;
      } else if (token.depth == rows + 1 && value < columns.size() &&
                 token.kind == JetToken::Kind::Placeholder && columns[value] != kNone) {
        in_row_[i] = columns[value];
      }
    }
  }

  // UPDATE t SET column = ..., column = ... WHERE ...: the placeholders right after an
  // assignment's "=".
  void ReadUpdate() {
    // Without a SET at depth 0, i runs to count_ and no assignment is marked.
    std::size_t i = 1;
    while (i < count_ && !(tokens_[i].depth == 0 && tokens_.IsWord(tokens_[i], "SET"))) ++i;
    bool assignment_starts = true;
    for (++i; i < count_ && !EndsSetList(tokens_[i]); ++i) {
      const JetToken& token = tokens_[i];
      if (token.depth != 0) continue;
      if (tokens_.IsSymbol(token, ',')) {
        assignment_starts = true;
      } else if (assignment_starts && tokens_.IsSymbol(token, '=')) {
        assignment_starts = false;
        if (i + 1 < count_ && tokens_[i + 1].kind == JetToken::Kind::Placeholder) {
          assigned_[i + 1] = true;
        }
      }
    }
  }

  bool EndsSetList(const JetToken& token) const {
    return token.depth == 0 && (tokens_.IsWord(token, "WHERE") || tokens_.IsWord(token, "FROM") ||
                                tokens_.IsWord(token, "RETURNING"));
  }

  // Whether token `i` is where an assignment's value ends: the end of the statement, the next
  // assignment, or the clause after the SET list.
  bool EndsAssignment(std::size_t i) const {
    return i >= count_ || EndsSetList(tokens_[i]) ||
           (tokens_[i].depth == 0 && tokens_.IsSymbol(tokens_[i], ','));
  }

  // The column a placeholder is compared with or assigned to: "column = ?", "column <= ?".
  std::size_t ComparedColumn(std::size_t i) const {
    std::size_t j = i;
    while (j > 0 && tokens_.IsSymbolOf(tokens_[j - 1], "=<>")) --j;
    if (j == i || j == 0) return kNone;
    const JetToken& column = tokens_[j - 1];
    // A number word such as the 1 in "1 = ?" is not a column.
    if (!tokens_.IsName(column) || tokens_.IsNumber(column)) return kNone;
    return j - 1;
  }

  const JetTokens& tokens_;
  std::size_t count_;  // the tokens of the statement, without its semicolons
  // For a placeholder that is a value of a VALUES row, its column's token.
  std::unordered_map<std::size_t, std::size_t> in_row_;
  std::vector<bool> assigned_;  // placeholders right after an assignment's "="
};

}  // namespace

std::vector<JetParameter> FindJetParameters(const JetTokens& tokens) {
  return ParameterReading(tokens).Parameters();
}

std::vector<std::string> JetParameterTargets(const JetTokens& tokens,
                                             const std::vector<JetParameter>& parameters) {
  std::vector<std::string> targets;
  std::vector<bool> seen;
  for (const JetParameter& parameter : parameters) {
    // Targets are indexed by parameter number minus one. The first placeholder with a number
    // decides its target, and numbers never used stay "".
    const std::size_t index = static_cast<std::size_t>(parameter.number - 1);
    if (targets.size() <= index) {
      targets.resize(index + 1);
      seen.resize(index + 1);
    }
    if (seen[index]) continue;
    seen[index] = true;
    // For "UPDATE t SET a = ?2 WHERE b = ?1", target 0 is "" (b is only compared) and target 1 is
    // "a", without quotes.
    if (parameter.stored_alone && parameter.column) targets[index] = tokens.Text(*parameter.column);
  }
  return targets;
}

int OneParameterStoredInto(const std::vector<std::string>& targets, std::string_view column,
                           bool (*same)(std::string_view, std::string_view)) {
  int found = -1;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // Two parameters stored into the same column give -1. The rows of "INSERT INTO t (a) VALUES
    // (?), (?)" give targets "a" and "a", hence -1.
    if (targets[i].empty() || !same(targets[i], column)) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

}  // namespace engine
