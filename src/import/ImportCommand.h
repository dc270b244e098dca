#pragma once

#include <ostream>
#include <string>
#include <vector>

// The command recordcopy-import SOURCE TARGET [TABLE ...]: its arguments, its run, its output.
namespace import {

// Exit codes.
constexpr int kAllCopied = 0;   // every table arrived whole
constexpr int kSomeFailed = 1;  // a table was not copied, or the source or target is unusable
constexpr int kUsageError = 2;  // the command line is wrong
// Every table arrived, but something was left out: keys that could not be read, a NOT NULL
// that the file's rows break. A warning line says what.
constexpr int kSomethingLeftOut = 3;

// Runs the command with `arguments` (without the program's name). Writes a line per table and a
// summary to `out`, errors and warnings to `err`; a progress bar on `out` only when `terminal` is
// true. Returns the exit code. The target is opened only once the source has been read as an Access
// database, so a bad source leaves the target untouched; a SQLite target that did not exist is
// created, and removed again when no table could be copied into it; an existing one into which
// no table could be copied keeps its journal mode.
int RunImport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
              bool terminal);

}  // namespace import
