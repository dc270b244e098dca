#include "support/LockHolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace testing_support {

LockHolder::LockHolder(const std::filesystem::path& path, const char* name) {
  // A process of its own, not a fork: SQLite's file layer keeps per-process lock records that a
  // forked child would share without sharing the locks.
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string database = path.string();
  char* args[] = {const_cast<char*>(LOCK_HOLDER), const_cast<char*>(database.c_str()),
                  const_cast<char*>(name), nullptr};
  if (posix_spawn(&child_, LOCK_HOLDER, &actions, nullptr, args, environ) != 0) child_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char said = 0;
  if (child_ <= 0 || read(out[0], &said, 1) != 1 || said != 'y') {
    ADD_FAILURE() << "the other process took no lock";
  }
  close(out[0]);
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
