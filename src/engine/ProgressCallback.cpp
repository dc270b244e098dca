/*
 * Runs a connection's progress handler so that it never throws into the engine's code and cannot
 * be reentered. Call sets running_ for the handler's duration and keeps what it throws for
 * RethrowPending.
 */
#include "engine/ProgressCallback.h"

namespace engine {

bool ProgressCallback::Call() noexcept {
  // With no handler the statement goes on, and a nested call while running also answers go on.
  if (!handler_ || running_) return true;
  running_ = true;
  // Stays false when the handler throws, so a throwing handler stops the statement.
  bool go_on = false;
  try {
    go_on = handler_();
  } catch (...) {
    pending_ = std::current_exception();
  }
  running_ = false;
  return go_on;
}

void ProgressCallback::RefuseReentry() const {
  if (running_) {
    throw EngineError(EngineError::Kind::General,
                      "The database connection was used from inside its own progress handler, "
                      "while one of its statements is running; wait until the statement ends.");
  }
}

void ProgressCallback::RethrowPending() {
  if (!pending_) return;
  // Cleared before rethrowing, so the same exception is never thrown twice.
  std::exception_ptr pending = std::exchange(pending_, nullptr);
  std::rethrow_exception(pending);
}

}  // namespace engine
