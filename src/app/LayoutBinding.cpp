#include "app/LayoutBinding.h"

#include "engine/Exception.h"

namespace {

// `path` as the value of a connection-string pair: quoted when it holds what would end the
// value or be trimmed from it.
std::string ConnectionStringValue(std::string_view path) {
  const bool needs_quotes = path.find_first_of(";\"") != std::string_view::npos ||
                            (!path.empty() && (path.front() == ' ' || path.back() == ' '));
  if (!needs_quotes) return std::string(path);
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// UTF-8 `text` as it is written inside a quoted string of the Windows-1251 layout: a quote
// doubled, and every character beyond ASCII as a character code ('...'#1080'...'), so that it
// reads back as the same character whatever the code page.
std::string LayoutStringContent(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte == '\'') out += '\'';
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
      throw Exception("The database path is not valid UTF-8 text");
    }
    char32_t code = byte & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out += "'#" + std::to_string(static_cast<unsigned long>(code)) + "'";
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace

std::string BindLayoutToDatabase(std::string_view layout, std::string_view path) {
  constexpr std::string_view kKey = "Data Source=";
  const std::size_t start = layout.find(kKey);
  if (start == std::string_view::npos) throw Exception("The layout names no data source");
  const std::size_t value = start + kKey.size();
  // The stored value runs to the next ';' of the connection string, or is quoted.
  std::size_t end = std::string_view::npos;
  if (value < layout.size() && layout[value] == '"') {
    for (std::size_t i = value + 1; i < layout.size(); ++i) {
      if (layout[i] != '"') continue;
      if (i + 1 < layout.size() && layout[i + 1] == '"') {
        ++i;
        continue;
      }
      end = i + 1;
      break;
    }
  } else {
    end = layout.find(';', value);
  }
  if (end == std::string_view::npos) {
    throw Exception(
        "The layout's data source is not followed by the rest of its connection string");
  }
  return std::string(layout.substr(0, value)) + LayoutStringContent(ConnectionStringValue(path)) +
         std::string(layout.substr(end));
}
