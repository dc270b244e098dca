/*
 * Gives each Value type the lower-case word that messages use for it.
 */
#include "engine/Value.h"

namespace engine {

const char* TypeName(Value::Type type) {
  switch (type) {
    case Value::Type::Null:
      return "null";
    case Value::Type::Integer:
      return "integer";
    case Value::Type::Float:
      return "float";
    case Value::Type::Text:
      return "text";
    case Value::Type::Blob:
      return "blob";
  }
  // Reached only for a value outside the enum.
  return "unknown";
}

}  // namespace engine
