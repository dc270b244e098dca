#include "engine/dialect/JetKeyList.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "engine/AsciiCase.h"
#include "engine/Exception.h"
#include "engine/dialect/JetSyntax.h"

namespace engine {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view sql) : sql_(sql), tokens_(sql) {}

  // Tokens are read from `at` on, at the outer level, their places still counted from the start.
  void ReadFrom(std::size_t at) {
    tokens_ = JetTokenReader(sql_.substr(at));
    base_ = at;
  }
  std::optional<JetToken> Next() {
    std::optional<JetToken> token = tokens_.Next();
    if (token) {
      token->begin += base_;
      token->end += base_;
    }
    return token;
  }
  std::string_view Raw(const JetToken& token) const {
    return sql_.substr(token.begin, token.end - token.begin);
  }
  bool IsWord(const std::optional<JetToken>& token, std::string_view word) const {
    return token && token->kind == JetToken::Kind::Word &&
           EqualIgnoringAsciiCase(Raw(*token), word);
  }
  bool IsSymbol(const std::optional<JetToken>& token, char symbol) const {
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
  std::size_t base_ = 0;
};

// Takes `key` into the list's smallest and largest.
void Bound(JetKeyList& list, std::int64_t key, bool first) {
  if (first || key < list.smallest) list.smallest = key;
  if (first || key > list.largest) list.largest = key;
}

// Adds `key` to the list.
void AddKey(JetKeyList& list, std::int64_t key, bool first) {
  Bound(list, key, first);
  if (!first) list.keys += ',';
  char text[24];
  list.keys.append(text, std::to_chars(text, text + sizeof text, key).ptr);
}

// The keys of a list written as the program writes it, "3,7,-12)" from `at` on, read byte by
// byte: far quicker than token by token over millions of keys. That spelling is already the
// list's plain form, so it is taken over whole. Gives the place after the ')', or nothing for any
// other spelling (spaces, comments, "007", "-0"), which the tokens then read.
std::optional<std::size_t> ReadPlainKeys(std::string_view sql, std::size_t at, JetKeyList& list) {
  const std::size_t list_begin = at;
  for (bool first = true;; first = false) {
    const std::size_t key_begin = at;
    if (at < sql.size() && sql[at] == '-') ++at;
    const std::size_t digits = at;
    while (at < sql.size() && sql[at] >= '0' && sql[at] <= '9') ++at;
    if (at == digits || at == sql.size() || (sql[digits] == '0' && at - key_begin > 1)) break;
    std::int64_t key = 0;
    const auto [end, error] = std::from_chars(sql.data() + key_begin, sql.data() + at, key);
    if (error != std::errc() || end != sql.data() + at) break;
    Bound(list, key, first);
    if (sql[at] == ')') {
      // Room for the closing character too: at millions of keys, growing the list by one
      // character would copy it whole.
      list.keys.reserve(list.keys.size() + (at - list_begin) + 1);
      list.keys.append(sql.substr(list_begin, at - list_begin));
      return at + 1;
    }
    if (sql[at++] != ',') break;
  }
  return std::nullopt;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The list, once nothing but semicolons follows it.
std::optional<JetKeyList> Closed(Reader& reader, JetKeyList list, char close) {
  while (const std::optional<JetToken> token = reader.Next()) {
    if (!reader.IsSymbol(token, ';')) return std::nullopt;
  }
  list.keys += close;
  return std::optional<JetKeyList>(std::move(list));  // a list of millions of keys, not copied
}

std::optional<JetKeyList> Find(std::string_view sql, char open, char close) {
  Reader reader(sql);
  std::optional<JetToken> token = reader.Next();
  if (!reader.IsWord(token, "SELECT") && !reader.IsWord(token, "INSERT")) return std::nullopt;
  // Up to the one FROM at the outer level.
  for (;;) {
    token = reader.Next();
    if (!token || token->kind == JetToken::Kind::Placeholder) return std::nullopt;
    if (token->depth != 0) continue;
    if (reader.IsWord(token, "WHERE")) return std::nullopt;
    if (reader.IsWord(token, "FROM")) break;
  }
  JetKeyList list;
  token = reader.Next();
  if (!Reader::IsName(token) || token->depth != 0) return std::nullopt;
  list.table = reader.Name(*token);
  if (!reader.IsWord(reader.Next(), "WHERE")) return std::nullopt;
  token = reader.Next();
  if (!Reader::IsName(token)) return std::nullopt;
  list.condition = token->begin;
  list.column_end = token->end;
  list.column = reader.Name(*token);
  token = reader.Next();
  if (reader.IsSymbol(token, '.')) {
    // Qualified by the table it reads, spelt as the FROM spells it.
    if (list.column != list.table) return std::nullopt;
    token = reader.Next();
    if (!Reader::IsName(token)) return std::nullopt;
    list.column_end = token->end;
    list.column = reader.Name(*token);
    token = reader.Next();
  }
  if (!reader.IsWord(token, "IN")) return std::nullopt;
  list.in = token->begin;
  token = reader.Next();
  if (!reader.IsSymbol(token, '(') || token->depth != 0) return std::nullopt;
  list.begin = token->begin;
  list.keys += open;
  if (const std::optional<std::size_t> end = ReadPlainKeys(sql, token->end, list)) {
    list.end = *end;
    reader.ReadFrom(*end);
    return Closed(reader, std::move(list), close);
  }
  bool first = true;
  for (;;) {
    token = reader.Next();
    bool negative = false;
    if (reader.IsSymbol(token, '-')) {
      negative = true;
      token = reader.Next();
    }
    if (!token || token->kind != JetToken::Kind::Word || !AllDigits(reader.Raw(*token))) {
      return std::nullopt;
    }
    std::string digits = negative ? "-" : "";
    digits += reader.Raw(*token);
    std::int64_t key = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), key);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    AddKey(list, key, first);
    first = false;
    token = reader.Next();
    if (reader.IsSymbol(token, ',')) continue;
    if (reader.IsSymbol(token, ')') && token->depth == 0) break;
    return std::nullopt;
  }
  list.end = token->end;
  return Closed(reader, std::move(list), close);
}

}  // namespace

