#include "data/PackedRow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

namespace data {
namespace {

// A value's tag byte. Whole numbers are stored in 1 to 8 bytes, little-endian and sign-extended
// from the last; a double that is n / 10^k (k 0 … 3) for an n of up to 4 bytes is stored as n;
// text of up to kShortTextMax bytes has its length in the tag, longer text and binary a varint
// length before the bytes.
enum Tag : std::uint8_t {
  kNull = 0,
  kInteger1 = 1,  // … kInteger1 + 7: 8 bytes
  kFloat = 9,
  kDecimal = 16,  // + 4 * k + (bytes - 1): n / 10^k in 1 … 4 bytes
  kText = 32,
  kBlob = 33,
  kShortText = 64,  // + length
};
constexpr std::size_t kShortTextMax = 255 - kShortText;
constexpr double kScales[] = {1.0, 10.0, 100.0, 1000.0};

// Every chunk has this many bytes beyond its rows, so that a number is read as one 8-byte load
// wherever it stands; the bytes after each row are zeroed as it is stored, so that such a load
// never reads unset bytes.
constexpr std::size_t kReadSlack = 8;

// The bytes that hold `value` as a sign-extended little-endian number: its significant bits
// and a sign bit.
int IntegerBytes(std::int64_t value) {
  const auto magnitude = static_cast<std::uint64_t>(value ^ (value >> 63));
  return static_cast<int>(std::bit_width(magnitude) / 8 + 1);
}

// Appends a tag and a number in `bytes` bytes, in one go.
void PutTagged(std::string& out, std::uint8_t tag, std::int64_t value, int bytes) {
  char encoded[9];
  encoded[0] = static_cast<char>(tag);
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) encoded[1 + i] = static_cast<char>(bits >> (8 * i));
  out.append(encoded, static_cast<std::size_t>(1 + bytes));
}

std::int64_t GetInteger(const std::byte*& in, int bytes) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t{static_cast<std::uint8_t>(in[i])} << (8 * i);
  in += bytes;
  const int unused = 64 - 8 * bytes;
  return static_cast<std::int64_t>(bits << unused) >> unused;
}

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

// Whether `value` is n / 10^k for a small n, exactly as the reading computes it back (bit for
// bit, so -0.0 and NaN never are).
bool PutDecimal(std::string& out, double value) {
  if (!(std::fabs(value) < 1e9)) return false;
  for (int k = 0; k < 4; ++k) {
    const double product = value * kScales[k];
    if (!(std::fabs(product) < 2147483647.0)) return false;
    // Rounded to the nearest whole number by a conversion: a call of the library's rounding
    // would cost more than all the rest.
    const auto n = static_cast<std::int64_t>(product + (product < 0 ? -0.5 : 0.5));
    if (std::fabs(product - static_cast<double>(n)) > 1e-3) continue;  // no need to divide
    const double back = static_cast<double>(n) / kScales[k];
    if (std::memcmp(&back, &value, sizeof value) != 0) continue;
    const int bytes = IntegerBytes(n);
    PutTagged(out, static_cast<std::uint8_t>(kDecimal + 4 * k + bytes - 1), n, bytes);
    return true;
  }
  return false;
}

void PutBytes(std::string& out, Tag tag, const char* bytes, std::size_t length) {
  if (tag == kText && length <= kShortTextMax) {
    out.push_back(static_cast<char>(kShortText + length));
  } else {
    out.push_back(static_cast<char>(tag));
    PutLength(out, length);
  }
  out.append(bytes, length);
}

// Reads one encoded value and moves `in` past it.
ValueRef Next(const std::byte*& in) {
  ValueRef value;
  const auto tag = static_cast<std::uint8_t>(*in++);
  if (tag >= kShortText) {
    value.type = Variant::Type::Text;
    const std::size_t length = tag - kShortText;
    value.bytes = std::string_view(reinterpret_cast<const char*>(in), length);
    in += length;
  } else if (tag == kText || tag == kBlob) {
    value.type = tag == kText ? Variant::Type::Text : Variant::Type::Blob;
    const std::size_t length = GetLength(in);
    value.bytes = std::string_view(reinterpret_cast<const char*>(in), length);
    in += length;
  } else if (tag >= kDecimal) {
    value.type = Variant::Type::Float;
    const int k = (tag - kDecimal) / 4;
    value.number = static_cast<double>(GetInteger(in, (tag - kDecimal) % 4 + 1)) / kScales[k];
  } else if (tag == kFloat) {
    value.type = Variant::Type::Float;
    std::memcpy(&value.number, in, sizeof value.number);
    in += sizeof value.number;
  } else if (tag >= kInteger1) {
    value.type = Variant::Type::Integer;
    value.integer = GetInteger(in, tag - kInteger1 + 1);
  }
  return value;
}

