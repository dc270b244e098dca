#pragma once

#include <span>
#include <string_view>

#include "engine/EngineDescriptor.h"

// The engines, in the order they are asked whether they serve a data source: the first that
// does opens it. The file engine serves any path, so it comes last. Each name is a folder of
// src/engine/ whose namespace engine::<folder> defines `kAddressing` (in the files the build's
// check compiles, see DataSourceCheck.cmake) and `kEngine`.
#define RECORDCOPY_ENGINE_TABLE(ENGINE) \
  ENGINE(postgresql)                    \
  ENGINE(mariadb)                       \
  ENGINE(sqlite)

namespace engine {

#define RECORDCOPY_DECLARE_ENGINE(folder)    \
  namespace folder {                         \
  extern const EngineAddressing kAddressing; \
  extern const EngineDescriptor kEngine;     \
  }
RECORDCOPY_ENGINE_TABLE(RECORDCOPY_DECLARE_ENGINE)
#undef RECORDCOPY_DECLARE_ENGINE

// Every engine's addressing, in the table's order.
std::span<const EngineAddressing* const> EngineAddressings();
// The addressing of the engine that serves `data_source`.
const EngineAddressing& AddressingFor(std::string_view data_source);

// Whether `data_source` begins as a URI does, blanks aside: a scheme (a letter, then letters,
// digits, "+", "-" or "."), ":" and "/". Such a text that no engine serves is an address mistyped
// ("postgresql:/host/db"), never a file worth making, and may hold a password: it is refused
// without being repeated.
bool LooksLikeUri(std::string_view data_source);

// Every engine, in the table's order.
std::span<const EngineDescriptor* const> Engines();

}  // namespace engine
