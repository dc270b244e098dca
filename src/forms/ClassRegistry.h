#pragma once

#include <any>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "data/Component.h"
#include "engine/Exception.h"

// A stored layout that cannot be read as written: malformed text, an unknown class, property,
// value, handler or component. The message names the layout's line.
class ELayoutError : public Exception {
 public:
  using Exception::Exception;
};

namespace forms {

// Throws ELayoutError with "Stored layout, line <line>: <message>".
[[noreturn]] void LayoutFail(int line, const std::string& message);

// One property value as the layout writes it.
struct LayoutValue {
  enum class Kind { Integer, String, Identifier, Set };
  Kind kind = Kind::Integer;
  long long integer = 0;
  std::string text;                // String: decoded to UTF-8; Identifier: the name as written
  std::vector<std::string> items;  // Set: the names between [ ], in order
  int line = 0;
};

// "a number", "a string", "a name", "a set": for messages.
const char* DescribeKind(LayoutValue::Kind kind);

// What a property setter may ask of the loader while a layout is read.
class LoadContext {
 public:
  // Runs `action` once the whole layout is read and every component exists; used for references
  // to components, which may be written before the component they name. `line` is the line an
  // error of `action` is reported on.
  virtual void Defer(int line, std::function<void()> action) = 0;
  // The component the layout created under `name`, or the form itself; nullptr when none.
  virtual TComponent* FindComponent(const std::string& name) const = 0;
  // The class name `component` was created as ("TForm1" for the form).
  virtual std::string ClassNameOf(const TComponent* component) const = 0;
  // The handler the form publishes under `name` (a std::function of the handler's signature,
  // e.g. TNotifyEvent), or nullptr.
  virtual const std::any* FindHandler(const std::string& name) const = 0;
  virtual std::string FormClassName() const = 0;

 protected:
  ~LoadContext() = default;
};

// Sets one property of `target` from `value`. Throws ELayoutError (via LayoutFail) for a value it
// cannot take; any other error it raises is reported by the loader with the line.
using PropertySetter =
    std::function<void(TComponent& target, const LayoutValue& value, LoadContext& context)>;

// A class the layout can name: its properties (its own and, through Base(), inherited ones) and,
// unless it is abstract, how to create one.
class ComponentClass {
 public:
  using Factory = std::function<TComponent*(TComponent* owner)>;
  using TypeCheck = bool (*)(const TComponent&);

  ComponentClass(std::string name, const ComponentClass* base, Factory factory, TypeCheck check)
      : name_(std::move(name)), base_(base), factory_(std::move(factory)), check_(check) {}

  const std::string& Name() const { return name_; }
  const ComponentClass* Base() const { return base_; }
  bool CanCreate() const { return static_cast<bool>(factory_); }
  // A new component owned by `owner`. Only for classes that CanCreate().
  TComponent* Create(TComponent* owner) const { return factory_(owner); }
  // Whether `component` is of the C++ type this class was registered with.
  bool Accepts(const TComponent& component) const { return check_(component); }

  // The setter of `property` declared here or by a base class, or nullptr.
  const PropertySetter* FindProperty(std::string_view property) const;
  // Throws std::logic_error when this class already declares `property`.
  void AddProperty(std::string property, PropertySetter setter);

 private:
  std::string name_;
  const ComponentClass* base_;
  Factory factory_;
  TypeCheck check_;
  std::map<std::string, PropertySetter, std::less<>> properties_;
};

// Checks a value's kind; LayoutFail names the property and what it takes otherwise.
void RequireKind(const LayoutValue& value, LayoutValue::Kind kind, const std::string& property);
// The value as an int (range-checked).
int IntValue(const LayoutValue& value, const std::string& property);
// True / False.
bool BoolValue(const LayoutValue& value, const std::string& property);
// The bits of a set value, from a table of names.
unsigned SetValue(const LayoutValue& value, const std::string& property,
                  const std::vector<std::pair<std::string, unsigned>>& bits);
// The value of a name from a table, for enumerations.
long long EnumValue(const LayoutValue& value, const std::string& property,
                    const std::vector<std::pair<std::string, long long>>& values);

// Declares the properties of a registered class T. Each helper takes a setter: a member function
// of T (e.g. &TBitBtn::SetCaption) or any callable (T&, value).
template <class T>
class ClassRegistration {
 public:
  explicit ClassRegistration(ComponentClass& entry) : entry_(entry) {}

