/*
 * Arms a one-shot action that runs just before the first send(2) of at least a given size, by
 * defining send itself and forwarding every call to the next definition. The settings live in one
 * static record under a mutex; the atomic flag lets calls made while nothing is armed skip the
 * lock.
 */
#include "support/SendHook.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace testing_support {
namespace {

struct Armed {
  std::mutex mutex;
  std::size_t at_least = 0;
  std::function<void(int)> action;
  bool happened = false;
};

Armed& State() {
  static Armed armed;
  return armed;
}

std::atomic<bool> armed{false};

}  // namespace

BeforeLargeSend::BeforeLargeSend(std::size_t at_least, std::function<void(int)> action) {
  const std::lock_guard lock(State().mutex);
  State().at_least = at_least;
  State().action = std::move(action);
  State().happened = false;
  armed = true;
}

BeforeLargeSend::~BeforeLargeSend() {
  armed = false;
  const std::lock_guard lock(State().mutex);
  State().action = nullptr;
}

bool BeforeLargeSend::Happened() const {
  const std::lock_guard lock(State().mutex);
  return State().happened;
}

}  // namespace testing_support

// This program's send(2) comes first in the search for the symbol, before libc's, so libpq's
// calls come here.
extern "C" ssize_t send(int socket, const void* buffer, size_t length, int flags) {
  using Send = ssize_t (*)(int, const void*, size_t, int);
  // Looked up once, on the first call: the send that follows this one in symbol search order.
  static const auto real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "send"));
  if (testing_support::armed && length > 0) {
    testing_support::Armed& state = testing_support::State();
    const std::lock_guard lock(state.mutex);
    // happened limits the action to one run per arming, even when later sends are as large.
    if (state.action && !state.happened && length >= state.at_least) {
      state.happened = true;
      state.action(socket);
    }
  }
  return real(socket, buffer, length, flags);
}
