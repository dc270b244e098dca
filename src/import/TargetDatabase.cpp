#include "import/TargetDatabase.h"

#include "engine/ConnectionString.h"

namespace import {
namespace {

bool IsServerAddress(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

}  // namespace

TargetDatabase::TargetDatabase(const std::string& target) {
  // Built pair by pair, never parsed, so that a ";" or a quote in a path stays part of it.
  engine::ConnectionString settings;
  settings.AddIfMissing("Provider", "Microsoft.Jet.OLEDB.4.0");
  settings.AddIfMissing("Data Source", target);
  if (!IsServerAddress(target)) {
    std::error_code error;
    if (!std::filesystem::exists(target, error)) created_ = std::filesystem::absolute(target);
  }
  connection_ = engine::Connect(settings);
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
