/*
 * Builds the list of engine addressings from the engine table, in table order, and from it answers
 * which engine serves a data source; also gives a test of the text alone for whether a data source
 * is shaped like a URI.
 */
#include <iterator>

#include "engine/EngineTable.h"
#include "engine/dialect/StatementText.h"

namespace engine {
namespace {

#define RECORDCOPY_ADDRESSING(folder) &folder::kAddressing,
// Expands to one pointer per engine of RECORDCOPY_ENGINE_TABLE, in the table's order.
constexpr const EngineAddressing* kAddressings[] = {RECORDCOPY_ENGINE_TABLE(RECORDCOPY_ADDRESSING)};
#undef RECORDCOPY_ADDRESSING

}  // namespace

std::span<const EngineAddressing* const> EngineAddressings() { return kAddressings; }

bool LooksLikeUri(std::string_view data_source) {
  const std::string_view text = Trim(data_source);
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty() || !letter(text.front())) return false;
  std::size_t i = 1;
  while (i < text.size() && (letter(text[i]) || digit(text[i]) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  // At least ":" and "/" must follow the scheme: "postgresql:/h" passes, while "c:\db" fails
  // because "\" follows the colon, and "x:" fails as too short.
  return i + 1 < text.size() && text[i] == ':' && text[i + 1] == '/';
}

const EngineAddressing& AddressingFor(std::string_view data_source) {
  for (const EngineAddressing* addressing : kAddressings) {
    if (addressing->serves(data_source)) return *addressing;
  }
  // The last engine serves whatever the others do not.
  return *kAddressings[std::size(kAddressings) - 1];
}

}  // namespace engine
