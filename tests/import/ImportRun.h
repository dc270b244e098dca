#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "import/ImportCommand.h"

namespace import_testing {

// What one run of the command gave: its exit code and what it wrote to each stream.
struct Outcome {
  int code;
  std::string out, err;
};

// Runs the command in this process with `arguments`, as if its output were not a terminal.
inline Outcome Import(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = import::RunImport(arguments, out, err, false);
  return {code, out.str(), err.str()};
}

}  // namespace import_testing
