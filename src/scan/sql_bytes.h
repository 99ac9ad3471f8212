#pragma once
// What the bytes of SQL text mean to the lexer and the readers of statements:
// white space, the bytes that end a word, comments, the ends of quoted texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/ascii.h"
#include "platform/core/byte_masks.h"

namespace vexmark {

// The byte length of the Unicode White_Space character at `text[i]`, or 0.
inline std::size_t white_space_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<std::uint8_t>(text[k]) : 0u; };
  const unsigned b0 = byte(i);
  if (b0 < 0x80) return is_ascii_space(static_cast<char>(b0)) ? 1 : 0;
  const unsigned b1 = byte(i + 1);
  if (b0 == 0xC2) return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;  // U+0085, U+00A0
  const unsigned b2 = byte(i + 2);
  if (b0 == 0xE1) return b1 == 0x9A && b2 == 0x80 ? 3 : 0;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80) {                           // U+2000..U+200A, U+2028, U+2029, U+202F
    return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
  }
  if (b0 == 0xE2) return b1 == 0x81 && b2 == 0x9F ? 3 : 0;  // U+205F
  if (b0 == 0xE3) return b1 == 0x80 && b2 == 0x80 ? 3 : 0;  // U+3000
  return 0;
}

// Where the white space that starts at `at` ends. ASCII first: the lines of an
// open statement begin with runs of spaces, and most then with "(" or ",",
// which ends the skip without the look at longer spaces.
inline std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (is_ascii_space(static_cast<char>(c))) {
      ++at;
      continue;
    }
    if (c < 0x80) break;
    const std::size_t n = white_space_length(text, at);
    if (n == 0) break;
    at += n;
  }
  return at;
}

// True for a byte that may go on a keyword or a bare name: ASCII letters and
// digits, "_", "$", and any byte of a non-ASCII character.
constexpr bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// True when a bare word cannot go on at `at`: at the text's end, at a byte no
// bare word holds, or at white space, whose first byte may be one a word holds.
inline bool word_ends_at(std::string_view text, std::size_t at) {
  return at >= text.size() || !is_word_byte(text[at]) || white_space_length(text, at) != 0;
}

// Reads the lower-case ASCII `keyword` at `at`, letter case ignored, as a word
// of its own: one that ends where the keyword does. Moves `at` past it.
inline bool keyword_at(std::string_view text, std::size_t& at, std::string_view keyword) {
  if (at > text.size() || !starts_with_ignoring_ascii_case(text.substr(at), keyword)) return false;
  if (!word_ends_at(text, at + keyword.size())) return false;
  at += keyword.size();
  return true;
}

// The bytes that end a word or start something else in code.
inline constexpr auto SQL_SPECIAL_BYTES = [] {
  std::array<bool, 256> special{};
  for (unsigned c = 0; c < 256; ++c) {
    special[c] = is_ascii_space(static_cast<char>(c)) || c >= 0x80 ||
                 std::string_view("(),;'\"`/#-").find(static_cast<char>(c)) != std::string_view::npos;
  }
  return special;
}();

// True for a byte that ends a word or starts something else in code.
inline bool is_sql_special(char c) { return SQL_SPECIAL_BYTES[static_cast<unsigned char>(c)]; }

// "--" starts a comment only when followed by a control character, a space, DEL or the line end.
inline bool dash_comment_at(std::string_view line, std::size_t i) {
  if (i + 1 >= line.size() || line[i + 1] != '-') return false;
  if (i + 2 >= line.size()) return true;
  const auto next = static_cast<unsigned char>(line[i + 2]);
  return next <= 0x20 || next == 0x7F;
}

// The index just past the closing quote of a text whose body starts at `i`, or npos
// when the line ends inside it.
inline std::size_t quoted_end(std::string_view line, std::size_t i, char quote, bool backslash_escapes) {
  const std::size_t n = line.size();
  const char stops[3] = {quote, backslash_escapes ? '\\' : quote, '\0'};
  while (i < n) {
    i = find_any(line, i, stops);
    if (i >= n) break;
    const char c = line[i];
    if (c == quote) {
      if (i + 1 < n && line[i + 1] == quote) {  // a doubled quote stands for one
        i += 2;
        continue;
      }
      return i + 1;
    }
    i += backslash_escapes && c == '\\' ? 2 : 1;
  }
  return std::string_view::npos;
}

// The end of the word that goes on at `j`. "-", "/" and non-ASCII bytes end a word
// only when they start a comment or white space.
inline std::size_t word_end(std::string_view line, std::size_t j) {
  const std::size_t n = line.size();
  while (j < n) {
    const auto d = static_cast<unsigned char>(line[j]);
    if (!SQL_SPECIAL_BYTES[d]) {
      ++j;
      continue;
    }
    const bool ends = d == '-'    ? dash_comment_at(line, j)
                      : d == '/'  ? j + 1 < n && line[j + 1] == '*'
                      : d >= 0x80 ? white_space_length(line, j) != 0
                                  : true;
    if (ends) break;
    ++j;
  }
  return j;
}

inline std::size_t block_comment_end(std::string_view line, std::size_t i) {
  const std::size_t at = line.find("*/", i);
  return at == std::string_view::npos ? at : at + 2;
}

}  // namespace vexmark
