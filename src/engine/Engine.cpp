#include "engine/Engine.h"

#include <string>

#include "engine/AsciiCase.h"
#include "engine/StatementText.h"
#include "engine/postgresql/PostgresAddress.h"
#include "engine/postgresql/PostgresConnection.h"
#include "engine/sqlite/SqliteConnection.h"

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
  if (Trim(mode).empty()) return OpenMode::ReadWrite;
  bool read = false;
  bool write = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = mode.find('|', start);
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
  return read && !write ? OpenMode::ReadOnly : OpenMode::ReadWrite;
}

// The engines, each with the data sources it serves; the first that serves one opens it. The
// file engine serves any path, so it comes last. An engine is one folder and one line here.
struct EngineEntry {
  bool (*serves)(std::string_view data_source);
  std::unique_ptr<Connection> (*open)(const std::string& data_source, OpenMode mode);
};

constexpr EngineEntry kEngines[] = {
    {[](std::string_view source) { return postgresql::IsAddress(Trim(source)); },
     [](const std::string& address, OpenMode mode) -> std::unique_ptr<Connection> {
       if (mode == OpenMode::CreateIfMissing) {
         CannotOpen(
             "A database on a PostgreSQL server is not created from here; create it on the "
             "server, then open it.");
       }
       // "User ID" stays out of it: the address (or libpq's defaults) names who connects.
       return postgresql::PostgresConnection::Open(std::string(Trim(address)),
                                                   mode == OpenMode::ReadOnly);
     }},
    {[](std::string_view) { return true; },
     [](const std::string& path, OpenMode mode) -> std::unique_ptr<Connection> {
       return sqlite::SqliteConnection::Open(path, mode);
     }},
};

}  // namespace

void Connection::Execute(std::string_view sql) {
  std::unique_ptr<Statement> statement = Prepare(sql);
  while (statement->Step()) {
  }
}

Value Statement::ColumnValue(int index) const {
  switch (ColumnType(index)) {
    case Value::Type::Null:
      return Value();
    case Value::Type::Integer:
      return Value(ColumnInteger(index));
    case Value::Type::Float:
      return Value(ColumnFloat(index));
    case Value::Type::Text:
      return Value(ColumnText(index));
    case Value::Type::Blob: {
      const std::span<const std::byte> blob = ColumnBlob(index);
      return Value(Bytes(blob.begin(), blob.end()));
    }
  }
  return Value();
}

void Statement::ReadRow(RowSink& sink) const {
  const int count = ColumnCount();
  for (int i = 0; i < count; ++i) {
    switch (ColumnType(i)) {
      case Value::Type::Null:
        sink.Null();
        break;
      case Value::Type::Integer:
        sink.Integer(ColumnInteger(i));
        break;
      case Value::Type::Float:
        sink.Float(ColumnFloat(i));
        break;
      case Value::Type::Text:
        sink.Text(ColumnText(i));
        break;
      case Value::Type::Blob:
        sink.Blob(ColumnBlob(i));
        break;
    }
  }
}

std::unique_ptr<Connection> Connect(const ConnectionString& settings) {
  const std::optional<std::string> provider = settings.Find("Provider");
  if (!provider || Trim(*provider).empty()) {
    CannotOpen("The connection names no Provider; this program opens databases with the provider " +
               std::string(kJetProvider) + ".");
  }
  if (!EqualIgnoringAsciiCase(Trim(*provider), kJetProvider)) {
    CannotOpen("The database provider \"" + std::string(Trim(*provider)) +
               "\" is not supported; this program opens databases with the provider " +
               std::string(kJetProvider) + ".");
  }
  const OpenMode mode = ParseMode(settings.Get("Mode"));
  for (const char* key : {"Jet OLEDB:Database Password", "Jet OLEDB:New Database Password"}) {
    if (!settings.Get(key).empty()) {
      CannotOpen(std::string("The connection gives a database password (") + key +
                 "); password-protected databases are not supported.");
    }
  }
  const std::string path = settings.Get("Data Source");
  if (Trim(path).empty()) {
    CannotOpen(
        "The connection names no database: its \"Data Source\" setting is missing or empty.");
  }
  return Open(path, mode);
}

std::unique_ptr<Connection> Open(const std::string& data_source, OpenMode mode) {
  for (const EngineEntry& engine : kEngines) {
    if (engine.serves(data_source)) return engine.open(data_source, mode);
  }
  CannotOpen("No database engine opens \"" + data_source + "\".");
}

}  // namespace engine
