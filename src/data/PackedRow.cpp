#include "data/PackedRow.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace data {
namespace {

enum Tag : std::uint8_t { kNull, kInteger, kFloat, kText, kBlob };

void PutLength(std::string& out, std::size_t length) {
  while (length >= 0x80) {
    out.push_back(static_cast<char>((length & 0x7F) | 0x80));
    length >>= 7;
  }
  out.push_back(static_cast<char>(length));
}

std::size_t GetLength(const std::byte*& in) {
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<std::uint8_t>(*in++);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return length;
  }
}

template <typename T>
void PutRaw(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

template <typename T>
T GetRaw(const std::byte*& in) {
  T value;
  std::memcpy(&value, in, sizeof(T));
  in += sizeof(T);
  return value;
}

// Moves `in` past one encoded value.
void Skip(const std::byte*& in) {
  switch (static_cast<std::uint8_t>(*in++)) {
    case kNull:
      return;
    case kInteger:
    case kFloat:
      in += 8;
      return;
    default:
      in += GetLength(in);
      return;
  }
}

Variant Read(const std::byte*& in) {
  switch (static_cast<std::uint8_t>(*in++)) {
    case kInteger:
      return Variant(GetRaw<std::int64_t>(in));
    case kFloat:
      return Variant(GetRaw<double>(in));
    case kText: {
      const std::size_t length = GetLength(in);
      std::string text(reinterpret_cast<const char*>(in), length);
      in += length;
      return Variant(std::move(text));
    }
    case kBlob: {
      const std::size_t length = GetLength(in);
      engine::Bytes bytes(in, in + length);
      in += length;
      return Variant(std::move(bytes));
    }
    default:
      return Variant();
  }
}

}  // namespace

void RowArena::Writer::Null() { arena_.scratch_.push_back(static_cast<char>(kNull)); }

void RowArena::Writer::Integer(std::int64_t value) {
  arena_.scratch_.push_back(static_cast<char>(kInteger));
  PutRaw(arena_.scratch_, value);
}

void RowArena::Writer::Float(double value) {
  arena_.scratch_.push_back(static_cast<char>(kFloat));
  PutRaw(arena_.scratch_, value);
}

void RowArena::Writer::Text(std::string_view value) {
  arena_.scratch_.push_back(static_cast<char>(kText));
  PutLength(arena_.scratch_, value.size());
  arena_.scratch_.append(value);
}

void RowArena::Writer::Blob(std::span<const std::byte> value) {
  arena_.scratch_.push_back(static_cast<char>(kBlob));
  PutLength(arena_.scratch_, value.size());
  arena_.scratch_.append(reinterpret_cast<const char*>(value.data()), value.size());
}

void RowArena::Writer::Add(const Variant& value) {
  switch (value.type()) {
    case Variant::Type::Null:
      return Null();
    case Variant::Type::Integer:
      return Integer(value.AsInteger());
    case Variant::Type::Float:
      return Float(value.AsFloat());
    case Variant::Type::Text:
      return Text(value.AsText());
    case Variant::Type::Blob:
      return Blob(value.AsBlob());
  }
}

PackedRow RowArena::Writer::Finish() {
  std::string& row = arena_.scratch_;
  if (row.size() > std::numeric_limits<std::uint32_t>::max()) {
    row.clear();
    throw std::length_error("a row of more than 4 GiB cannot be held");
  }
  auto& chunks = arena_.chunks_;
  if (chunks.empty() || arena_.used_ + row.size() > arena_.chunk_sizes_.back()) {
    const std::size_t size = std::max(kChunkSize, row.size());
    chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    arena_.chunk_sizes_.push_back(size);
    arena_.used_ = 0;
  }
  PackedRow stored{static_cast<std::uint32_t>(chunks.size() - 1),
                   static_cast<std::uint32_t>(arena_.used_),
                   static_cast<std::uint32_t>(row.size())};
  std::memcpy(chunks.back().get() + arena_.used_, row.data(), row.size());
  arena_.used_ += row.size();
  row.clear();
  return stored;
}

PackedRow RowArena::Store(std::span<const Variant> values) {
  Writer writer(*this);
  for (const Variant& value : values) writer.Add(value);
  return writer.Finish();
}

Variant RowArena::Value(PackedRow row, int column) const {
  const std::byte* in = Bytes(row);
  for (int i = 0; i < column; ++i) Skip(in);
  return Read(in);
}

ValueRef RowArena::Peek(PackedRow row, int column) const {
  const std::byte* in = Bytes(row);
  for (int i = 0; i < column; ++i) Skip(in);
  ValueRef value;
  switch (static_cast<std::uint8_t>(*in++)) {
    case kInteger:
      value.type = Variant::Type::Integer;
      value.integer = GetRaw<std::int64_t>(in);
      break;
    case kFloat:
      value.type = Variant::Type::Float;
      value.number = GetRaw<double>(in);
      break;
    case kText:
    case kBlob: {
      value.type =
          static_cast<std::uint8_t>(in[-1]) == kText ? Variant::Type::Text : Variant::Type::Blob;
      const std::size_t length = GetLength(in);
      value.bytes = std::string_view(reinterpret_cast<const char*>(in), length);
      break;
    }
    default:
      break;
  }
  return value;
}

ValueRef ValueRef::Of(const Variant& value) {
  ValueRef ref;
  ref.type = value.type();
  switch (value.type()) {
    case Variant::Type::Integer:
      ref.integer = value.AsInteger();
      break;
    case Variant::Type::Float:
      ref.number = value.AsFloat();
      break;
    case Variant::Type::Text:
      ref.bytes = value.AsText();
      break;
    case Variant::Type::Blob:
      ref.bytes = std::string_view(reinterpret_cast<const char*>(value.AsBlob().data()),
                                   value.AsBlob().size());
      break;
    case Variant::Type::Null:
      break;
  }
  return ref;
}

std::string ValueRef::Text() const {
  switch (type) {
    case Variant::Type::Integer:
      return VarToStr(Variant(integer));
    case Variant::Type::Float:
      return VarToStr(Variant(number));
    case Variant::Type::Text:
      return std::string(bytes);
    case Variant::Type::Blob:
      return VarToStr(Variant(engine::Bytes()));
    case Variant::Type::Null:
      break;
  }
  return {};
}

void RowArena::Decode(PackedRow row, std::vector<Variant>& values) const {
  const std::byte* in = Bytes(row);
  const std::byte* end = in + row.length;
  values.clear();
  while (in < end) values.push_back(Read(in));
}

RowArena::RowArena(const RowArena& other) : chunk_sizes_(other.chunk_sizes_), used_(other.used_) {
  chunks_.reserve(other.chunks_.size());
  for (std::size_t i = 0; i < other.chunks_.size(); ++i) {
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunk_sizes_[i]));
    std::memcpy(chunks_.back().get(), other.chunks_[i].get(),
                i + 1 == other.chunks_.size() ? used_ : chunk_sizes_[i]);
  }
}

void RowArena::clear() {
  chunks_.clear();
  chunk_sizes_.clear();
  used_ = 0;
  scratch_.clear();
}

}  // namespace data
