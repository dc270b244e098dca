#include "support/OrdinaryUser.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

void RunAsOrdinaryUser(const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    int code = 2;
    if (DropOverrides()) {
      body();
      code = ::testing::Test::HasFailure() ? 1 : 0;
    }
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child) << std::strerror(errno);
  ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged part ended with status " << status;
  EXPECT_NE(WEXITSTATUS(status), 2) << "root's overriding capabilities could not be dropped";
  EXPECT_NE(WEXITSTATUS(status), 1) << "the unprivileged part failed: see above";
}

}  // namespace testing_support
