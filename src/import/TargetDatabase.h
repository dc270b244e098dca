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
  // Closes the connection and removes the file when this object created it (nothing was copied
  // into it). Nothing for a server or a file that was there before.
  void RemoveIfCreated();

 private:
  std::unique_ptr<engine::Connection> connection_;
  std::filesystem::path created_;
};

}  // namespace import
