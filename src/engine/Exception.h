#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// The one error family of the program. Every layer raises descendants of Exception; only the
// forms layer catches them, at its event dispatcher and at the program's entry guard, and shows
// Message() to the user.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

namespace engine {

// Raised by an engine adapter. The message is the engine's own wording, made clearer where the
// adapter knows more (the path of a file that cannot be opened, the column whose value does not
// fit). It never holds a password or a whole connection string. Beside the kind, which is for the
// program, it keeps the engine's own code for whoever debugs it: the SQLSTATE on a server,
// SQLite's extended result code in decimal on a file, "" where the error is the adapter's own.
class EngineError : public Exception {
 public:
  enum class Kind {
    General,
    CannotOpen,  // the database file is missing, not a database, or not writable
    Locked,      // another process holds a lock past the wait
    Constraint,  // a value the column cannot hold, or another constraint
    NoSuchTable,
    Syntax,
    Interrupted,     // stopped by a progress handler; the statement's changes are undone
    ConnectionLost,  // the server went away or the file was moved or replaced while open
    Damaged,         // the database file is damaged
    DiskFull,
    Permission,  // the user may not do this (a server's rights, a read-only file)
  };
  EngineError(Kind kind, const std::string& message, std::string code = {})
      : Exception(message), kind_(kind), code_(std::move(code)) {}
  Kind kind() const { return kind_; }
  const std::string& code() const { return code_; }

 private:
  Kind kind_;
  std::string code_;
};

}  // namespace engine
