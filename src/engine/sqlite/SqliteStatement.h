#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/Engine.h"
#include "engine/sqlite/SqliteConnection.h"

namespace engine::sqlite {

// The statement `handle` of `connection`, compiled from the program's statement whose first line
// is `shown` (for messages). `keys`: the value of the statement's one parameter, which the
// translation made itself and the program does not see.
std::unique_ptr<Statement> MakeSqliteStatement(SqliteConnection& connection, StatementHandle handle,
                                               std::string shown, std::optional<std::string> keys);

}  // namespace engine::sqlite
