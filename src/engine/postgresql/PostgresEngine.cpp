// The PostgreSQL engine's entry in the table of engines.
#include "engine/Engine.h"
#include "engine/EngineTable.h"
#include "engine/dialect/StatementText.h"
#include "engine/postgresql/PostgresConnection.h"

namespace engine::postgresql {
namespace {

std::unique_ptr<Connection> OpenServerDatabase(const std::string& address, OpenMode mode) {
  if (mode == OpenMode::CreateIfMissing) {
    throw EngineError(EngineError::Kind::CannotOpen,
                      "A database on a PostgreSQL server is not created from here; create it on "
                      "the server, then open it.");
  }
  // "User ID" stays out of it: the address (or libpq's defaults) names who connects.
  return PostgresConnection::Open(std::string(Trim(address)), mode == OpenMode::ReadOnly);
}

}  // namespace

const EngineDescriptor kEngine{&kAddressing, OpenServerDatabase};

}  // namespace engine::postgresql
