// A copy killed with SIGKILL at a random write, in a child process running the real window:
// the database stays whole, OldTable unchanged, and NewTable holds exactly the first selected
// rows in source order (or does not exist yet, or is empty).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/TempDatabase.h"

extern char** environ;

namespace {

using Rows = std::vector<std::string>;
using testing_support::RowsOf;

struct Ended {
  int status = 0;
  std::string output;
};

// Runs the copy child and waits for it to end.
Ended RunChild(const std::string& path, int button, long kill_at) {
  int out[2];
  Ended ended;
  if (pipe(out) != 0) return ended;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string button_text = std::to_string(button);
  const std::string kill_text = std::to_string(kill_at);
  char* args[] = {const_cast<char*>(COPY_CHILD), const_cast<char*>(path.c_str()),
                  const_cast<char*>(button_text.c_str()), const_cast<char*>(kill_text.c_str()),
                  nullptr};
  pid_t child = -1;
  const int rc = posix_spawn(&child, COPY_CHILD, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << COPY_CHILD;
    close(out[0]);
    return ended;
  }
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) ended.output.append(buffer, n);
  close(out[0]);
  waitpid(child, &ended.status, 0);
  return ended;
}

constexpr int kRows = 3000;
const char* kMethods[] = {"parametrised", "table insert", "key list"};

TEST(CrashTest, ACopyKilledAtARandomWriteLeavesTheDatabaseWholeAndNewTableAPrefix) {
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int button = 0; button < 3; ++button) {
    SCOPED_TRACE(kMethods[button]);
    testing_support::TempDatabase db;
    db.CreateOldTable(kRows);
    const Rows source = db.Rows("select * from OldTable order by OldTableID");
    // A whole run first, to learn how many writes the copy makes.
    const Ended whole = RunChild(db.path().string(), button, 0);
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.status;
    const long writes = std::stol(whole.output);
    ASSERT_GT(writes, 0);
    EXPECT_EQ(db.Rows("select count(*) from NewTable"), Rows{std::to_string(kRows)});
    db.Exec("drop table NewTable");

    for (int run = 0; run < 3; ++run) {
      const long kill_at = std::uniform_int_distribution<long>(1, writes)(random);
      SCOPED_TRACE("killed at write " + std::to_string(kill_at) + " of " + std::to_string(writes));
      const Ended killed = RunChild(db.path().string(), button, kill_at);
      ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL)
          << killed.status;

      sqlite3* check = nullptr;
      ASSERT_EQ(sqlite3_open_v2(db.path().c_str(), &check, SQLITE_OPEN_READWRITE, nullptr),
                SQLITE_OK);
      EXPECT_EQ(RowsOf(check, "pragma integrity_check"), Rows{"ok"});
      EXPECT_EQ(RowsOf(check, "select * from OldTable order by OldTableID"), source);
      // Killed before the CREATE, there is no NewTable yet: nothing was copied.
      const bool created =
          RowsOf(check, "select count(*) from sqlite_master where name = 'NewTable'") == Rows{"1"};
      const Rows copied =
          created ? RowsOf(check,
                           "select oldtableID, oldtable_Name, price from NewTable order by rowid")
                  : Rows{};
      ASSERT_LE(copied.size(), source.size());
      EXPECT_TRUE(std::equal(copied.begin(), copied.end(), source.begin()))
          << copied.size() << " rows, not the first ones";
      sqlite3_exec(check, "drop table if exists NewTable", nullptr, nullptr, nullptr);
      sqlite3_close_v2(check);
    }
  }
}

}  // namespace
