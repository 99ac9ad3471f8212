/*
 * Splits SQL text into tokens, or merely finds the spans a statement boundary cannot lie in. Both
 * walkers use the same helpers for quotes and comments, so they agree on where these end. lex_line
 * first closes whatever the carried state says is open, then walks the rest as code; its lines
 * must come in order with the same state variable. find_hidden_spans carries nothing over and
 * treats an unclosed span as reaching the line end.
 */
#pragma once
// The bodies of lex_line and find_hidden_spans, kept apart so that sql_lexer.h
// reads as its contract.

#include "platform/core/byte_masks.h"
#include "scan/sql_bytes.h"
#include "scan/sql_lexer.h"

namespace vexmark {

template <typename Visitor>
void lex_line(LexState& state, std::string_view line, std::size_t from, Visitor& visitor) {
  const std::size_t n = line.size();
  std::size_t i = from;

  // Finish what an earlier line left open.
  if (state != LexState::code) {
    if (state == LexState::block_comment) {
      const std::size_t end = block_comment_end(line, i);
      visitor.skipped(i, end == std::string_view::npos ? n : end);
      // The state is left at block_comment, so the next line goes on looking for the end.
      if (end == std::string_view::npos) return;
      i = end;
    } else {
      const char quote = state == LexState::single_quoted   ? '\''
                         : state == LexState::double_quoted ? '"'
                                                            : '`';
      // A backslash escapes the next byte in single and double quotes, but is an ordinary byte
      // between backquotes.
      const std::size_t end = quoted_end(line, i, quote, state != LexState::backquoted);
      if (end == std::string_view::npos) {
        // The index is where this line's share of the text starts, not that of an opening quote.
        visitor.open_text(i);
        return;
      }
      const TokenKind kind = state == LexState::single_quoted   ? TokenKind::single_quoted
                             : state == LexState::double_quoted ? TokenKind::double_quoted
                                                                : TokenKind::backquoted;
      visitor.token(Token{kind, i, end, false, {}});
      i = end;
    }
    state = LexState::code;
  }

  while (i < n) {
    // Runs of spaces are common between values and are no token.
    while (i < n && line[i] == ' ') ++i;
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(line[i]);
    if (!is_sql_special(static_cast<char>(c))) {
      // Hyphens may stay inside a word: "a-b" is one token, while "a-- b" gives "a" and then a
      // comment.
      const std::size_t j = word_end(line, i + 1);
      visitor.token(Token{TokenKind::word, i, j, true, line.substr(i, j - i)});
      i = j;
      continue;
    }
    switch (c) {
      case '(':
        visitor.token(Token{TokenKind::open_paren, i, i + 1, true, line.substr(i, 1)});
        ++i;
        continue;
      case ')':
        visitor.token(Token{TokenKind::close_paren, i, i + 1, true, line.substr(i, 1)});
        ++i;
        continue;
      case ',':
        visitor.token(Token{TokenKind::comma, i, i + 1, true, line.substr(i, 1)});
        ++i;
        continue;
      case ';':
        visitor.token(Token{TokenKind::semicolon, i, i + 1, true, line.substr(i, 1)});
        ++i;
        continue;
      case '\'':
      case '"':
      case '`': {
        const std::size_t end = quoted_end(line, i + 1, static_cast<char>(c), c != '`');
        if (end == std::string_view::npos) {
          // Set before returning, so that the next line resumes inside this text with the right
          // quote and escape rule.
          state = c == '\''  ? LexState::single_quoted
                  : c == '"' ? LexState::double_quoted
                             : LexState::backquoted;
          visitor.open_text(i);
          return;
        }
        const TokenKind kind = c == '\''  ? TokenKind::single_quoted
                               : c == '"' ? TokenKind::double_quoted
                                          : TokenKind::backquoted;
        // The range includes both quotes, the text neither: for 'it''s' at 0, end is 7 and the
        // text is the five bytes it''s, still doubled.
        visitor.token(Token{kind, i, end, true, line.substr(i + 1, end - i - 2)});
        i = end;
        continue;
      }
      case '#':
        // The state stays code, since this comment cannot reach the next line.
        visitor.skipped(i, n);
        return;
      default:
        break;
    }
    if (c == '-' && dash_comment_at(line, i)) {
      visitor.skipped(i, n);
      return;
    }
    if (c == '/' && i + 1 < n && line[i + 1] == '*') {
      const std::size_t end = block_comment_end(line, i + 2);
      if (end == std::string_view::npos) {
        state = LexState::block_comment;
        visitor.skipped(i, n);
        return;
      }
      visitor.skipped(i, end);
      i = end;
      continue;
    }
    // Tabs and longer white space get here, as the skip above takes plain spaces only. The whole
    // character is passed over, up to three bytes.
    if (const std::size_t space = white_space_length(line, i); space != 0) {
      i += space;
      continue;
    }
    // "-", "/", DEL or a non-ASCII character that begins a word.
    const std::size_t j = word_end(line, i + 1);
    visitor.token(Token{TokenKind::word, i, j, true, line.substr(i, j - i)});
    i = j;
  }
}

// In "a;'b;c'" this reports the semicolon at 1 and the hidden span from 2 to 7; the semicolon
// inside the quotes goes unreported.
template <typename Visitor>
void find_hidden_spans(std::string_view line, Visitor& visitor) {
  const std::size_t n = line.size();
  std::size_t i = 0;
  while (true) {
    // A quote, a comment or ";" may start at any of these bytes, inside a word or not.
    i = find_any(line, i, "'\"`/#-;");
    if (i >= n) return;
    const char c = line[i];
    if (c == ';') {
      visitor.semicolon(i);
      ++i;
    } else if (c == '\'' || c == '"' || c == '`') {
      const std::size_t end = quoted_end(line, i + 1, c, c != '`');
      visitor.hidden(i, end == std::string_view::npos ? n : end);
      if (end == std::string_view::npos) return;
      i = end;
    } else if (c == '#' || (c == '-' && dash_comment_at(line, i))) {
      visitor.hidden(i, n);
      return;
    } else if (c == '/' && i + 1 < n && line[i + 1] == '*') {
      const std::size_t end = block_comment_end(line, i + 2);
      visitor.hidden(i, end == std::string_view::npos ? n : end);
      if (end == std::string_view::npos) return;
      i = end;
    } else {
      // A lone "-" or "/" moves on by one byte only, because the next may open a comment: in "---
      // x" it starts at index 1.
      ++i;
    }
  }
}

}  // namespace vexmark
