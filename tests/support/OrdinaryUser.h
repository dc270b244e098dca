#pragma once

#include <functional>

namespace testing_support {

// Runs `body` where permission bits stop this process as they stop an ordinary user, so that a
// test of a file or folder that cannot be written runs under root too (CI runs as root). As root
// that is a child process without the capabilities that override the bits (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH); its test failures are printed there and make the test fail here. As
// anybody else, `body` runs right here.
void RunAsOrdinaryUser(const std::function<void()>& body);

}  // namespace testing_support
