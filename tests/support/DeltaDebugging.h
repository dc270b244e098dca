#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace testing_support {

// Shrinks `failing`, a sequence that fails, to a shorter one that still fails, by delta
// debugging: it tries dropping ever smaller chunks, keeping each drop after which the sequence
// still fails, until no single item can go (the result is then 1-minimal) or `deadline` has
// passed (the result is then the shortest failing sequence found so far).
//
// `first_failing` is given candidates in the order they are best tried, and returns the index of
// the first one that fails, or -1 when none does; so it may try several at once (each candidate
// is worth trying on its own: none depends on the others' outcome).
template <typename T>
std::vector<T> ShrinkFailingSequence(
    std::vector<T> failing,
    const std::function<int(const std::vector<std::vector<T>>& candidates)>& first_failing,
    std::chrono::steady_clock::time_point deadline) {
  std::size_t chunks = 2;
  while (failing.size() >= 2 && std::chrono::steady_clock::now() < deadline) {
    chunks = std::min(chunks, failing.size());
    const std::size_t size = failing.size();
    std::vector<std::vector<T>> candidates;
    // Each chunk on its own first, then the whole sequence without each chunk.
    std::vector<std::vector<T>> without;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
      const std::size_t begin = size * chunk / chunks;
      const std::size_t end = size * (chunk + 1) / chunks;
      if (chunks > 2) {
        candidates.emplace_back(failing.begin() + static_cast<std::ptrdiff_t>(begin),
                                failing.begin() + static_cast<std::ptrdiff_t>(end));
      }
      std::vector<T> rest(failing.begin(), failing.begin() + static_cast<std::ptrdiff_t>(begin));
      rest.insert(rest.end(), failing.begin() + static_cast<std::ptrdiff_t>(end), failing.end());
      without.push_back(std::move(rest));
    }
    const std::size_t subsets = candidates.size();
    for (auto& rest : without) candidates.push_back(std::move(rest));
    const int found = first_failing(candidates);
    if (found >= 0) {
      failing = std::move(candidates[static_cast<std::size_t>(found)]);
      // A chunk alone starts over at two halves; a complement keeps the granularity.
      chunks = static_cast<std::size_t>(found) < subsets ? 2 : std::max<std::size_t>(chunks - 1, 2);
      continue;
    }
    if (chunks >= size) break;  // no single item can go
    chunks = std::min(size, chunks * 2);
  }
  return failing;
}

}  // namespace testing_support
