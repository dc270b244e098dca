// Damaged Access files: nwind.mdb cut short at 64 places, and with bytes of its data pages
// changed. The command runs in a process of its own each time, so that a crash or a hang shows
// as what it is; it must end, by itself and soon, with an exit code and no signal. A file cut
// short is always refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "LibmdbReading.h"
#include "support/TempDatabase.h"

namespace {

using testing_support::TempFolder;

constexpr int kShards = 8;
constexpr int kCuts = 64;
constexpr int kChanged = 64;
constexpr int kJet3PageSize = 2048;

std::string Nwind() {
  std::ifstream in(import_testing::TestFile("nwind.mdb"), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
  bool exited = false;
  int code = -1;
  int signal = 0;
  bool hung = false;
  std::string messages;  // the end of what it wrote to the standard error
};

// Runs the command on `source` into a new SQLite file beside it, for at most a minute, its
// standard error into a file beside it.
Outcome RunOn(const std::filesystem::path& source) {
  // An existing database, so that every table the file yields is written.
  testing_support::TempDatabase database;
  const std::string target = database.path().string();
  const pid_t pid = fork();
  const std::string messages = (source.parent_path() / "stderr.txt").string();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    freopen(messages.c_str(), "w", stderr);
    // Every message reaches the file, libmdb's and a sanitizer's among them; a sanitizer's
    // report ends the run with an exit code of its own, which no outcome of the command has.
    setenv("RECORDCOPY_IMPORT_LIBMDB_MESSAGES", "1", 1);
    for (const char* options : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* given = getenv(options);
      setenv(options, (std::string(given != nullptr ? given : "") + ":exitcode=86").c_str(), 1);
    }
    execl(RECORDCOPY_IMPORT_PROGRAM, "recordcopy-import", source.c_str(), target.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.hung = true;
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.exited = WIFEXITED(status);
  std::ifstream in(messages, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  outcome.messages = text.size() > 3000 ? text.substr(text.size() - 3000) : text;
  if (outcome.exited) outcome.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

class DamagedFile : public ::testing::TestWithParam<int> {};

TEST_P(DamagedFile, CutShortIsRefused) {
  const std::string nwind = Nwind();
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::size_t> offset(1, nwind.size() - 1);
  for (int cut = 0; cut < kCuts; ++cut) {
    const std::size_t at = offset(random);
    if (cut % kShards != GetParam()) continue;
    TempFolder folder;
    const auto source = folder / "cut.mdb";
    std::ofstream(source, std::ios::binary) << nwind.substr(0, at);
    const Outcome outcome = RunOn(source);
    EXPECT_FALSE(outcome.hung) << "cut at " << at << " hangs";
    EXPECT_TRUE(outcome.exited) << "cut at " << at << ": signal " << outcome.signal << "\n"
                                << outcome.messages;
    EXPECT_EQ(outcome.code, 1) << "cut at " << at << "\n" << outcome.messages;
  }
}

// Bytes changed anywhere in the pages that hold rows (page type 1): row tables, null masks,
// offsets, values, and the pointers of long values. A change inside a value can go unnoticed
// (Access keeps no checksums), so the import may succeed, or succeed with a warning (a changed
// null mask puts a null into a Required column); it must never crash or hang.
TEST_P(DamagedFile, ChangedBytesNeverCrashOrHang) {
  const std::string nwind = Nwind();
  std::vector<std::size_t> data_pages;
  for (std::size_t page = 0; page * kJet3PageSize < nwind.size(); ++page) {
    if (nwind[page * kJet3PageSize] == 1) data_pages.push_back(page);
  }
  ASSERT_GT(data_pages.size(), 50u);
  std::mt19937 random(1216);
  std::uniform_int_distribution<std::size_t> pick_page(0, data_pages.size() - 1);
  std::uniform_int_distribution<int> pick_offset(0, kJet3PageSize - 1);
  std::uniform_int_distribution<int> pick_byte(0, 255);
  std::uniform_int_distribution<int> pick_count(1, 16);
  for (int run = 0; run < kChanged; ++run) {
    std::string changed = nwind;
    std::string what;
    const int count = pick_count(random);
    for (int i = 0; i < count; ++i) {
      const std::size_t at = data_pages[pick_page(random)] * kJet3PageSize +
                             static_cast<std::size_t>(pick_offset(random));
      changed[at] = static_cast<char>(pick_byte(random));
      what.append(" ").append(std::to_string(at));
    }
    if (run % kShards != GetParam()) continue;
    TempFolder folder;
    const auto source = folder / "changed.mdb";
    std::ofstream(source, std::ios::binary) << changed;
    const Outcome outcome = RunOn(source);
    EXPECT_FALSE(outcome.hung) << "bytes changed at" << what << " hang";
    EXPECT_TRUE(outcome.exited) << "bytes changed at" << what << ": signal " << outcome.signal
                                << "\n"
                                << outcome.messages;
    EXPECT_TRUE(outcome.code == 0 || outcome.code == 1 || outcome.code == 3)
        << "bytes changed at" << what << ": exit code " << outcome.code << "\n"
        << outcome.messages;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedFile, ::testing::Range(0, kShards));

}  // namespace
