/*
 * Turns a connection string into an open connection. Connect checks the provider, turns Mode into
 * an OpenMode, refuses any database password and passes the Data Source to Open. Open asks each
 * engine, in table order, whether it serves the data source and lets the first that does open it.
 * Every refusal is an EngineError of kind CannotOpen.
 */
#include "engine/EngineTable.h"

#include <string>

#include "engine/AsciiCase.h"
#include "engine/Engine.h"
#include "engine/dialect/StatementText.h"

namespace engine {
namespace {

constexpr std::string_view kJetProvider = "Microsoft.Jet.OLEDB.4.0";

[[noreturn]] void CannotOpen(const std::string& message) {
  throw EngineError(EngineError::Kind::CannotOpen, message);
}

// "Mode" is a "|"-separated set of access and sharing flags. Sharing flags are accepted and
// left to the engine's own locking; "Write" alone still opens for reading too, since no engine
// here opens a file write-only.
OpenMode ParseMode(std::string_view mode) {
  // An absent or blank Mode opens for reading and writing.
  if (Trim(mode).empty()) return OpenMode::ReadWrite;
  bool read = false;
  bool write = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = mode.find('|', start);
    // With no bar left the rest is taken; otherwise the flag ends before the bar. "Read|Share Deny
    // None" gives "Read", then "Share Deny None"; "Read|" gives an empty last flag, which fails as
    // unknown.
    const std::string_view flag =
        Trim(mode.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (EqualIgnoringAsciiCase(flag, "ReadWrite")) {
      read = write = true;
    } else if (EqualIgnoringAsciiCase(flag, "Read")) {
      read = true;
    } else if (EqualIgnoringAsciiCase(flag, "Write")) {
      write = true;
    } else if (!EqualIgnoringAsciiCase(flag, "Share Deny None") &&
               !EqualIgnoringAsciiCase(flag, "Share Deny Write") &&
               !EqualIgnoringAsciiCase(flag, "Share Deny Read") &&
               !EqualIgnoringAsciiCase(flag, "Share Exclusive")) {
      CannotOpen("The connection mode \"" + std::string(flag) +
                 "\" is not known; use ReadWrite, Read or Write, optionally with a Share flag.");
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  // Only reading without writing gives ReadOnly: "Read" is ReadOnly, "Write" and "Read|Write" are
  // ReadWrite, and sharing flags alone set neither, which also gives ReadWrite.
  return read && !write ? OpenMode::ReadOnly : OpenMode::ReadWrite;
}

#define RECORDCOPY_ENGINE(folder) &folder::kEngine,
// One descriptor per engine, in the order Open asks them.
constexpr const EngineDescriptor* kEngines[] = {RECORDCOPY_ENGINE_TABLE(RECORDCOPY_ENGINE)};
#undef RECORDCOPY_ENGINE

}  // namespace

std::span<const EngineDescriptor* const> Engines() { return kEngines; }

std::unique_ptr<Connection> Connect(const ConnectionString& settings) {
  const std::optional<std::string> provider = settings.Find("Provider");
  if (!provider || Trim(*provider).empty()) {
    CannotOpen("The connection names no Provider; this program opens databases with the provider " +
               std::string(kJetProvider) + ".");
  }
  // Compared after trimming and ignoring ASCII case, so only the one provider kJetProvider names
  // is accepted.
  if (!EqualIgnoringAsciiCase(Trim(*provider), kJetProvider)) {
    CannotOpen("The database provider \"" + std::string(Trim(*provider)) +
               "\" is not supported; this program opens databases with the provider " +
               std::string(kJetProvider) + ".");
  }
  // Mode is read before the password settings, so an unknown Mode is reported first.
  const OpenMode mode = ParseMode(settings.Get("Mode"));
  for (const char* key : {"Jet OLEDB:Database Password", "Jet OLEDB:New Database Password"}) {
    // A non-empty value in either password setting refuses the connection; the message names the
    // setting but never its value.
    if (!settings.Get(key).empty()) {
      CannotOpen(std::string("The connection gives a database password (") + key +
                 "); password-protected databases are not supported.");
    }
  }
  const std::string path = settings.Get("Data Source");
  // A Data Source made only of blanks counts as missing.
  if (Trim(path).empty()) {
    CannotOpen(
        "The connection names no database: its \"Data Source\" setting is missing or empty.");
  }
  return Open(path, mode);
}

std::unique_ptr<Connection> Open(const std::string& data_source, OpenMode mode) {
  for (const EngineDescriptor* engine : kEngines) {
    if (engine->addressing->serves(data_source)) return engine->open(data_source, mode);
  }
  // CannotOpen is [[noreturn]], so no return is needed after it.
  CannotOpen("No database engine opens \"" + data_source + "\".");
}

}  // namespace engine
