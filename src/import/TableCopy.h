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
  // What the user may want to know and nothing lacks: a table of the same name in a later
  // schema of the server's search path, which the new one hides.
  std::vector<std::string> notes;
  bool copied() const { return error.empty(); }
};

// An Access table copied as another table: `table` is the table as it is created in the target
// (its name, columns and keys), and `from` gives, for each of its columns, the column of the
// Access table whose values it takes. A column of `table` typed Double takes any number as a
// double (Currency's and Decimal's exact digits beyond a double's are lost).
struct Reshaped {
  AccessTable table;
  std::vector<std::size_t> from;
};

// The table the window reads as OldTable, from the Access table `source`: its columns `key`,
// `name` and `price` (their names as Access stores them, letter case aside) become OldTableID
// (the primary key, a whole number), OldTable_Name and Price (a double). Throws Exception naming
// a column that is missing or whose type cannot serve.
Reshaped AsOldTable(const AccessTable& source, const std::string& key, const std::string& name,
                    const std::string& price);

struct CopyOptions {
  // Drop a table of that name in the target and create it again; otherwise such a table is
  // refused and left as it is.
  bool replace = false;
  // The table is copied as this one instead (its rows, keys and losses as for that table);
  // nullptr for the table as it is.
  const Reshaped* as = nullptr;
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
