#pragma once
// Looks at many bytes at once: masks of 64 bytes, the searches built on them,
// words of eight bytes compared at once, and the all-ASCII check. They run over every byte of a dump, some of
// them several times, so each has an SSE2 form where the platform has it. The portable forms are compiled
// everywhere under their own names, so that they are tested against the fast ones on machines that use only
// those.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexmark {

// A word loaded from memory on a platform of byte order `order`, as it reads
// with its first byte in its low byte: so the place of a byte in a word does
// not depend on the platform. `order` is given only by the tests, so that the
// big-endian form is tried on every platform.
constexpr std::uint64_t first_byte_low(std::uint64_t loaded, std::endian order = std::endian::native) {
  return order == std::endian::big ? __builtin_bswap64(loaded) : loaded;
}

// The eight bytes at `p` as one word, the first in its low byte.
inline std::uint64_t load_le_64(const char* p) {
  std::uint64_t loaded = 0;
  std::memcpy(&loaded, p, 8);  // a fixed size, so a plain load
  return first_byte_low(loaded);
}

// A lower-case ASCII text of up to MAX_SIZE bytes laid out for a comparison of
// eight bytes at a time with letter case ignored: OR-ing 0x20 into a letter's
// place folds just its two cases, and other places compare exactly.
struct FoldedText {
  static constexpr std::size_t WORDS = 6;
  static constexpr std::size_t MAX_SIZE = 8 * WORDS;

  std::size_t size = 0;
  std::array<std::uint64_t, WORDS> bits{};
  std::array<std::uint64_t, WORDS> case_bits{};
  std::array<std::uint64_t, WORDS> used_bits{};  // of the bytes of the text, in a last, partial word

  constexpr FoldedText() = default;
  constexpr explicit FoldedText(std::string_view lower) : size(lower.size()) {
    if (lower.size() > MAX_SIZE) throw "a text longer than FoldedText holds";
    for (std::size_t i = 0; i < lower.size(); ++i) {
      const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(lower[i]));
      const std::size_t shift = 8 * (i % 8);
      bits[i / 8] |= byte << shift;
      used_bits[i / 8] |= std::uint64_t{0xFF} << shift;
      if (lower[i] >= 'a' && lower[i] <= 'z') case_bits[i / 8] |= std::uint64_t{0x20} << shift;
    }
  }
};

namespace portable {

inline std::uint64_t load_le_64(const char* p) {
  std::uint64_t word = 0;
  for (unsigned k = 0; k < 8; ++k) word |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
  return word;
}

// True when `text` at `at` spells `folded`, letter case ignored: a byte at a time.
inline bool folded_text_at(std::string_view text, std::size_t at, const FoldedText& folded) {
  if (at > text.size() || text.size() - at < folded.size) return false;
  for (std::size_t i = 0; i < folded.size; ++i) {
    const std::size_t shift = 8 * (i % 8);
    const auto wanted = static_cast<unsigned char>(folded.bits[i / 8] >> shift);
    const auto case_bit = static_cast<unsigned char>(folded.case_bits[i / 8] >> shift);
    if ((static_cast<unsigned char>(text[at + i]) | case_bit) != wanted) return false;
  }
  return true;
}

// The first index at or after `at` whose byte is not `c`, or the text's size.
inline std::size_t skip_byte_run(std::string_view text, std::size_t at, char c) {
  while (at < text.size() && text[at] == c) ++at;
  return at;
}

// The first index at or after `from` whose byte is `c`, or the text's size.
inline std::size_t find_byte(std::string_view text, std::size_t from, char c) {
  for (; from < text.size(); ++from) {
    if (text[from] == c) return from;
  }
  return text.size();
}

// The index of the last byte `c` among the first `size` bytes of `text`, or npos.
inline std::size_t find_last_byte(std::string_view text, std::size_t size, char c) {
  while (size > 0) {
    if (text[--size] == c) return size;
  }
  return std::string_view::npos;
}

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

// The mask of the first `count` bytes at `p`, fewer than 64, as above; no
// byte past them is read.
inline std::uint64_t folded_letter_mask_upto_64(const char* p, std::size_t count, char lower) {
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < count; ++k)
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

// True when `text` holds one of the `count` bytes of `set`.
inline bool contains_any(std::string_view text, const char* set, std::size_t count) {
  return find_any(text, 0, set, count) < text.size();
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

inline unsigned folded_letter_mask_16(const char* p, char lower) {
  const __m128i folded = _mm_or_si128(load_16(p), _mm_set1_epi8(0x20));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, _mm_set1_epi8(lower))));
}

