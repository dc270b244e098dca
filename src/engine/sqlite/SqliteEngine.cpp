// The SQLite engine's entry in the table of engines.
#include "engine/EngineTable.h"
#include "engine/sqlite/SqliteConnection.h"

namespace engine::sqlite {
namespace {

std::unique_ptr<Connection> OpenFile(const std::string& path, OpenMode mode) {
  return SqliteConnection::Open(path, mode);
}

}  // namespace

const EngineDescriptor kEngine{&kAddressing, OpenFile};

}  // namespace engine::sqlite
