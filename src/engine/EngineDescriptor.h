#pragma once

#include <memory>
#include <string>
#include <string_view>

// What each engine folder exports about itself, so that the program, the build's check of the
// data source, the tests and the scripts all read one table of engines (EngineTable.h). Light on
// purpose: the build compiles the addressing half alone, before the engine's libraries exist.
namespace engine {

class Connection;
enum class OpenMode;

// What an engine makes of a data source it serves, as the build checks it before binding the
// program to it. `why` never repeats a secret the data source holds.
struct DataSourceVerdict {
  enum class Kind {
    Usable,
    HoldsSecret,  // it gives a password, which the program would carry in the clear
    Invalid,      // the engine cannot use it; `why` says so, as a sentence
  };
  Kind kind = Kind::Invalid;
  std::string why;
  // The database file it names, for an engine of files (packaging refuses a file inside the
  // build folder); empty for a server.
  std::string file;
};

// Which data sources an engine serves and how the build checks one.
struct EngineAddressing {
  const char* key;   // the engine's folder under src/engine/: "sqlite"
  const char* name;  // as messages name it: "SQLite"
  // Whether its databases live on a server, whose connection can be lost and made again.
  bool server;
  bool (*serves)(std::string_view data_source);
  DataSourceVerdict (*check)(std::string_view data_source);
};

// An engine as the program uses it: its addressing, and how it opens a data source it serves.
// `open` fails as engine::Open says.
struct EngineDescriptor {
  const EngineAddressing* addressing;
  std::unique_ptr<Connection> (*open)(const std::string& data_source, OpenMode mode);
};

}  // namespace engine
