// Which data sources the SQLite engine serves: every one that no other engine claims, a file's
// path. Built on the engine's headers alone, for the build's check of the data source.
#include <filesystem>

#include "engine/EngineTable.h"

namespace engine::sqlite {
namespace {

DataSourceVerdict CheckPath(std::string_view data_source) {
  const std::filesystem::path path{std::string(data_source)};
  if (!path.is_absolute()) {
    // A path relative to wherever the program happens to start names a different file each time.
    return {DataSourceVerdict::Kind::Invalid,
            "It must be the full path of a database file, not '" + std::string(data_source) + "'.",
            ""};
  }
  return {DataSourceVerdict::Kind::Usable, "", std::string(data_source)};
}

bool ServesAnyPath(std::string_view) { return true; }

}  // namespace

const EngineAddressing kAddressing{"sqlite", "SQLite", false, ServesAnyPath, CheckPath};

}  // namespace engine::sqlite
