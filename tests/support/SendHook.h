#pragma once

#include <cstddef>
#include <functional>

namespace testing_support {

// Runs `action` once, on the sending thread, just before this process next sends `at_least`
// bytes or more in one call of send(2) on any socket: libpq hands a command's whole buffer to one
// call, so a test can pause a server exactly as a large command starts going out to it, which no
// timing from outside can hit. `action` gets the socket. Disarmed when the object goes; one at a
// time.
class BeforeLargeSend {
 public:
  BeforeLargeSend(std::size_t at_least, std::function<void(int socket)> action);
  ~BeforeLargeSend();
  BeforeLargeSend(const BeforeLargeSend&) = delete;
  BeforeLargeSend& operator=(const BeforeLargeSend&) = delete;

  // The action has run.
  bool Happened() const;
};

}  // namespace testing_support
