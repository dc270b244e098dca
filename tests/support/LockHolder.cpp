#include "support/LockHolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/Engine.h"
#include "support/TempDatabase.h"

namespace testing_support {

LockHolder::LockHolder(const std::filesystem::path& path, const char* name) {
  int ready[2];
  if (pipe(ready) != 0) {
    ADD_FAILURE() << "no pipe";
    return;
  }
  child_ = fork();
  if (child_ == 0) {
    close(ready[0]);
    char said = 'n';
    try {
      auto connection = engine::Connect(engine::ConnectionString::Parse(JetConnectionString(path)));
      std::unique_ptr<engine::WorkLock> lock = connection->TryLockWork(name);
      if (lock != nullptr) said = 'y';
      if (write(ready[1], &said, 1) != 1) _exit(2);
      for (;;) pause();
    } catch (...) {
      if (write(ready[1], &said, 1) != 1) _exit(2);
    }
    _exit(1);
  }
  close(ready[1]);
  char said = 0;
  if (read(ready[0], &said, 1) != 1 || said != 'y') ADD_FAILURE() << "the child took no lock";
  close(ready[0]);
}

LockHolder::~LockHolder() { Kill(); }

void LockHolder::Kill() {
  if (child_ <= 0) return;
  kill(child_, SIGKILL);
  int status = 0;
  waitpid(child_, &status, 0);
  child_ = -1;
}

}  // namespace testing_support
