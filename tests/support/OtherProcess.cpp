#include "support/OtherProcess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

std::string RunSqlInAnotherProcess(const std::filesystem::path& path, const std::string& sql) {
  // A process of its own, not a fork: SQLite's file layer keeps per-process records of the files
  // it has open (the write-ahead index among them) that a forked child would share.
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string database = path.string();
  char* args[] = {const_cast<char*>(SQL_RUNNER), const_cast<char*>(database.c_str()),
                  const_cast<char*>(sql.c_str()), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, SQL_RUNNER, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(out[0]);
  if (spawned != 0) return "sql_runner did not start";
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return said.empty() ? "sql_runner failed" : said;
}

}  // namespace testing_support
