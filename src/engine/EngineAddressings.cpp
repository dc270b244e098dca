#include <iterator>

#include "engine/EngineTable.h"

namespace engine {
namespace {

#define RECORDCOPY_ADDRESSING(folder) &folder::kAddressing,
constexpr const EngineAddressing* kAddressings[] = {RECORDCOPY_ENGINE_TABLE(RECORDCOPY_ADDRESSING)};
#undef RECORDCOPY_ADDRESSING

}  // namespace

std::span<const EngineAddressing* const> EngineAddressings() { return kAddressings; }

const EngineAddressing& AddressingFor(std::string_view data_source) {
  for (const EngineAddressing* addressing : kAddressings) {
    if (addressing->serves(data_source)) return *addressing;
  }
  // The last engine serves whatever the others do not.
  return *kAddressings[std::size(kAddressings) - 1];
}

}  // namespace engine
