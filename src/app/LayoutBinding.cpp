#include "app/LayoutBinding.h"

#include "engine/Exception.h"

std::string BindLayoutToDatabase(std::string_view layout, std::string_view path) {
  constexpr std::string_view kKey = "Data Source=";
  const std::size_t start = layout.find(kKey);
  if (start == std::string_view::npos) throw Exception("The layout names no data source");
  const std::size_t value = start + kKey.size();
  // The value runs to the next ';' of the connection string, or is quoted.
  std::size_t end = value;
  if (end < layout.size() && layout[end] == '"') {
    for (++end; end < layout.size(); ++end) {
      if (layout[end] == '"' && !(end + 1 < layout.size() && layout[end + 1] == '"')) break;
      if (layout[end] == '"') ++end;
    }
    ++end;
  } else {
    end = layout.find(';', value);
  }
  std::string quoted;
  const bool needs_quotes = path.find_first_of(";\"") != std::string_view::npos;
  if (needs_quotes) quoted += '"';
  for (char c : path) {
    if (c == '"') quoted += '"';
    if (c == '\'') quoted += '\'';  // the layout's own string quoting
    quoted += c;
  }
  if (needs_quotes) quoted += '"';
  return std::string(layout.substr(0, value)) + quoted + std::string(layout.substr(end));
}
