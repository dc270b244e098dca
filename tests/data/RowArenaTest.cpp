/*
 * Round-trips values through a RowArena. Each row is stored to get a PackedRow handle, and the
 * test reads it back three ways: whole through Decode, one column through Value, and as a raw
 * ValueRef through Peek. Decode reads from a copy of the arena, so handles must stay valid in the
 * copy. A second test checks that storing another row leaves an earlier one intact.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "data/PackedRow.h"

namespace {

using data::PackedRow;
using data::RowArena;

// Equal values of equal types; doubles bit for bit, so that -0.0 and NaN are told apart too.
void ExpectSame(const Variant& actual, const Variant& expected, const std::string& where) {
  // ASSERT returns only from this helper, so a type mismatch skips the value comparison while the
  // caller's loop goes on.
  ASSERT_EQ(actual.type(), expected.type()) << where;
  if (expected.type() == Variant::Type::Float) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(actual.AsFloat()),
              std::bit_cast<std::uint64_t>(expected.AsFloat()))
        << where << ": " << actual.AsFloat() << " for " << expected.AsFloat();
  } else {
    EXPECT_EQ(actual, expected) << where;
  }
}

std::vector<Variant> Numbers() {
  std::vector<Variant> values;
  const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Integers on either side of the one-byte range, the 24-bit minimum, 2^40 and both int64
  // extremes.
  for (std::int64_t n :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{127}, std::int64_t{128},
        std::int64_t{-128}, std::int64_t{-129}, std::int64_t{10000000}, std::int64_t{-8388608},
        std::int64_t{1} << 40, kMax, kMin, kMin + 1}) {
    values.emplace_back(n);
  }
  const double kInf = std::numeric_limits<double>::infinity();
  // Doubles include signed zeros, both infinities, a NaN, the smallest subnormal 5e-324, values at
  // the int32 limits, and decimals such as 0.1 + 0.2 that have no exact binary form.
  for (double x : {0.0,          -0.0,          1.0,
                   -1.5,         0.1,           0.01,
                   123.45,       999.99,        -0.001,
                   0.0001,       1.0 / 3.0,     2147483647.0,
                   2147483648.0, -2147483648.0, 1e9,
                   1e300,        5e-324,        0.1 + 0.2,
                   kInf,         -kInf,         std::numeric_limits<double>::quiet_NaN()}) {
    values.emplace_back(x);
  }
  return values;
}

TEST(RowArenaTest, EveryValueReadsBackAsItWasStored) {
  std::vector<std::vector<Variant>> rows;
  for (const Variant& number : Numbers()) {
    // Each number sits beside a null and non-ASCII text and appears twice, so a value must read
    // correctly whatever precedes it in the row.
    rows.push_back({number, Variant(), Variant("Москва"), number});
  }
  for (std::size_t length : {0, 1, 190, 191, 192, 300, 70000}) {
    rows.push_back({Variant(std::string(length, 'x')), Variant(std::int64_t{7})});
  }
  // Bytes holding 0 and 255, and empty bytes, must keep their own type rather than come back as
  // text or null.
  rows.push_back({Variant(engine::Bytes{std::byte{0}, std::byte{255}}), Variant(engine::Bytes{})});
  // A row larger than a chunk, between rows that share chunks.
  rows.push_back({Variant(std::string(3u << 20, 'y')), Variant(2.5)});
  // Many small rows fill the arena, so that handles point into many shared chunks.
  for (int i = 0; i < 40000; ++i) {
    rows.push_back({Variant(std::int64_t{i}), Variant("row " + std::to_string(i)),
                    Variant(static_cast<double>(i % 100000) / 100.0)});
  }

  RowArena arena;
  std::vector<PackedRow> stored;
  for (const auto& row : rows) stored.push_back(arena.Store(row));
  const RowArena copy(arena);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<Variant> decoded;
    copy.Decode(stored[r], rows[r].size(), decoded);
    ASSERT_EQ(decoded.size(), rows[r].size());
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string where = "row " + std::to_string(r) + ", column " + std::to_string(c);
      ExpectSame(arena.Value(stored[r], static_cast<int>(c)), rows[r][c], where);
      ExpectSame(decoded[c], rows[r][c], where);
      const data::ValueRef peeked = arena.Peek(stored[r], static_cast<int>(c));
      ASSERT_EQ(peeked.type, rows[r][c].type()) << where;
      if (peeked.type == Variant::Type::Text) {
        EXPECT_EQ(peeked.bytes, rows[r][c].AsText()) << where;
      }
    }
  }
}

TEST(RowArenaTest, AStoredRowStaysAsItWasWhenItsChangeIsStored) {
  RowArena arena;
  const std::vector<Variant> before = {Variant(std::int64_t{1}), Variant("old")};
  const std::vector<Variant> after = {Variant(std::int64_t{1} << 50), Variant("new text")};
  const PackedRow first = arena.Store(before);
  const PackedRow second = arena.Store(after);
  std::vector<Variant> values;
  // The same vector is reused for both reads, so Decode must replace its contents rather than
  // append to them.
  arena.Decode(first, 2, values);
  EXPECT_EQ(values, before);
  arena.Decode(second, 2, values);
  EXPECT_EQ(values, after);
}

}  // namespace
