#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

namespace testing_support {

// Runs `body` where permission bits stop this process as they stop an ordinary user, so that a
// test of a file or folder that cannot be written runs under root too (CI runs as root). As root
// that is a child process without the capabilities that override the bits (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH); its test failures are printed there and make the test fail here. As
// anybody else, `body` runs right here.
void RunAsOrdinaryUser(const std::function<void()>& body);

// A user and a group of the test's own: ids no account and no group of this machine has, so the
// system's databases know nothing of them (no name, no membership).
struct MadeUpUser {
  uid_t uid;
  gid_t gid;
};
// The `index`th such user (each with a group of its own); nullopt where this process cannot act
// as another user (it is not root).
std::optional<MadeUpUser> MakeUpUser(int index = 0);

// Runs `body` in a child process as `user` (its group alone, no capabilities left), as another
// person on this machine would; its test failures are printed there and make the test fail here.
// Needs root, as MakeUpUser does.
void RunAs(const MadeUpUser& user, const std::function<void()>& body);

}  // namespace testing_support