// Moves `in` past one encoded value.
void Skip(const std::byte*& in) {
  const auto tag = static_cast<std::uint8_t>(*in++);
  if (tag >= kShortText) {
    in += tag - kShortText;
  } else if (tag == kText || tag == kBlob) {
    in += GetLength(in);
  } else if (tag >= kDecimal) {
    in += (tag - kDecimal) % 4 + 1;
  } else if (tag == kFloat) {
    in += sizeof(double);
  } else if (tag >= kInteger1) {
    in += tag - kInteger1 + 1;
  }
}

Variant ToVariant(const ValueRef& value) {
  switch (value.type) {
    case Variant::Type::Integer:
      return Variant(value.integer);
    case Variant::Type::Float:
      return Variant(value.number);
    case Variant::Type::Text:
      return Variant(std::string(value.bytes));
    case Variant::Type::Blob: {
      const auto* bytes = reinterpret_cast<const std::byte*>(value.bytes.data());
      return Variant(engine::Bytes(bytes, bytes + value.bytes.size()));
    }
    case Variant::Type::Null:
      break;
  }
  return Variant();
}

}  // namespace

void RowArena::Writer::Null() { arena_.scratch_.push_back(static_cast<char>(kNull)); }

void RowArena::Writer::Integer(std::int64_t value) {
  const int bytes = IntegerBytes(value);
  PutTagged(arena_.scratch_, static_cast<std::uint8_t>(kInteger1 + bytes - 1), value, bytes);
}

void RowArena::Writer::Float(double value) {
  if (PutDecimal(arena_.scratch_, value)) return;
  PutTagged(arena_.scratch_, kFloat, std::bit_cast<std::int64_t>(value), 8);
}

void RowArena::Writer::Text(std::string_view value) {
  PutBytes(arena_.scratch_, kText, value.data(), value.size());
}

void RowArena::Writer::Blob(std::span<const std::byte> value) {
  PutBytes(arena_.scratch_, kBlob, reinterpret_cast<const char*>(value.data()), value.size());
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

std::uint64_t RowArena::DigestKey() {
  static const std::uint64_t key = [] {
    std::random_device device;
    return std::uint64_t{device()} << 32 | device();
  }();
  return key;
}

namespace {

// The digest `digest` with one more row's bytes taken in: a multiply and a shift a word, which
// keeps the reading of rows at the engine's pace.
std::uint64_t TakeIn(std::uint64_t digest, std::string_view bytes) {
  constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15u;
  std::uint64_t h = (digest ^ bytes.size()) * kOdd;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    h = (h ^ word) * kOdd;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
  h = (h ^ tail) * kOdd;
  return h ^ (h >> 32);
}

}  // namespace

PackedRow RowArena::Writer::Finish() {
  std::string& row = arena_.scratch_;
  arena_.digest_ = TakeIn(arena_.digest_, row);
  auto& chunks = arena_.chunks_;
  if (chunks.empty() || arena_.used_ + row.size() > arena_.chunk_sizes_.back()) {
    if (chunks.size() >= PackedRow::kChunks) {
      row.clear();
      throw std::length_error("more than 1 TiB of rows cannot be held");
    }
    const std::size_t size = std::max(kChunkSize, row.size());
    chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(size + kReadSlack));
    arena_.chunk_sizes_.push_back(size);
    arena_.used_ = 0;
  }
  const PackedRow stored(chunks.size() - 1, arena_.used_);
  std::memcpy(chunks.back().get() + arena_.used_, row.data(), row.size());
  arena_.used_ += row.size();
  std::memset(chunks.back().get() + arena_.used_, 0, kReadSlack);
  row.clear();
  return stored;
}

PackedRow RowArena::Store(std::span<const Variant> values) {
  Writer writer(*this);
  for (const Variant& value : values) writer.Add(value);
  return writer.Finish();
}

Variant RowArena::Value(PackedRow row, int column) const { return ToVariant(Peek(row, column)); }

ValueRef RowArena::Peek(PackedRow row, int column) const {
  const std::byte* in = Bytes(row);
  for (int i = 0; i < column; ++i) Skip(in);
  return Next(in);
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

void RowArena::Decode(PackedRow row, std::size_t count, std::vector<Variant>& values) const {
  const std::byte* in = Bytes(row);
  values.clear();
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) values.push_back(ToVariant(Next(in)));
}

RowArena::RowArena(const RowArena& other)
    : chunk_sizes_(other.chunk_sizes_), used_(other.used_), digest_(other.digest_) {
  chunks_.reserve(other.chunks_.size());
  for (std::size_t i = 0; i < other.chunks_.size(); ++i) {
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(chunk_sizes_[i] + kReadSlack));
    std::memcpy(chunks_.back().get(), other.chunks_[i].get(),
                (i + 1 == other.chunks_.size() ? used_ : chunk_sizes_[i]) + kReadSlack);
  }
}

void RowArena::clear() {
  chunks_.clear();
  chunk_sizes_.clear();
  used_ = 0;
  scratch_.clear();
  digest_ = DigestKey();
}

}  // namespace data
