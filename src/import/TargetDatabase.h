#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/Engine.h"

namespace import {

// The database the tables go into: a SQLite file, created when missing, or a PostgreSQL server
// named by a postgresql:// address (which must hold no password: the engine refuses one).
class TargetDatabase {
 public:
  // Throws engine::EngineError, naming the file or the server, when it cannot be opened or
  // created.
  explicit TargetDatabase(const std::string& target);
  ~TargetDatabase();

  engine::Connection& connection() { return *connection_; }
  // For a target that nothing arrived in: closes the connection and removes the file when this
  // object created it; gives a file that was there before the journal mode it had (opening for
  // writing puts a SQLite file into write-ahead mode). Nothing for a server.
  void LeaveAsItWas();

 private:
  std::unique_ptr<engine::Connection> connection_;
  std::filesystem::path created_;
  bool was_rollback_journal_ = false;  // an existing SQLite file not in write-ahead mode
};

}  // namespace import
