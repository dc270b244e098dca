/*
 * Runs recordcopy-import. It parses the command line, reads every wanted table definition from the
 * Access source, and opens the target only if at least one definition could be read. It then
 * copies each table with CopyTable while a ProgressBar shows the rows. All reading is done before
 * the target is opened, so an unknown table name or an unreadable source returns with no target
 * opened. Each table's result becomes a line on out, with notes, warnings and errors on err. The
 * counts of copied tables and of tables with warnings choose the exit code.
 */
#include "import/ImportCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/AsciiCase.h"
#include "engine/Engine.h"
#include "import/AccessFile.h"
#include "import/ProgressBar.h"
#include "import/TableCopy.h"
#include "import/TargetDatabase.h"

#ifndef RECORDCOPY_VERSION
// Used when the build defines no version; --version prints it.
#define RECORDCOPY_VERSION "unknown"
#endif

namespace import {
namespace {

// Printed on out for --help and -h, which then exit with kAllCopied.
constexpr const char* kUsage =
    "Usage: recordcopy-import [OPTION]... SOURCE TARGET [TABLE]...\n"
    "Copies the tables of the Access database SOURCE (.mdb or .accdb) into TARGET, a SQLite\n"
    "database file (created when missing) or a postgresql:// address, with their column types,\n"
    "primary keys and unique indexes. Without TABLE names, every user table is copied.\n"
    "\n"
    "  --replace          drop a table that exists in TARGET already and create it again\n"
    "                     (without it, such a table is refused and left as it is)\n"
    "  --code-page=N      read the text of an Access 97 file in Windows code page N\n"
    "                     (1252, 1251, ...) instead of the file's own\n"
    "  --as-oldtable TABLE KEY NAME PRICE\n"
    "                     also copy the columns KEY, NAME and PRICE of the Access table\n"
    "                     TABLE as OldTable (OldTableID, OldTable_Name, Price), the table\n"
    "                     recordcopy copies from; PRICE becomes a double\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Each table is copied in one transaction: a table that fails leaves nothing behind.\n"
    "Exit status:\n"
    "  0  every table was copied whole\n"
    "  3  every table was copied, but something was left out, as a warning says (keys that\n"
    "     could not be read, a NOT NULL that the file's rows break)\n"
    "  1  a table was not copied, or SOURCE or TARGET cannot be used\n"
    "  2  the command line is wrong\n"
    "TARGET as a postgresql://[user@]host[:port]/dbname[?param=value...] address, or as\n"
    "libpq's 'host=... dbname=...' settings, holds no password; libpq finds it (~/.pgpass,\n"
    "PGPASSFILE, a service file).\n";

// The parsed command line: tables holds the names after SOURCE and TARGET, in order, and code_page
// stays empty unless --code-page was given.
struct Arguments {
  std::string source;
  std::string target;
  std::vector<std::string> tables;
  std::optional<int> code_page;
  bool replace = false;
  // --as-oldtable: the Access table and its key, name and price columns; empty when not given.
  std::vector<std::string> as_oldtable;
};

// Two places of seconds, as each table line and the summary show them.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

}  // namespace

int RunImport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
              bool terminal) {
  // Prints the message with a pointer to --help and gives kUsageError.
  auto usage_error = [&](const std::string& message) {
    err << "recordcopy-import: " << message << "\nTry 'recordcopy-import --help'.\n";
    return kUsageError;
  };
  Arguments args;
  std::vector<std::string> positional;
  bool options_end = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // A word not starting with '-', an empty word, a lone "-" and anything after "--" are all
    // positional.
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      // --help and --version stop at once, so words after them are never parsed.
      out << kUsage;
      return kAllCopied;
    } else if (arg == "--version") {
      out << "recordcopy-import " << RECORDCOPY_VERSION << "\n";
      return kAllCopied;
    } else if (arg == "--replace") {
      args.replace = true;
    } else if (arg == "--as-oldtable") {
      // Four words must follow: with --as-oldtable at index i, the last of them is at i + 4, which
      // must be below the size.
      if (i + 4 >= arguments.size()) {
        return usage_error(
            "--as-oldtable needs a table and its key, name and price columns, as in "
            "--as-oldtable Products ProductID ProductName UnitPrice.");
      }
      // The four words are taken whatever they look like, even when they start with '-', and i +=
      // 4 skips them.
      args.as_oldtable.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                              arguments.begin() + static_cast<std::ptrdiff_t>(i) + 5);
      i += 4;
    } else if (arg.rfind("--code-page", 0) == 0) {
      std::string value;
      if (arg.size() > 11 && arg[11] == '=') {
        value = arg.substr(12);
      } else if (arg.size() == 11 && i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        return usage_error("--code-page needs a number, as in --code-page=1252.");
      }
      // At most five digits keeps std::stoi within int range.
      if (value.empty() || value.size() > 5 ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        return usage_error("--code-page needs a number, as in --code-page=1252, not \"" + value +
                           "\".");
      }
      args.code_page = std::stoi(value);
    } else {
      return usage_error("unknown option \"" + arg + "\".");
    }
  }
  // Further positional words are table names.
  if (positional.size() < 2) return usage_error("SOURCE and TARGET are needed.");
  args.source = positional[0];
  args.target = positional[1];
  args.tables.assign(positional.begin() + 2, positional.end());

  // Timing starts after parsing, so the summary's seconds cover reading and copying.
  const auto started = std::chrono::steady_clock::now();
  // The source first, whole: a file that cannot be read changes nothing in the target. A table
  // whose definition is damaged is not copied; the others go on.
  std::unique_ptr<AccessFile> source;
  // One entry per table to copy, in order. A non-empty error marks a definition that could not be
  // read; that table is reported as not copied.
  struct Wanted {
    AccessTable table;
    std::string error;           // why its definition cannot be read
    std::optional<Reshaped> as;  // copied as this table instead
  };
  std::vector<Wanted> tables;
  try {
    source = std::make_unique<AccessFile>(args.source, args.code_page);
    const std::vector<std::string> names = source->TableNames();
    std::vector<std::string> wanted = args.tables;
    // Without names, every user table of the file is taken, in the order TableNames gives.
    if (wanted.empty()) wanted = names;
    for (const std::string& name : wanted) {
      // Any unknown name stops the run before the target is opened.
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        err << "recordcopy-import: " << args.source << ": no user table \"" << name
            << "\"; nothing was copied.\n";
        return kSomeFailed;
      }
    }
    if (!args.as_oldtable.empty()) {
      const std::string& from = args.as_oldtable[0];
      if (std::find(names.begin(), names.end(), from) == names.end()) {
        err << "recordcopy-import: " << args.source << ": no user table \"" << from
            << "\" to copy as OldTable; nothing was copied.\n";
        return kSomeFailed;
      }
      for (const std::string& name : wanted) {
        // Compared ignoring ASCII case, so a wanted table named "oldtable" also conflicts with the
        // OldTable being made.
        if (engine::EqualIgnoringAsciiCase(name, "OldTable")) {
          err << "recordcopy-import: " << args.source << " has a table \"" << name
              << "\" of its own, which --as-oldtable would replace; nothing was copied.\n";
          return kSomeFailed;
        }
      }
    }
    for (const std::string& name : wanted) {
      Wanted table;
      // Set before reading, so a failed entry still reports which table it was.
      table.table.name = name;
      try {
        table.table = source->ReadTable(name);
      } catch (const AccessError& error) {
        table.error = error.Message();
      }
      tables.push_back(std::move(table));
    }
    if (!args.as_oldtable.empty()) {
      // Beside the other tables, after them.
      Wanted table;
      // On success, table holds the source table and as holds the reshaped OldTable; on failure,
      // only the name is set.
      table.table.name = "OldTable";
      try {
        const AccessTable from = source->ReadTable(args.as_oldtable[0]);
        table.as = AsOldTable(from, args.as_oldtable[1], args.as_oldtable[2], args.as_oldtable[3]);
        table.table = from;
      } catch (const Exception& error) {
        table.error = error.Message();
      }
      tables.push_back(std::move(table));
    }
  } catch (const Exception& error) {
    err << "recordcopy-import: " << error.Message() << "\n";
    return kSomeFailed;
  }
  // When no definition is readable, the target is never opened and every table is reported as not
  // copied.
  const bool any_readable = std::any_of(tables.begin(), tables.end(),
                                        [](const Wanted& table) { return table.error.empty(); });

  std::unique_ptr<TargetDatabase> target;
  if (any_readable) {
    try {
      target = std::make_unique<TargetDatabase>(args.target);
    } catch (const Exception& error) {
      err << "recordcopy-import: " << error.Message() << "\n";
      return kSomeFailed;
    }
  }

  ProgressBar bar(out, terminal);
  std::size_t copied = 0;
  std::size_t lacking = 0;
  std::int64_t rows = 0;
  for (const Wanted& wanted : tables) {
    const AccessTable& table = wanted.table;
    CopyResult result;
    // target is null only when no entry is readable, and then every entry takes this branch, so it
    // is never dereferenced.
    if (!wanted.error.empty()) {
      result.error = wanted.error;
    } else {
      CopyOptions options;
      options.replace = args.replace;
      // Points into the entry, which tables keeps alive for the whole copy.
      options.as = wanted.as ? &*wanted.as : nullptr;
      // The bar shows the name the table will have in the target.
      bar.Start(options.as ? options.as->table.name : table.name, table.recorded_rows);
      options.progress = [&](std::int64_t done) { bar.Show(done); };
      result = CopyTable(*source, table, target->connection(), options);
      bar.Clear();
    }
    const std::string& name = wanted.as ? wanted.as->table.name : table.name;
    if (result.copied()) {
      ++copied;
      rows += result.rows;
      out << name << ": " << result.rows << " rows, " << Seconds(result.seconds) << " s\n";
      for (const std::string& note : result.notes) {
        err << "recordcopy-import: note: " << note << "\n";
      }
      for (const std::string& warning : result.warnings) {
        err << "recordcopy-import: warning: " << warning << "\n";
      }
      // A table counts as lacking when it has any warning; notes do not count.
      if (!result.warnings.empty()) ++lacking;
    } else {
      out << name << ": not copied, " << Seconds(result.seconds) << " s\n";
      err << "recordcopy-import: " << result.error << "\n";
    }
    // Flushed per table, so each line appears before the next table starts.
    out.flush();
  }
  // Reached only when the target was opened and no table reached it.
  if (copied == 0 && target) target->LeaveAsItWas();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // With 3 tables of which 2 were copied, one of them with a warning, this gives "2 of 3 tables
  // copied, N rows, S s; the others were not; 1 with something left out".
  out << copied << " of " << tables.size() << " tables copied, " << rows << " rows, "
      << Seconds(seconds) << " s" << (copied == tables.size() ? "" : "; the others were not")
      << (lacking == 0 ? "" : "; " + std::to_string(lacking) + " with something left out") << "\n";
  // A table that was not copied outranks warnings: exit 1 comes before 3.
  if (copied != tables.size()) return kSomeFailed;
  return lacking == 0 ? kAllCopied : kSomethingLeftOut;
}

}  // namespace import
