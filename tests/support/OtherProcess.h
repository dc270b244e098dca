#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Runs `sql` (several statements allowed) on the SQLite database at `path` in a process of its
// own, through a plain sqlite3 connection, as another program would; returns once that process
// has closed its connection: "" when every statement ran, else SQLite's message.
std::string RunSqlInAnotherProcess(const std::filesystem::path& path, const std::string& sql);

}  // namespace testing_support
