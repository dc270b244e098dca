#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/Variant.h"
#include "engine/Engine.h"

namespace data {

// Where one row's values live in a RowArena.
struct PackedRow {
  std::uint32_t chunk = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// A value read where it is stored, without copying it: numbers by value, text and binary as
// their bytes, valid while what holds them does not change.
struct ValueRef {
  Variant::Type type = Variant::Type::Null;
  std::int64_t integer = 0;
  double number = 0;
  std::string_view bytes;

  bool IsNull() const { return type == Variant::Type::Null; }
  static ValueRef Of(const Variant& value);
  // The value as a user reads it, as VarToStr gives it.
  std::string Text() const;
};

// Compact storage for the values of many rows: each row is one run of bytes (a type tag per
// value, then its payload: 8 bytes for numbers, a length and the bytes for text and binary) in
// large chunks, so a row costs its values' own bytes plus a few. Rows are never changed in place:
// storing a changed row appends a new run, and the old one is left until the arena is cleared.
class RowArena {
 public:
  // Builds one row value by value (an engine's statement can read its row straight into it),
  // then Finish() stores it.
  class Writer final : public engine::RowSink {
   public:
    explicit Writer(RowArena& arena) : arena_(arena) {}
    void Null() override;
    void Integer(std::int64_t value) override;
    void Float(double value) override;
    void Text(std::string_view value) override;
    void Blob(std::span<const std::byte> value) override;
    void Add(const Variant& value);
    PackedRow Finish();

   private:
    RowArena& arena_;
  };

  RowArena() = default;
  RowArena(RowArena&&) noexcept = default;
  RowArena& operator=(RowArena&&) noexcept = default;
  // A copy of every stored row, each at the same place (a PackedRow names it in both).
  RowArena(const RowArena& other);
  RowArena& operator=(const RowArena&) = delete;

  PackedRow Store(std::span<const Variant> values);
  // The value at `column` of a stored row.
  Variant Value(PackedRow row, int column) const;
  ValueRef Peek(PackedRow row, int column) const;
  void Decode(PackedRow row, std::vector<Variant>& values) const;

  // Drops every stored row, and the row a writer had begun.
  void clear();

 private:
  static constexpr std::size_t kChunkSize = 1 << 20;

  const std::byte* Bytes(PackedRow row) const { return chunks_[row.chunk].get() + row.offset; }

  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::vector<std::size_t> chunk_sizes_;
  std::size_t used_ = 0;  // bytes used in the last chunk
  std::string scratch_;   // the row being written
};

}  // namespace data
