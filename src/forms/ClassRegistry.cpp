/*
 * Maps the class names a stored layout uses to factories and property setters, and supplies the
 * value conversions those setters rely on. Each ComponentClass holds only its own properties plus
 * a pointer to its base, and lookups walk that chain. The conversion helpers check a LayoutValue's
 * kind, range or name and report a bad value through LayoutFail, which throws ELayoutError naming
 * the layout line. Global builds the single registry and fills it on first use.
 */
#include "forms/ClassRegistry.h"

namespace forms {

void RegisterLayoutClasses(ClassRegistry& registry);  // LayoutClasses.cpp

void LayoutFail(int line, const std::string& message) {
  throw ELayoutError("Stored layout, line " + std::to_string(line) + ": " + message);
}

const char* DescribeKind(LayoutValue::Kind kind) {
  switch (kind) {
    case LayoutValue::Kind::Integer:
      return "a number";
    case LayoutValue::Kind::String:
      return "a string";
    case LayoutValue::Kind::Identifier:
      return "a name";
    case LayoutValue::Kind::Set:
      return "a set";
  }
  // Reached only for a kind outside the four enumerators, such as one cast from an integer,
  // because the switch returns for every named kind.
  return "a value";
}

const PropertySetter* ComponentClass::FindProperty(std::string_view property) const {
  // Walks from this class up through base_, so a derived class's property shadows a base property
  // of the same name; TBitBtn's lookup of "Left" falls through TWinControl to TControl.
  for (const ComponentClass* entry = this; entry != nullptr; entry = entry->base_) {
    auto it = entry->properties_.find(property);
    if (it != entry->properties_.end()) return &it->second;
  }
  return nullptr;
}

void ComponentClass::AddProperty(std::string property, PropertySetter setter) {
  // For a duplicate key emplace leaves the map unchanged and returns false, so the first setter
  // stays. Only this class's own map is checked, so redeclaring a base's property is allowed.
  if (!properties_.emplace(property, std::move(setter)).second) {
    throw std::logic_error(name_ + " registers the property " + property + " twice");
  }
}

void RequireKind(const LayoutValue& value, LayoutValue::Kind kind, const std::string& property) {
  if (value.kind != kind) {
    LayoutFail(value.line,
               property + " takes " + DescribeKind(kind) + ", not " + DescribeKind(value.kind));
  }
}

int IntValue(const LayoutValue& value, const std::string& property) {
  RequireKind(value, LayoutValue::Kind::Integer, property);
  // The integer is a long long, so a value such as 3000000000 passes RequireKind and is rejected
  // here rather than wrapping in the cast below.
  if (value.integer < std::numeric_limits<int>::min() ||
      value.integer > std::numeric_limits<int>::max()) {
    LayoutFail(value.line, property + " = " + std::to_string(value.integer) + " is out of range");
  }
  return static_cast<int>(value.integer);
}

bool BoolValue(const LayoutValue& value, const std::string& property) {
  if (value.kind == LayoutValue::Kind::Identifier) {
    if (value.text == "True") return true;
    if (value.text == "False") return false;
  }
  // Every other identifier and every other kind ends here, and matching is case sensitive, so
  // "true" fails. LayoutFail is [[noreturn]], so no return statement follows.
  LayoutFail(value.line, property + " takes True or False");
}

unsigned SetValue(const LayoutValue& value, const std::string& property,
                  const std::vector<std::pair<std::string, unsigned>>& bits) {
  RequireKind(value, LayoutValue::Kind::Set, property);
  unsigned result = 0;
  // Each item ORs in its bit, so a repeated item changes nothing and an empty set gives 0. With
  // the table a=1, c=4, the set [a, c] gives 5.
  for (const std::string& item : value.items) {
    bool found = false;
    for (const auto& [name, bit] : bits) {
      if (name == item) {
        result |= bit;
        found = true;
        break;
      }
    }
    if (!found) LayoutFail(value.line, item + " is not a value of " + property);
  }
  return result;
}

long long EnumValue(const LayoutValue& value, const std::string& property,
                    const std::vector<std::pair<std::string, long long>>& values) {
  RequireKind(value, LayoutValue::Kind::Identifier, property);
  for (const auto& [name, number] : values) {
    if (name == value.text) return number;
  }
  // Lists the accepted names, comma separated, for the message, e.g. "alNone, alTop".
  std::string known;
  for (const auto& entry : values) known += (known.empty() ? "" : ", ") + entry.first;
  LayoutFail(value.line, value.text + " is not a value of " + property + " (" + known + ")");
}

ClassRegistry& ClassRegistry::Global() {
  // Never destroyed, so that a layout can be read at any time up to the very end of the program.
  static ClassRegistry* registry = [] {
    auto* created = new ClassRegistry;
    RegisterLayoutClasses(*created);
    return created;
  }();
  return *registry;
}

const ComponentClass* ClassRegistry::Find(std::string_view name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second.get();
}

ComponentClass* ClassRegistry::FindMutable(std::string_view name) {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second.get();
}

ComponentClass& ClassRegistry::Add(const std::string& name, std::string_view base,
                                   ComponentClass::Factory factory,
                                   ComponentClass::TypeCheck check) {
  const ComponentClass* base_entry = nullptr;
  if (!base.empty()) {
    // Find sees only classes already added, which is why a family must register its bases first.
    base_entry = Find(base);
    if (base_entry == nullptr) {
      throw std::logic_error(name + " derives from " + std::string(base) +
                             ", which is not registered yet");
    }
  }
  // Each entry keeps a raw pointer to its base. Entries live behind unique_ptr in a node-based
  // map, so they never move and that pointer stays valid.
  auto entry = std::make_unique<ComponentClass>(name, base_entry, std::move(factory), check);
  auto [it, inserted] = classes_.emplace(name, std::move(entry));
  // On a duplicate name the new entry is destroyed with the unused node, and the first
  // registration stays.
  if (!inserted) throw std::logic_error("class registered twice: " + name);
  return *it->second;
}

}  // namespace forms
