#pragma once

#include <cstdint>
#include <string>

#include "engine/Value.h"

// A field or parameter value: null or a typed value, exactly as the engine hands it over.
using Variant = engine::Value;

// The value as a user reads it: integers as their decimal digits (with a minus sign when
// negative), floating point with up to 15 significant digits, text as is,
// binary as "(BLOB)", null as "".
std::string VarToStr(const Variant& value);
