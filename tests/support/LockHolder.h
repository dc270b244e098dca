#pragma once

#include <sys/types.h>

#include <filesystem>

namespace testing_support {

// Another process that holds the work lock `name` on the database at `path`, as a copy running
// there would: a forked child that uses only the engine, reports the lock on a pipe and then
// waits to be killed. The constructor returns once the lock is held (a test failure when the
// child could not take it); the destructor kills the child if Kill() has not.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& path, const char* name);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Kills the child with SIGKILL and waits for it to end.
  void Kill();

 private:
  pid_t child_ = -1;
};

}  // namespace testing_support
