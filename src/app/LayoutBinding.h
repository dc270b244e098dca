#pragma once

#include <string>
#include <string_view>

// `layout` (a stored layout of the main window) with the "Data Source" of its connection string
// replaced by `path`: the same window bound to another database. Throws Exception when the
// layout names no data source.
std::string BindLayoutToDatabase(std::string_view layout, std::string_view path);
