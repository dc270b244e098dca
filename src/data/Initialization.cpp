/*
 * Keeps start-up hooks in a function-local static list and runs them in registration order.
 */
#include "data/Initialization.h"

#include <vector>

namespace {
std::vector<void (*)()>& Hooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}
}  // namespace

void RegisterInitializationHook(void (*hook)()) { Hooks().push_back(hook); }

void RunInitializationHooks() {
  for (auto* hook : Hooks()) hook();
}
