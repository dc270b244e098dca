/*
 * Turns "Key=Value" text separated by ";" into an ordered list of pairs, trimming spaces, tabs and
 * line breaks around keys and unquoted values, and throws Exception at the first malformed
 * setting. Lookups then scan the pairs in order ignoring ASCII case: Find returns the first match,
 * and Get and AddIfMissing both rest on Find.
 */
#include "engine/ConnectionString.h"

#include <string>

#include "engine/AsciiCase.h"
#include "engine/Exception.h"

namespace engine {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Positions are counted from 1, as a person counts characters. The malformed text itself is
// never quoted: it may be a password.
[[noreturn]] void Malformed(std::size_t index, const char* why) {
  throw Exception("The connection string is malformed at character " + std::to_string(index + 1) +
                  ": " + why + ".");
}

}  // namespace

ConnectionString ConnectionString::Parse(std::string_view text) {
  ConnectionString result;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    while (i < text.size() && text[i] != '=' && text[i] != ';') ++i;
    const std::string_view key = Trim(text.substr(start, i - start));
    // Reaching ";" or the end before any "=" is allowed only for a blank segment.
    if (i == text.size() || text[i] == ';') {
      // Empty segments (";;", a trailing ";") carry nothing and are allowed.
      if (!key.empty()) Malformed(start, "a setting has no \"=\"");
      ++i;
      continue;
    }
    if (key.empty()) Malformed(start, "a setting has no name before \"=\"");
    ++i;  // past '='
    std::size_t value_start = i;
    while (value_start < text.size() && IsSpace(text[value_start])) ++value_start;
    std::string value;
    // A value is quoted only when its first non-space character is a quote; inside, a doubled
    // quote gives one, so "a""b" yields a"b.
    if (value_start < text.size() && text[value_start] == '"') {
      std::size_t j = value_start + 1;
      for (;;) {
        if (j >= text.size()) Malformed(value_start, "a quoted value has no closing quote");
        if (text[j] == '"') {
          if (j + 1 < text.size() && text[j + 1] == '"') {
            value += '"';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += text[j++];
      }
      while (j < text.size() && IsSpace(text[j])) ++j;
      // After the closing quote, only whitespace may come before ";" or the end of the text.
      if (j < text.size() && text[j] != ';') Malformed(j, "unexpected text after a quoted value");
      i = j;
    } else {
      std::size_t j = value_start;
      while (j < text.size() && text[j] != ';') ++j;
      // An unquoted value runs to the next ";" and may hold "=", so "a=b=c" gives key a and value
      // "b=c".
      value = std::string(Trim(text.substr(value_start, j - value_start)));
      i = j;
    }
    result.pairs_.emplace_back(std::string(key), std::move(value));
    if (i < text.size()) ++i;  // past ';'
  }
  return result;
}

std::optional<std::string> ConnectionString::Find(std::string_view key) const {
  for (const auto& [name, value] : pairs_) {
    // When a key is repeated, the first pair wins; later duplicates stay in pairs(), but Find
    // never returns them.
    if (EqualIgnoringAsciiCase(name, key)) return value;
  }
  return std::nullopt;
}

std::string ConnectionString::Get(std::string_view key, std::string_view fallback) const {
  std::optional<std::string> value = Find(key);
  return value ? *value : std::string(fallback);
}

void ConnectionString::AddIfMissing(std::string key, std::string value) {
  if (!Find(key)) pairs_.emplace_back(std::move(key), std::move(value));
}

}  // namespace engine
