#pragma once

#include <sys/types.h>

#include <filesystem>

namespace testing_support {

// Another process that holds a lock on the database at `path`: the work lock `name`, as a copy
// running there would, or, for the name kWriteLock, SQLite's write lock, as a long write
// transaction would. A process of its own (the lock_holder program), which reports the lock on a
// pipe and then waits to be killed. The constructor returns once the lock is held (a test
// failure when the child could not take it); the destructor kills the child if Kill() has not.
class LockHolder {
 public:
  static constexpr const char* kWriteLock = "";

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
