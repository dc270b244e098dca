// The MariaDB engine's entry in the table of engines.
#include "engine/Engine.h"
#include "engine/EngineTable.h"
#include "engine/dialect/StatementText.h"
#include "engine/mariadb/MariaDbConnection.h"

namespace engine::mariadb {
namespace {

// Creating a database is refused outright; any other mode opens the address with surrounding
// blanks trimmed, read-only only for OpenMode::ReadOnly.
std::unique_ptr<Connection> OpenServerDatabase(const std::string& address, OpenMode mode) {
  if (mode == OpenMode::CreateIfMissing) {
    throw EngineError(EngineError::Kind::CannotOpen,
                      "A database on a MariaDB server is not created from here; create it on the "
                      "server, then open it.");
  }
  return MariaDbConnection::Open(std::string(Trim(address)), mode == OpenMode::ReadOnly);
}

}  // namespace

// Registers kAddressing together with OpenServerDatabase as the opener.
const EngineDescriptor kEngine{&kAddressing, OpenServerDatabase};

}  // namespace engine::mariadb
