// Which data sources the SQLite engine serves: every one that no other engine claims, a file's
// path. Built on the engine's headers alone, for the build's check of the data source.
#include <filesystem>

#include "engine/EngineTable.h"

namespace engine::sqlite {
namespace {

// The data source is never repeated in a refusal: what is not a file's path may be an address
// that holds a password.
DataSourceVerdict CheckPath(std::string_view data_source) {
  if (LooksLikeUri(data_source)) {
    return {DataSourceVerdict::Kind::Invalid,
            "It begins as an address does, but it is not a postgresql:// URI, and it is not the "
            "full path of a database file either.",
            ""};
  }
  const std::filesystem::path path{std::string(data_source)};
  if (!path.is_absolute()) {
    // A path relative to wherever the program happens to start names a different file each time.
    return {DataSourceVerdict::Kind::Invalid,
            "It must be the full path of a database file (one that begins with /), not a "
            "relative one.",
            ""};
  }
  return {DataSourceVerdict::Kind::Usable, "", std::string(data_source)};
}

bool ServesAnyPath(std::string_view) { return true; }

}  // namespace

const EngineAddressing kAddressing{"sqlite", "SQLite", false, ServesAnyPath, CheckPath};

}  // namespace engine::sqlite
