#pragma once
// A search for any of a few bytes, sixteen bytes at a time where the platform
// allows: it runs over every byte of the long lines of the three tables.

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexmark::lexer_detail {

// The first index at or after `i` whose byte is one of the bytes of `set` (a
// string literal or array ending in NUL), or the text's size. The set's size is
// part of the type, so the comparisons unroll and the set stays in registers.
template <std::size_t N>
inline std::size_t find_any(std::string_view text, std::size_t i, const char (&set)[N]) {
  static_assert(N >= 2, "a set of at least one byte, then NUL");
  constexpr std::size_t BYTES = N - 1;
  const std::size_t n = text.size();
#if defined(__SSE2__)
  __m128i wanted[BYTES];
  for (std::size_t k = 0; k < BYTES; ++k) wanted[k] = _mm_set1_epi8(set[k]);
  while (i + 16 <= n) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    __m128i hits = _mm_cmpeq_epi8(block, wanted[0]);
    for (std::size_t k = 1; k < BYTES; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, wanted[k]));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  for (; i < n; ++i) {
    for (std::size_t k = 0; k < BYTES; ++k) {
      if (text[i] == set[k]) return i;
    }
  }
  return n;
}

#if defined(__SSE2__)
// A mask of the places in the 64 bytes at `p` that hold `c`.
inline std::uint64_t byte_mask_64(const char* p, __m128i c) {
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, c))))
            << (16 * k);
  }
  return mask;
}
#endif

// True when `text` holds the byte `c`. Inline, for the short lines of patch
// scripts, where a call to memchr costs more than the search.
inline bool contains_byte(std::string_view text, char c) {
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  for (; i + 64 <= n; i += 64) {
    if (byte_mask_64(text.data() + i, wanted) != 0) return true;
  }
  const auto holds = [&](std::size_t at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)) != 0;
  };
  if (n >= 16) {
    for (; i + 16 <= n; i += 16) {
      if (holds(i)) return true;
    }
    // The last bytes as the last 16 of the text, overlapping what was seen.
    return i < n && holds(n - 16);
  }
#endif
  for (; i < n; ++i) {
    if (text[i] == c) return true;
  }
  return false;
}

}  // namespace vexmark::lexer_detail
