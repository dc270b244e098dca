/*
 * Recognises one narrow form of statement: SELECT or INSERT, then at the outer level FROM one
 * table, WHERE one column, IN and a list of whole-number literals, with only semicolons after. It
 * returns the table, the column, the smallest and largest keys, the offsets of IN and of the list,
 * and the keys written again between brackets the caller chooses. Reader wraps JetTokenReader with
 * raw-text slicing and keyword tests that ignore ASCII case. Find reads the tokens once and
 * answers nullopt on any departure from the form. FindJetKeyList also turns a thrown EngineError
 * into nullopt.
 */
#include "engine/JetKeyList.h"

#include <charconv>

#include "engine/AsciiCase.h"
#include "engine/Exception.h"
#include "engine/JetSyntax.h"

namespace engine {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view sql) : sql_(sql), tokens_(sql) {}

  std::optional<JetToken> Next() { return tokens_.Next(); }
  std::string_view Raw(const JetToken& token) const {
    // Slices the original text by the token's offsets, so a quoted Name keeps its quotes here.
    return sql_.substr(token.begin, token.end - token.begin);
  }
  bool IsWord(const std::optional<JetToken>& token, std::string_view word) const {
    return token && token->kind == JetToken::Kind::Word &&
           EqualIgnoringAsciiCase(Raw(*token), word);
  }
  bool IsSymbol(const std::optional<JetToken>& token, char symbol) const {
    // Tests only the character at the token's start.
    return token && token->kind == JetToken::Kind::Symbol && sql_[token->begin] == symbol;
  }
  static bool IsName(const std::optional<JetToken>& token) {
    return token && (token->kind == JetToken::Kind::Word || token->kind == JetToken::Kind::Name);
  }
  // A name without its quotes.
  std::string Name(const JetToken& token) const {
    if (token.kind != JetToken::Kind::Name) return std::string(Raw(token));
    return JetTokens(Raw(token)).Text(0);
  }

 private:
  std::string_view sql_;
  JetTokenReader tokens_;
};

bool AllDigits(std::string_view text) {
  // Empty text is not digits, so a "-" with no number after it fails.
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<JetKeyList> Find(std::string_view sql, char open, char close) {
  Reader reader(sql);
  std::optional<JetToken> token = reader.Next();
  if (!reader.IsWord(token, "SELECT") && !reader.IsWord(token, "INSERT")) return std::nullopt;
  // Up to the one FROM at the outer level.
  for (;;) {
    token = reader.Next();
    // Running out of tokens, or any placeholder before FROM, rejects the statement.
    if (!token || token->kind == JetToken::Kind::Placeholder) return std::nullopt;
    // Tokens inside parentheses, such as a subquery or a function call, are skipped; only
    // outer-level keywords count, so an outer WHERE before FROM rejects.
    if (token->depth != 0) continue;
    if (reader.IsWord(token, "WHERE")) return std::nullopt;
    if (reader.IsWord(token, "FROM")) break;
  }
  JetKeyList list;
  token = reader.Next();
  if (!Reader::IsName(token) || token->depth != 0) return std::nullopt;
  list.table = reader.Name(*token);
  // WHERE must follow the table name at once, so an alias, a join or a second table rejects.
  if (!reader.IsWord(reader.Next(), "WHERE")) return std::nullopt;
  token = reader.Next();
  if (!Reader::IsName(token)) return std::nullopt;
  list.column = reader.Name(*token);
  token = reader.Next();
  if (reader.IsSymbol(token, '.')) {
    // Qualified by the table it reads, spelt as the FROM spells it.
    if (list.column != list.table) return std::nullopt;
    token = reader.Next();
    if (!Reader::IsName(token)) return std::nullopt;
    list.column = reader.Name(*token);
    token = reader.Next();
  }
  if (!reader.IsWord(token, "IN")) return std::nullopt;
  list.in = token->begin;
  token = reader.Next();
  // Only an outer-level "(" opens the list; list.begin keeps its offset, as list.in keeps that of
  // IN.
  if (!reader.IsSymbol(token, '(') || token->depth != 0) return std::nullopt;
  list.begin = token->begin;
  list.keys += open;
  bool first = true;
  for (;;) {
    token = reader.Next();
    bool negative = false;
    // A minus comes as its own symbol token and is joined to the digits below, so from_chars sees
    // "-5".
    if (reader.IsSymbol(token, '-')) {
      negative = true;
      token = reader.Next();
    }
    // Only plain decimal digits pass: "+3", "0x10" and "1.5" all reject, the last because "."
    // follows "1".
    if (!token || token->kind != JetToken::Kind::Word || !AllDigits(reader.Raw(*token))) {
      return std::nullopt;
    }
    std::string digits = negative ? "-" : "";
    digits += reader.Raw(*token);
    std::int64_t key = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), key);
    // A key beyond the 64-bit range, such as 9223372036854775808, rejects the statement;
    // -9223372036854775808 still parses, since the minus was joined first.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // The first key sets both bounds: (5, -2, 9) gives smallest -2 and largest 9.
    if (first || key < list.smallest) list.smallest = key;
    if (first || key > list.largest) list.largest = key;
    if (!first) list.keys += ',';
    first = false;
    char text[24];
    // Keys are written again in plain form: with open "[" and close "]", (007, -0) gives "[7,0]".
    // Twenty-four chars hold the longest int64.
    list.keys.append(text, std::to_chars(text, text + sizeof text, key).ptr);
    token = reader.Next();
    if (reader.IsSymbol(token, ',')) continue;
    // Anything else, such as "(1,)" or "(1 2)", rejects.
    if (reader.IsSymbol(token, ')') && token->depth == 0) break;
    return std::nullopt;
  }
  // list.end is the offset just past ")".
  list.end = token->end;
  list.keys += close;
  while ((token = reader.Next())) {
    // A trailing ORDER BY or AND after the list rejects.
    if (!reader.IsSymbol(token, ';')) return std::nullopt;
  }
  return list;
}

}  // namespace

std::optional<JetKeyList> FindJetKeyList(std::string_view sql, char open, char close) {
  try {
    return Find(sql, open, close);
  } catch (const EngineError&) {
    return std::nullopt;  // the engine's own reading reports what is wrong
  }
}

}  // namespace engine
