#include "import/TargetDatabase.h"

namespace import {
namespace {

bool IsServerAddress(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

}  // namespace

TargetDatabase::TargetDatabase(const std::string& target) {
  // The target goes to the engine as it stands, never through a connection string's parsing,
  // so that a ";" or a quote in a path stays part of it. A server's databases are made on the
  // server; a file is made here when missing.
  const bool server = IsServerAddress(target);
  if (!server) {
    std::error_code error;
    if (!std::filesystem::exists(target, error)) created_ = std::filesystem::absolute(target);
  }
  connection_ = engine::Open(
      target, server ? engine::OpenMode::ReadWrite : engine::OpenMode::CreateIfMissing);
}

TargetDatabase::~TargetDatabase() = default;

void TargetDatabase::RemoveIfCreated() {
  if (created_.empty()) return;
  connection_.reset();
  std::error_code error;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(created_.string() + suffix, error);
  }
  created_.clear();
}

}  // namespace import
