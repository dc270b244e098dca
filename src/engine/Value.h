#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

using Bytes = std::vector<std::byte>;

// A database value: null, or a typed value as the engine hands it over. Text is UTF-8.
// Values travel unchanged between fields, parameters and engines; a receiver converts.
class Value {
 public:
  enum class Type : std::uint8_t { Null, Integer, Float, Text, Blob };

  Value() = default;
  Value(std::int64_t v) : v_(v) {}
  Value(int v) : v_(std::int64_t{v}) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(Bytes v) : v_(std::move(v)) {}
  static Value Null() { return Value(); }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool IsNull() const { return type() == Type::Null; }

  // Accessors for the held type; calling one for another type is a programming error
  // (std::bad_variant_access).
  std::int64_t AsInteger() const { return std::get<std::int64_t>(v_); }
  double AsFloat() const { return std::get<double>(v_); }
  const std::string& AsText() const { return std::get<std::string>(v_); }
  const Bytes& AsBlob() const { return std::get<Bytes>(v_); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, std::int64_t, double, std::string, Bytes> v_;
};

const char* TypeName(Value::Type type);

}  // namespace engine
