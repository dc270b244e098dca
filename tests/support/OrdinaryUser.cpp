#include "support/OrdinaryUser.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace testing_support {
namespace {

// Drops the capabilities that let root past permission bits, for good: from the permitted set
// too, since access() asks that set for root.
bool DropOverrides() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    const unsigned bit = 1u << (capability % 32);
    data[capability / 32].effective &= ~bit;
    data[capability / 32].permitted &= ~bit;
    data[capability / 32].inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Runs `body` in a child process after `become`; false from `become` fails the test.
void RunInChild(const std::function<bool()>& become, const std::function<void()>& body,
                const std::string& who) {
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    int code = 2;
    if (become()) {
      body();
      code = ::testing::Test::HasFailure() ? 1 : 0;
    }
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child) << std::strerror(errno);
  ASSERT_TRUE(WIFEXITED(status)) << "the part run as " << who << " ended with status " << status;
  EXPECT_NE(WEXITSTATUS(status), 2) << "this process could not become " << who;
  EXPECT_NE(WEXITSTATUS(status), 1) << "the part run as " << who << " failed: see above";
}

}  // namespace

void RunAsOrdinaryUser(const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  RunInChild(DropOverrides, body, "root without its overriding capabilities");
}

std::optional<MadeUpUser> MakeUpUser(int index) {
  if (geteuid() != 0) return std::nullopt;
  // Far above the ids accounts are given; the first free ones from there.
  for (unsigned id = 47000; id < 48000; ++id) {
    if (getpwuid(id) != nullptr || getgrgid(id) != nullptr) continue;
    if (index-- == 0) return MadeUpUser{id, id};
  }
  return std::nullopt;
}

void RunAs(const MadeUpUser& user, const std::function<void()>& body) {
  const auto become = [&] {
    // Leaving root for another user takes every capability with it.
    return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
  };
  RunInChild(become, body, "user " + std::to_string(user.uid));
}

}  // namespace testing_support
