#pragma once
// Looks at many bytes at once: masks of 64 bytes, the searches built on them and
// the all-ASCII check. They run over every byte of a dump, some of them several
// times, so each has an SSE2 form where the platform has it. The portable forms
// are compiled everywhere under their own names, so that they are tested against
// the fast ones on machines that use only those.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexmark {

namespace portable {

// A mask of the places in the 64 bytes at `p` that hold `c`: bit k for p[k].
inline std::uint64_t byte_mask_64(const char* p, char c) {
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < 64; ++k) mask |= static_cast<std::uint64_t>(p[k] == c) << k;
  return mask;
}

// A mask of the places in the 64 bytes at `p` that hold the lower-case ASCII
// letter `lower` in either case: OR-ing 0x20 folds just a letter's two cases.
inline std::uint64_t folded_letter_mask_64(const char* p, char lower) {
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < 64; ++k)
    mask |= static_cast<std::uint64_t>(static_cast<char>(p[k] | 0x20) == lower) << k;
  return mask;
}

// The first index at or after `i` whose byte is one of the `count` bytes of
// `set`, or the text's size.
inline std::size_t find_any(std::string_view text, std::size_t i, const char* set, std::size_t count) {
  for (; i < text.size(); ++i) {
    for (std::size_t k = 0; k < count; ++k) {
      if (text[i] == set[k]) return i;
    }
  }
  return text.size();
}

// True when `text` holds the byte `c`.
inline bool contains_byte(std::string_view text, char c) {
  for (const char b : text) {
    if (b == c) return true;
  }
  return false;
}

// True when every byte of `text` is below 0x80: the high bits of 64 bytes are
// OR-ed together and tested once.
inline bool is_ascii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n >= 64) {
    std::uint64_t w[8];
    std::memcpy(w, p, 64);
    if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & 0x8080808080808080ULL) return false;
    p += 64;
    n -= 64;
  }
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < n; ++i) any = static_cast<std::uint8_t>(any | static_cast<std::uint8_t>(p[i]));
  return any < 0x80;
}

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

inline __m128i load_16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline std::uint64_t mask_16(__m128i hits, unsigned k) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * k);
}

inline std::uint64_t byte_mask_64(const char* p, char c) {
  const __m128i wanted = _mm_set1_epi8(c);
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < 4; ++k) mask |= mask_16(_mm_cmpeq_epi8(load_16(p + 16 * k), wanted), k);
  return mask;
}

inline std::uint64_t folded_letter_mask_64(const char* p, char lower) {
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i wanted = _mm_set1_epi8(lower);
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < 4; ++k) {
    mask |= mask_16(_mm_cmpeq_epi8(_mm_or_si128(load_16(p + 16 * k), case_bit), wanted), k);
  }
  return mask;
}

// Sixteen bytes at a time; the set's size is a template argument, so that the
// comparisons unroll and the set stays in registers.
template <std::size_t BYTES>
inline std::size_t find_any(std::string_view text, std::size_t i, const char* set) {
  const std::size_t n = text.size();
  __m128i wanted[BYTES];
  for (std::size_t k = 0; k < BYTES; ++k) wanted[k] = _mm_set1_epi8(set[k]);
  while (i + 16 <= n) {
    const __m128i block = load_16(text.data() + i);
    __m128i hits = _mm_cmpeq_epi8(block, wanted[0]);
    for (std::size_t k = 1; k < BYTES; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, wanted[k]));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
  return portable::find_any(text, i, set, BYTES);
}

inline bool contains_byte(std::string_view text, char c) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    if (byte_mask_64(text.data() + i, c) != 0) return true;
  }
  if (n < 16) return portable::contains_byte(text.substr(i), c);
  const __m128i wanted = _mm_set1_epi8(c);
  const auto holds = [&](std::size_t at) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(load_16(text.data() + at), wanted)) != 0;
  };
  for (; i + 16 <= n; i += 16) {
    if (holds(i)) return true;
  }
  // The last bytes as the last 16 of the text, overlapping what was seen.
  return i < n && holds(n - 16);
}

inline bool is_ascii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  // A read's worth of bytes is checked at once, so this runs at cache speed.
  while (n >= 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(load_16(p), load_16(p + 16)),
                                     _mm_or_si128(load_16(p + 32), load_16(p + 48)));
    if (_mm_movemask_epi8(any) != 0) return false;
    p += 64;
    n -= 64;
  }
  return portable::is_ascii(std::string_view(p, n));
}

}  // namespace sse2
#endif

// The fast form of each where the platform has one, the portable one otherwise.

inline std::uint64_t byte_mask_64(const char* p, char c) {
#if defined(__SSE2__)
  return sse2::byte_mask_64(p, c);
#else
  return portable::byte_mask_64(p, c);
#endif
}

inline std::uint64_t folded_letter_mask_64(const char* p, char lower) {
#if defined(__SSE2__)
  return sse2::folded_letter_mask_64(p, lower);
#else
  return portable::folded_letter_mask_64(p, lower);
#endif
}

// The first index at or after `i` whose byte is one of the bytes of `set` (a
// string literal or array ending in NUL), or the text's size.
template <std::size_t N>
inline std::size_t find_any(std::string_view text, std::size_t i, const char (&set)[N]) {
  static_assert(N >= 2, "a set of at least one byte, then NUL");
#if defined(__SSE2__)
  return sse2::find_any<N - 1>(text, i, set);
#else
  return portable::find_any(text, i, set, N - 1);
#endif
}

// True when `text` holds the byte `c`. Inline, for short lines, where a call to
// memchr costs more than the search.
inline bool contains_byte(std::string_view text, char c) {
#if defined(__SSE2__)
  return sse2::contains_byte(text, c);
#else
  return portable::contains_byte(text, c);
#endif
}

// True when every byte of `text` is below 0x80.
inline bool is_ascii(std::string_view text) {
#if defined(__SSE2__)
  return sse2::is_ascii(text);
#else
  return portable::is_ascii(text);
#endif
}

}  // namespace vexmark
