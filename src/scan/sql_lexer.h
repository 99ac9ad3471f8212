#pragma once
// The lexing of SQL text that statements over several lines need: quoted texts,
// comments and white space, with the state carried from one line to the next.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexmark {

// Where a line ends up, and where the next one starts.
enum class LexState : std::uint8_t { code, single_quoted, double_quoted, backquoted, block_comment };

enum class TokenKind : std::uint8_t {
  open_paren,
  close_paren,
  comma,
  semicolon,
  word,
  single_quoted,
  double_quoted,
  backquoted
};

struct Token {
  TokenKind kind = TokenKind::word;
  std::size_t begin = 0;  // on the current line; 0 for a text begun on an earlier line
  std::size_t end = 0;
  bool whole_on_line = true;  // false for a quoted text begun on an earlier line
  // The word, or what stands between the quotes as written (no unescaping);
  // empty when the text began on an earlier line.
  std::string_view text;
};

// The byte length of the Unicode White_Space character at `text[i]`, or 0.
inline std::size_t white_space_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<std::uint8_t>(text[k]) : 0u; };
  const unsigned b0 = byte(i);
  if (b0 < 0x80) return (b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20 ? 1 : 0;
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

// Lexes `line` from `from` to its end, starting in `state` and leaving in it the
// state the next line starts in. Calls `visitor.token(const Token&)` for every
// token that ends on this line and `visitor.skipped(begin, end)` for every comment
// or part of one on it; a quoted text still open at the line end is reported by
// `visitor.open_text(begin)`.
template <typename Visitor>
void lex_line(LexState& state, std::string_view line, std::size_t from, Visitor& visitor);

// Lexes `line` from its start in code, as lex_line does, reporting only what a
// reader of statement boundaries needs: `visitor.hidden(begin, end)` for each
// quoted text or comment (to the line end when it stays open) and
// `visitor.semicolon(at)` for each ";" outside them. Much faster than lex_line,
// since it looks only at the bytes that can start one of these.
template <typename Visitor>
void find_hidden_spans(std::string_view line, Visitor& visitor);

}  // namespace vexmark

#include "scan/sql_lexer_impl.h"
