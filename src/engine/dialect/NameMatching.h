#pragma once

#include <string>
#include <string_view>

#include "engine/AsciiCase.h"
#include "engine/Exception.h"

// How a name written in a statement finds what a catalog stores, on every engine: the program's
// names are case-insensitive, while a catalog may hold names that differ only in letter case.
namespace engine {

// The stored name that `written` means among `candidates`: the exact one, else the first that
// matches ignoring case; nullptr when none does. `name_of(candidate)` gives a candidate's name.
template <typename Range, typename NameOf>
const std::string* MatchName(const Range& candidates, std::string_view written, NameOf name_of) {
  for (const auto& candidate : candidates) {
    if (name_of(candidate) == written) return &name_of(candidate);
  }
  for (const auto& candidate : candidates) {
    if (EqualIgnoringAsciiCase(name_of(candidate), written)) return &name_of(candidate);
  }
  return nullptr;
}

// The table stored under exactly the name written, else the one table whose name matches it
// ignoring case; nullptr when none does. Two or more that match only ignoring case cannot be told
// apart: throws EngineError (General) naming them, rather than using one picked by chance.
template <typename Range, typename NameOf>
const typename Range::value_type* FindTableNamed(const Range& tables, std::string_view written,
                                                 NameOf name_of) {
  for (const auto& table : tables) {
    if (name_of(table) == written) return &table;
  }
  const typename Range::value_type* found = nullptr;
  for (const auto& table : tables) {
    if (!EqualIgnoringAsciiCase(name_of(table), written)) continue;
    if (found != nullptr) {
      throw EngineError(EngineError::Kind::General,
                        "The name " + std::string(written) + " matches the tables \"" +
                            name_of(*found) + "\" and \"" + name_of(table) +
                            "\", which differ only in letter case; name one of them exactly, in "
                            "double quotes.");
    }
    found = &table;
  }
  return found;
}

}  // namespace engine
