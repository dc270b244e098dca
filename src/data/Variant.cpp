#include "data/Variant.h"

#include <charconv>
#include <cmath>

std::string VarToStr(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::Null:
      return {};
    case Variant::Type::Integer:
      return std::to_string(value.AsInteger());
    case Variant::Type::Float: {
      char buffer[32];
      auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.AsFloat());
      return error == std::errc() ? std::string(buffer, end) : std::string();
    }
    case Variant::Type::Text:
      return value.AsText();
    case Variant::Type::Blob:
      return "(BLOB)";
  }
  return {};
}
