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

// Where one row's values live in a RowArena: its chunk and its offset there, in five bytes (a
// large view holds one per row). Its length is in its values' own encoding.
class PackedRow {
 public:
  PackedRow() = default;
  PackedRow(std::uint64_t chunk, std::uint64_t offset) {
    const std::uint64_t place = chunk << kOffsetBits | offset;
    for (std::size_t i = 0; i < sizeof(place_); ++i) {
      place_[i] = static_cast<std::uint8_t>(place >> (8 * i));
    }
  }
  std::size_t Chunk() const { return static_cast<std::size_t>(Place() >> kOffsetBits); }
  std::size_t Offset() const {
    return static_cast<std::size_t>(Place() & ((std::uint64_t{1} << kOffsetBits) - 1));
  }

  // A chunk holds 1 MiB of rows, or one larger row on its own at offset 0.
  static constexpr int kOffsetBits = 20;
  static constexpr std::uint64_t kChunks = std::uint64_t{1} << (40 - kOffsetBits);

 private:
  std::uint64_t Place() const {
    std::uint64_t place = 0;
    for (std::size_t i = 0; i < sizeof(place_); ++i) {
      place |= std::uint64_t{place_[i]} << (8 * i);
    }
    return place;
  }
  std::uint8_t place_[5] = {};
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

// Compact storage for the values of many rows: each row is one run of bytes in large chunks, a
// tag byte per value and then its payload. Whole numbers take as many bytes as their value
// needs, a double that is a whole number of hundredths (a price) or the like takes those, and a
// short text keeps its length in its tag; so a row usually costs less than its values' own bytes.
// Rows are never changed in place: storing a changed row appends a new run, and the old one is left
// until the arena is cleared.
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
  // The first `count` values of a stored row (a row holds one per field).
  void Decode(PackedRow row, std::size_t count, std::vector<Variant>& values) const;

  // Drops every stored row, and the row a writer had begun.
  void clear();

  // A digest of every row stored so far, in the order stored: arenas whose rows were stored
  // alike, one by one, have the same digest; arenas whose rows differ in a byte, or in their
  // order, have the same one only by the chance a 64-bit number gives. Keyed by a number drawn
  // once a process, so that rows cannot be chosen to give another's digest.
  std::uint64_t Digest() const { return digest_; }

 private:
  static constexpr std::size_t kChunkSize = std::size_t{1} << PackedRow::kOffsetBits;

  const std::byte* Bytes(PackedRow row) const { return chunks_[row.Chunk()].get() + row.Offset(); }

  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::vector<std::size_t> chunk_sizes_;
  std::size_t used_ = 0;  // bytes used in the last chunk
  std::string scratch_;   // the row being written
  std::uint64_t digest_ = DigestKey();

  static std::uint64_t DigestKey();
};

}  // namespace data
