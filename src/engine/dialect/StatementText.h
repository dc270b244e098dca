#pragma once

#include <optional>
#include <string>
#include <string_view>

// Statement text as every engine reads, writes and shows it: blanks, quoted names, and the
// statement a message is about.
namespace engine {

// The blanks SQL skips between tokens.
constexpr bool IsSqlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// `text` without the spaces and tabs at either end, as a setting or a word of one is read.
std::string_view Trim(std::string_view text);

// The first non-blank line of a statement, trimmed and cut to a length that fits a message
// ("..." after a cut, which never splits a UTF-8 character).
std::string FirstLine(std::string_view sql);

// The statement an error came from, on a line of its own; "" for no statement. In parentheses,
// so that the full stop the error box adds after a message does not look like part of the SQL.
std::string InStatement(std::string_view statement);

// `name` as a quoted SQL name: in double quotes, each double quote in it doubled.
std::string QuoteSqlName(std::string_view name);

// `text` as an SQL string literal: in single quotes, each single quote in it doubled.
std::string QuoteSqlText(std::string_view text);

// Reads a name written by QuoteSqlName from the front of `text` and removes it from `text`;
// nothing, and `text` unchanged, when `text` does not start with one.
std::optional<std::string> TakeQuotedSqlName(std::string_view& text);

}  // namespace engine
