#include "import/TargetDatabase.h"

#include <cstring>
#include <fstream>

#include "engine/EngineTable.h"

namespace import {

TargetDatabase::TargetDatabase(const std::string& target) {
  // The target goes to the engine as it stands, never through a connection string's parsing,
  // so that a ";" or a quote in a path stays part of it. The table of engines says whether it
  // names a server, as it does for the window. A server's databases are made on the server; a
  // file is made here when missing.
  const bool server = engine::AddressingFor(target).server;
  if (!server && engine::LooksLikeUri(target)) {
    // A mistyped address ("postgresql:/host/db"), never a file worth making; not repeated, as
    // it may hold a password.
    throw engine::EngineError(engine::EngineError::Kind::CannotOpen,
                              "TARGET begins as an address does, but it is not a postgresql:// "
                              "URI; give the server as postgresql://[user@]host[:port]/dbname, "
                              "or a file as a path.");
  }
  if (!server) {
    std::error_code error;
    if (!std::filesystem::exists(target, error)) {
      created_ = std::filesystem::absolute(target);
    } else {
      // Bytes 18 and 19 of a SQLite file's header are 2 in write-ahead mode, 1 otherwise.
      std::ifstream in(target, std::ios::binary);
      char header[20] = {};
      in.read(header, sizeof header);
      was_rollback_journal_ = in && std::memcmp(header, "SQLite format 3", 16) == 0 &&
                              header[18] == 1 && header[19] == 1;
    }
  }
  connection_ = engine::Open(
      target, server ? engine::OpenMode::ReadWrite : engine::OpenMode::CreateIfMissing);
}

TargetDatabase::~TargetDatabase() = default;

void TargetDatabase::LeaveAsItWas() {
  if (was_rollback_journal_ && connection_) {
    try {
      connection_->Execute("PRAGMA journal_mode=DELETE");
    } catch (const engine::EngineError&) {
      // The file stays in write-ahead mode, which keeps every row as safe.
    }
    was_rollback_journal_ = false;
  }
  if (created_.empty()) return;
  connection_.reset();
  std::error_code error;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(created_.string() + suffix, error);
  }
  created_.clear();
}

}  // namespace import
