/*
 * Runs vzeroupper through an AVX-only helper, only when an x86-64 processor reports AVX under GCC
 * or Clang; otherwise does nothing.
 */
#include "forms/VectorState.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace {

__attribute__((target("avx"))) void ZeroUpper() { _mm256_zeroupper(); }

}  // namespace

namespace forms {

void ClearUpperVectorState() {
  // Checked once, on the first call.
  static const bool has_avx = __builtin_cpu_supports("avx");
  if (has_avx) ZeroUpper();
}

}  // namespace forms

#else

namespace forms {

void ClearUpperVectorState() {}

}  // namespace forms

#endif