  // Integer (maybe negative).
  template <class Setter>
  ClassRegistration& Int(const std::string& name, Setter setter) {
    return Custom(name, [name, setter](T& target, const LayoutValue& value, LoadContext&) {
      std::invoke(setter, target, IntValue(value, name));
    });
  }
  // True / False.
  template <class Setter>
  ClassRegistration& Bool(const std::string& name, Setter setter) {
    return Custom(name, [name, setter](T& target, const LayoutValue& value, LoadContext&) {
      std::invoke(setter, target, BoolValue(value, name));
    });
  }
  // A quoted string, given to the setter as UTF-8.
  template <class Setter>
  ClassRegistration& String(const std::string& name, Setter setter) {
    return Custom(name, [name, setter](T& target, const LayoutValue& value, LoadContext&) {
      RequireKind(value, LayoutValue::Kind::String, name);
      std::invoke(setter, target, value.text);
    });
  }
  // One name of `values`, given to the setter as E.
  template <class E, class Setter>
  ClassRegistration& Enum(const std::string& name, Setter setter,
                          std::initializer_list<std::pair<const char*, E>> values) {
    std::vector<std::pair<std::string, long long>> table;
    for (const auto& [text, number] : values)
      table.emplace_back(text, static_cast<long long>(number));
    return Custom(name, [name, setter, table](T& target, const LayoutValue& value, LoadContext&) {
      std::invoke(setter, target, static_cast<E>(EnumValue(value, name, table)));
    });
  }
  // A set [a, b, ...] of names of `bits`, given to the setter as the union of their bits.
  template <class Setter>
  ClassRegistration& Set(const std::string& name, Setter setter,
                         std::vector<std::pair<std::string, unsigned>> bits) {
    return Custom(name, [name, setter, bits](T& target, const LayoutValue& value, LoadContext&) {
      std::invoke(setter, target, SetValue(value, name, bits));
    });
  }
  // The name of another component of the layout, which must be an R; set once the whole layout
  // is read, so it may name a component written further down.
  template <class R, class Setter>
  ClassRegistration& Reference(const std::string& name, Setter setter) {
    return Custom(name, [name, setter](T& target, const LayoutValue& value, LoadContext& context) {
      RequireKind(value, LayoutValue::Kind::Identifier, name);
      context.Defer(value.line, [&target, &context, name, setter, value] {
        TComponent* component = context.FindComponent(value.text);
        if (component == nullptr) {
          LayoutFail(value.line, name + " = " + value.text + ": there is no component " +
                                     value.text + " in the layout");
        }
        R* typed = dynamic_cast<R*>(component);
        if (typed == nullptr) {
          LayoutFail(value.line, name + " = " + value.text + ": " + value.text + " is a " +
                                     context.ClassNameOf(component) + ", which " + name +
                                     " cannot refer to");
        }
        std::invoke(setter, target, typed);
      });
    });
  }
  // The name of a handler the form publishes, whose type must be Event (e.g. TNotifyEvent).
  template <class Event, class Setter>
  ClassRegistration& Handler(const std::string& name, Setter setter) {
    return Custom(name, [name, setter](T& target, const LayoutValue& value, LoadContext& context) {
      RequireKind(value, LayoutValue::Kind::Identifier, name);
      const std::any* handler = context.FindHandler(value.text);
      if (handler == nullptr) {
        LayoutFail(value.line, name + " = " + value.text + ": " + context.FormClassName() +
                                   " publishes no handler " + value.text);
      }
      const Event* typed = std::any_cast<Event>(handler);
      if (typed == nullptr) {
        LayoutFail(value.line, name + " = " + value.text + ": the handler " + value.text +
                                   " has the wrong parameters for " + name);
      }
      std::invoke(setter, target, *typed);
    });
  }
  // Anything else: `setter(T&, const LayoutValue&, LoadContext&)` reads the value itself.
  template <class Setter>
  ClassRegistration& Custom(const std::string& name, Setter setter) {
    entry_.AddProperty(name, [name, setter](TComponent& component, const LayoutValue& value,
                                            LoadContext& context) {
      T* target = dynamic_cast<T*>(&component);
      if (target == nullptr) throw std::logic_error("property " + name + " set on a wrong class");
      setter(*target, value, context);
    });
    return *this;
  }

  ComponentClass& Entry() const { return entry_; }

 private:
  ComponentClass& entry_;
};

// Every class a stored layout may name. Registration happens once, before the first layout is
// read: Global() runs the registration functions of every component family on first use (the
// list is in LayoutClasses.cpp). A family registers bases before the classes deriving from them.
class ClassRegistry {
 public:
  static ClassRegistry& Global();

  // A class the layout can create: T must be constructible from its owner (TComponent*).
  // `base` names an already registered class whose properties T inherits ("" for none).
  // Throws std::logic_error for a duplicate name or an unknown base.
  template <class T>
  ClassRegistration<T> Register(const std::string& name, std::string_view base = {}) {
    static_assert(std::is_constructible_v<T, TComponent*> && !std::is_abstract_v<T>,
                  "a creatable class needs a constructor taking its owner");
    return ClassRegistration<T>(Add(
        name, base, [](TComponent* owner) -> TComponent* { return new T(owner); }, &Is<T>));
  }
  // A class the layout names but never creates (a base with shared properties, or a form).
  template <class T>
  ClassRegistration<T> RegisterAbstract(const std::string& name, std::string_view base = {}) {
    return ClassRegistration<T>(Add(name, base, nullptr, &Is<T>));
  }
  // More properties for an already registered class (throws std::logic_error when unknown).
  template <class T>
  ClassRegistration<T> Extend(std::string_view name) {
    ComponentClass* entry = FindMutable(name);
    if (entry == nullptr) throw std::logic_error("class not registered: " + std::string(name));
    return ClassRegistration<T>(*entry);
  }

  // The class registered under `name` (exact case), or nullptr.
  const ComponentClass* Find(std::string_view name) const;

 private:
  ClassRegistry() = default;
  template <class T>
  static bool Is(const TComponent& component) {
    return dynamic_cast<const T*>(&component) != nullptr;
  }
  ComponentClass& Add(const std::string& name, std::string_view base,
                      ComponentClass::Factory factory, ComponentClass::TypeCheck check);
  ComponentClass* FindMutable(std::string_view name);

  std::map<std::string, std::unique_ptr<ComponentClass>, std::less<>> classes_;
};

}  // namespace forms
