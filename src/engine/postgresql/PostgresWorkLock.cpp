#include "engine/postgresql/PostgresWorkLock.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/dialect/JetSyntax.h"
#include "engine/postgresql/PostgresSession.h"

namespace engine::postgresql {

namespace {

// The first of the two keys of the program's advisory locks ("RC").
constexpr int kWorkLockClass = 0x5243;
// How long releasing waits for the server, which is not asked to answer sooner.
constexpr std::chrono::milliseconds kReleaseWait{1000};

std::string Keys(std::uint32_t key) {
  return std::to_string(kWorkLockClass) + ", " + std::to_string(static_cast<std::int32_t>(key));
}

class PostgresWorkLock final : public WorkLock {
 public:
  PostgresWorkLock(std::weak_ptr<Session> session, std::uint32_t key)
      : session_(std::move(session)), key_(key) {}
  ~PostgresWorkLock() override {
    const std::shared_ptr<Session> session = session_.lock();
    if (!session) return;
    session->ForgetWorkLock(key_);
    if (session->Lost()) return;  // a session that ends releases its locks
    try {
      // A server that does not answer frees the lock when its session ends.
      session->WithDeadline(
          kReleaseWait, [&] { session->RunOwn("SELECT pg_advisory_unlock(" + Keys(key_) + ")"); });
    } catch (const EngineError&) {
    }
  }

 private:
  std::weak_ptr<Session> session_;
  std::uint32_t key_;
};

}  // namespace

std::unique_ptr<WorkLock> TryLockWork(const std::shared_ptr<Session>& session,
                                      std::string_view name) {
  const std::uint32_t key = HashJetName(name);
  if (session->HoldsWorkLock(key)) return nullptr;
  const Result result = session->Stoppable(
      [&] { return session->RunOwn("SELECT pg_try_advisory_lock(" + Keys(key) + ")"); });
  if (PQntuples(result.get()) != 1 || std::string_view(PQgetvalue(result.get(), 0, 0)) != "t") {
    return nullptr;
  }
  session->NoteWorkLock(key);
  return std::make_unique<PostgresWorkLock>(session, key);
}

void ReleaseAllWorkLocks(Session& session) {
  if (session.Lost()) return;
  try {
    session.WithDeadline(kReleaseWait, [&] { session.RunOwn("SELECT pg_advisory_unlock_all()"); });
  } catch (const EngineError&) {
  }
}

}  // namespace engine::postgresql
