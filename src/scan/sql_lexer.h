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
