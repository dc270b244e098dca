#pragma once

#include <exception>
#include <utility>

#include "engine/Engine.h"

namespace engine {

// A connection's progress handler, called under the contract written at ProgressHandler. Each
// engine keeps one and calls it from its own wait loop or C callback:
// - Call() never throws. A handler that throws counts as "stop"; its exception is kept and
//   rethrown by RethrowPending() once the engine has interrupted the statement and returned from
//   its own code, so that no C++ exception unwinds through a C library.
// - While the handler runs, the connection is in the middle of a statement: RefuseReentry(),
//   called at every entry point of the connection and its statements, fails with a clear error
//   instead of letting a handler (or a timer it runs) use the connection underneath itself.
class ProgressCallback {
 public:
  void Set(ProgressHandler handler) { handler_ = std::move(handler); }
  bool Installed() const { return static_cast<bool>(handler_); }

  // Runs the handler: true to go on, false to stop the statement.
  bool Call() noexcept;

  // Throws EngineError (General) when called from inside the handler.
  void RefuseReentry() const;

  // Throws what the handler threw during the last statement, if it threw, and forgets it.
  void RethrowPending();

 private:
  ProgressHandler handler_;
  bool running_ = false;
  std::exception_ptr pending_;
};

}  // namespace engine
