#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "import/AccessFile.h"

// Copying one Access table into the target database.
namespace import {

struct CopyResult {
  std::int64_t rows = 0;
  double seconds = 0;
  std::string error;  // empty when the table was copied
  // What the copied table lacks, a line each naming the table: keys that could not be read, a
  // NOT NULL that the file's rows break, rounded digits.
  std::vector<std::string> warnings;
  bool copied() const { return error.empty(); }
};

struct CopyOptions {
  // Drop a table of that name in the target and create it again; otherwise such a table is
  // refused and left as it is.
  bool replace = false;
  // Called now and then with the rows copied so far.
  std::function<void(std::int64_t rows)> progress;
};

// Surveys `table` (AccessFile::Survey), creates it in `target` (its columns in the dialect's
// types, its primary key and unique indexes) and copies its rows, in one transaction: when anything
// fails (a value the target refuses, damage in the file, the target going away) nothing of the
// table stays in the target, and the result names the table and says why. Never throws for a table
// that cannot be copied; throws only what `progress` throws.
CopyResult CopyTable(AccessFile& source, const AccessTable& table, engine::Connection& target,
                     const CopyOptions& options);

}  // namespace import
