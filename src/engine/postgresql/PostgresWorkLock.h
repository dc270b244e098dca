#pragma once

#include <memory>
#include <string_view>

#include "engine/Engine.h"

// Work locks on a server: session-level advisory locks, which the server releases when the
// session ends, however it ends.
namespace engine::postgresql {

class Session;

// The work lock `name` (letter case does not count) for `session`, or nullptr when another
// session or this one holds it (see Connection::TryLockWork).
std::unique_ptr<WorkLock> TryLockWork(const std::shared_ptr<Session>& session,
                                      std::string_view name);

// Releases every work lock the session holds, at once rather than when the server's process
// for the session ends; throws nothing.
void ReleaseAllWorkLocks(Session& session);

}  // namespace engine::postgresql
