/*
 * Helpers for reading, quoting and showing statement text. FirstLine gives a message a short
 * excerpt, the two quoting functions escape a name or a literal by doubling its quote, and
 * TakeQuotedSqlName reverses QuoteSqlName; none keeps state.
 */
#include "engine/dialect/StatementText.h"

namespace engine {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string FirstLine(std::string_view sql) {
  constexpr std::size_t kMax = 100;
  while (!sql.empty() && IsSqlBlank(sql.front())) sql.remove_prefix(1);
  // Leading blanks, newlines among them, are skipped first, so the line kept is the first that is
  // not blank; everything from the first CR or LF after it is dropped.
  sql = sql.substr(0, sql.find_first_of("\r\n"));
  while (!sql.empty() && IsSqlBlank(sql.back())) sql.remove_suffix(1);
  if (sql.size() <= kMax) return std::string(sql);
  // Starting at byte 100, steps back over continuation bytes (10xxxxxx), so a character whose
  // first byte sits at `cut` is dropped whole rather than split.
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80) --cut;  // UTF-8
  return std::string(sql.substr(0, cut)) + "...";
}

std::string InStatement(std::string_view statement) {
  return statement.empty() ? std::string() : "\n(in the statement: " + std::string(statement) + ")";
}

std::string QuoteSqlName(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string QuoteSqlText(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + '\'';
}

// Reading `"a""b"x` yields a"b and leaves `x` in `text`; with no closing quote it returns nothing
// before anything is removed.
std::optional<std::string> TakeQuotedSqlName(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string name;
  std::size_t i = 1;
  for (;;) {
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        name += '"';
        i += 2;
        continue;
      }
      break;
    }
    name += text[i++];
  }
  // Skips the closing quote as well as the name.
  text.remove_prefix(i + 1);
  return name;
}

}  // namespace engine
