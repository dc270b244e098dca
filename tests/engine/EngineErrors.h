/*
 * Helpers shared by the engine tests. CaughtEngineError runs a callable and hands back the
 * EngineError it throws, so its kind and message can be checked. KindName turns an error kind into
 * text for failure output.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/Exception.h"

namespace engine_testing {

// Runs `action`, which must throw an EngineError, and returns that error; a test failure when
// it throws nothing.
template <typename Action>
engine::EngineError CaughtEngineError(Action&& action) {
  try {
    // The callable is forwarded with its value category kept; exceptions other than EngineError
    // are not caught and reach the test.
    std::forward<Action>(action)();
  } catch (const engine::EngineError& error) {
    return error;
  }
  // Reached only when nothing was thrown: this records a non-fatal failure and returns a General
  // error with an empty message, so the caller's later checks still run and fail.
  ADD_FAILURE() << "no EngineError was thrown";
  return engine::EngineError(engine::EngineError::Kind::General, "");
}

inline const char* KindName(engine::EngineError::Kind kind) {
  switch (kind) {
    case engine::EngineError::Kind::General:
      return "General";
    case engine::EngineError::Kind::CannotOpen:
      return "CannotOpen";
    case engine::EngineError::Kind::Locked:
      return "Locked";
    case engine::EngineError::Kind::Constraint:
      return "Constraint";
    case engine::EngineError::Kind::NoSuchTable:
      return "NoSuchTable";
    case engine::EngineError::Kind::Syntax:
      return "Syntax";
    case engine::EngineError::Kind::Interrupted:
      return "Interrupted";
    case engine::EngineError::Kind::ConnectionLost:
      return "ConnectionLost";
    case engine::EngineError::Kind::Damaged:
      return "Damaged";
    case engine::EngineError::Kind::DiskFull:
      return "DiskFull";
    case engine::EngineError::Kind::Permission:
      return "Permission";
  }
  // Covers a value outside the listed enumerators.
  return "?";
}

}  // namespace engine_testing