std::optional<JetKeyList> FindJetKeyList(std::string_view sql, char open, char close) {
  try {
    return Find(sql, open, close);
  } catch (const EngineError&) {
    return std::nullopt;  // the engine's own reading reports what is wrong
  }
}

std::optional<std::vector<JetKeyRun>> JetKeyRuns(const JetKeyList& list, std::size_t most) {
  if (list.keys.size() < 2 || list.smallest == std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  // The keys as the list gives them: in the order of a view, which may be any order.
  std::vector<std::int64_t> keys;
  const char* at = list.keys.data() + 1;
  const char* const end = list.keys.data() + list.keys.size() - 1;
  bool ascending = true;
  while (at < end) {
    std::int64_t key = 0;
    const auto [next, error] = std::from_chars(at, end, key);
    if (error != std::errc()) return std::nullopt;
    if (!keys.empty() && key < keys.back()) ascending = false;
    keys.push_back(key);
    at = next + 1;  // past the comma
  }
  if (!ascending) std::sort(keys.begin(), keys.end());
  std::vector<JetKeyRun> runs;
  for (const std::int64_t key : keys) {
    if (!runs.empty() && key <= runs.back().last + 1) {
      runs.back().last = std::max(runs.back().last, key);
      continue;
    }
    if (runs.size() == most) return std::nullopt;
    runs.push_back({key, key});
  }
  return runs;
}

std::string JetKeyRunCondition(std::string_view column, const std::vector<JetKeyRun>& runs) {
  std::string condition;
  char number[24];
  const auto append = [&](std::int64_t value) {
    condition.append(number, std::to_chars(number, number + sizeof number, value).ptr);
  };
  for (const JetKeyRun& run : runs) {
    if (!condition.empty()) condition += " OR ";
    condition += column;
    if (run.first == run.last) {
      condition += " = ";
      append(run.first);
    } else {
      condition += " BETWEEN ";
      append(run.first);
      condition += " AND ";
      append(run.last);
    }
  }
  return condition;
}

}  // namespace engine
