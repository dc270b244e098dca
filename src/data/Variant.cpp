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
      // 15 significant digits: what a double holds for certain, so 80.18 reads as 80.18 and not
      // as the nearest binary fraction's 80.17999999999999.
      char buffer[32];
      auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.AsFloat(),
                                        std::chars_format::general, 15);
      return error == std::errc() ? std::string(buffer, end) : std::string();
    }
    case Variant::Type::Text:
      return value.AsText();
    case Variant::Type::Blob:
      return "(BLOB)";
  }
  return {};
}