// The mask of the first `count` bytes at `p`, fewer than 64, from `mask_16`'s
// masks of sixteen: whole ones, then the last bytes as the end of sixteen that
// reach back over bytes already seen. A copy of the bytes into a zeroed block
// would cost more than the look, since the loads from it wait on the copy.
template <typename Mask16, typename Portable>
inline std::uint64_t mask_upto_64(const char* p, std::size_t count, Mask16 mask_16, Portable portable) {
  if (count < 16) return portable(p, count);
  std::uint64_t mask = 0;
  std::size_t k = 0;
  for (; k + 16 <= count; k += 16) mask |= std::uint64_t{mask_16(p + k)} << k;
  if (k == count) return mask;
  const std::uint64_t last = std::uint64_t{mask_16(p + count - 16)} >> (16 - (count - k));
  return mask | last << k;
}

inline std::uint64_t folded_letter_mask_upto_64(const char* p, std::size_t count, char lower) {
  return mask_upto_64(
      p, count, [lower](const char* q) { return folded_letter_mask_16(q, lower); },
      [lower](const char* q, std::size_t n) { return portable::folded_letter_mask_upto_64(q, n, lower); });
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

// Sixteen bytes at a time, the last ones as the last sixteen of the text,
// which reach back over bytes already seen.
template <std::size_t BYTES>
inline bool contains_any(std::string_view text, const char* set) {
  const std::size_t n = text.size();
  if (n < 16) return portable::contains_any(text, set, BYTES);
  __m128i wanted[BYTES];
  for (std::size_t k = 0; k < BYTES; ++k) wanted[k] = _mm_set1_epi8(set[k]);
  const auto holds = [&](std::size_t at) {
    const __m128i block = load_16(text.data() + at);
    __m128i hits = _mm_cmpeq_epi8(block, wanted[0]);
    for (std::size_t k = 1; k < BYTES; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, wanted[k]));
    return _mm_movemask_epi8(hits) != 0;
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    if (holds(i)) return true;
  }
  return i < n && holds(n - 16);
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

// The mask of the first `count` bytes at `p`, fewer than 64: the last bytes of
// a text, whose block of 64 would reach past its end.
inline std::uint64_t folded_letter_mask_upto_64(const char* p, std::size_t count, char lower) {
#if defined(__SSE2__)
  return sse2::folded_letter_mask_upto_64(p, count, lower);
#else
  return portable::folded_letter_mask_upto_64(p, count, lower);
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

// True when `text` holds one of the bytes of `set` (a string literal or array
// ending in NUL). Inline, for short lines, where a call costs more than the look.
template <std::size_t N>
inline bool contains_any(std::string_view text, const char (&set)[N]) {
  static_assert(N >= 2, "a set of at least one byte, then NUL");
#if defined(__SSE2__)
  return sse2::contains_any<N - 1>(text, set);
#else
  return portable::contains_any(text, set, N - 1);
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

// True when `text` at `at` spells `folded`, letter case ignored: eight bytes at
// a time, a last, partial word read whole when the text goes on past it. A
// byte at a time costs the scan of the patch scripts, whose column lists put
// many backquotes in reach, a few per cent.
inline bool folded_text_at(std::string_view text, std::size_t at, const FoldedText& folded) {
  if (at > text.size() || text.size() - at < folded.size) return false;
  const char* p = text.data() + at;
  std::size_t left = text.size() - at;
  for (std::size_t word = 0; word * 8 < folded.size; ++word, p += 8, left -= 8) {
    std::uint64_t bytes = 0;
    if (left >= 8) {
      bytes = load_le_64(p);
    } else {
      for (std::size_t i = 0; i < left; ++i)
        bytes |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    if (((bytes | folded.case_bits[word]) & folded.used_bits[word]) != folded.bits[word]) return false;
    if (left < 8) break;
  }
  return true;
}

// The first index at or after `at` whose byte is not `c`, or the text's size:
// eight bytes at a time, for the long runs of spaces that pad values.
inline std::size_t skip_byte_run(std::string_view text, std::size_t at, char c) {
  const std::uint64_t run = std::uint64_t{static_cast<unsigned char>(c)} * 0x0101010101010101;
  while (at + 8 <= text.size()) {
    const std::uint64_t differing = load_le_64(text.data() + at) ^ run;
    if (differing != 0) return at + static_cast<std::size_t>(__builtin_ctzll(differing)) / 8;
    at += 8;
  }
  return portable::skip_byte_run(text, at, c);
}

// The first index at or after `from` whose byte is `c`, or the text's size:
// memchr, which outruns the masks on long texts that hold few of `c`.
inline std::size_t find_byte(std::string_view text, std::size_t from, char c) {
  if (from >= text.size()) return text.size();
  const void* hit = std::memchr(text.data() + from, c, text.size() - from);
  return hit == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

// The index of the last byte `c` among the first `size` bytes of `text`, or
// npos: memrchr, far faster than rfind's loop.
inline std::size_t find_last_byte(std::string_view text, std::size_t size, char c) {
  if (size == 0) return std::string_view::npos;  // and no pointer to hand memrchr
  const void* hit = memrchr(text.data(), c, size);
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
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
