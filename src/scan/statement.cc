/*
 * Takes an INSERT or REPLACE line by line and hands its rows to a RowSink, carrying the lexer
 * state and a phase from one line to the next. The first token after the prefix picks the route:
 * "(" leads to reading by column name, a SELECT or SET form to a warning and a skip to the ";",
 * and the rest to read_rows. By column name, the shortcut and then the lexer feed tokens to
 * take(), which fills the slots of the needed columns until apply_row can use them. Lines must
 * come in order.
 */
#include "scan/statement.h"

#include <algorithm>
#include <cstdint>

#include "platform/core/ascii.h"
#include "platform/core/byte_masks.h"
#include "platform/core/numbers.h"

namespace vexmark {

namespace {

std::size_t skip_ascii_space(std::string_view line, std::size_t at) {
  // Patch scripts pad their values with runs of spaces: eight at a time.
  at = skip_byte_run(line, at, ' ');
  while (at < line.size() && is_ascii_space(line[at])) ++at;
  return at;
}

// The end of the plain word at `at`: bytes that neither end a word nor start
// anything else, after an optional "-" (a negative number). 0 when there is
// none, or when the word runs into a byte whose meaning depends on what
// follows it ("-", "/", non-ASCII); the lexer reads those.
// `ascii_digits` tells whether the word is ASCII digits alone, so that its row
// needs no look through the regex engine.
std::size_t plain_word_end(std::string_view line, std::size_t at, bool& ascii_digits) {
  const auto special = [&](std::size_t i) { return is_sql_special(line[i]); };
  std::size_t end = at;
  ascii_digits = true;
  if (end < line.size() && line[end] == '-') {
    ++end;
    ascii_digits = false;
  }
  if (end >= line.size() || special(end)) return 0;
  const std::size_t word = end;
  while (end < line.size() && static_cast<unsigned char>(line[end] - '0') < 10) ++end;  // no digit is special
  ascii_digits = ascii_digits && end > word;
  // `123abc` gets here with `end` at 3: the flag drops and the second loop takes the word on to 6.
  // For `-12` the "-" has already cleared the flag, and the word ends at 3.
  if (end < line.size() && !special(end)) {
    ascii_digits = false;
    while (end < line.size() && !special(end)) ++end;
  }
  if (end < line.size()) {
    const char stop = line[end];
    if (stop == '-' || stop == '/' || static_cast<unsigned char>(stop) >= 0x80) return 0;
  }
  return end;
}

// The index past a "/* ... */" that starts and ends on the line at `at`, or 0.
std::size_t closed_comment_end(std::string_view line, std::size_t at) {
  if (at + 1 >= line.size() || line[at] != '/' || line[at + 1] != '*') return 0;
  for (std::size_t star = at + 2; star + 1 < line.size(); ++star) {
    star = find_byte(line, star, '*');
    if (star + 1 >= line.size()) return 0;  // none, or on the last byte, where it closes nothing
    if (line[star + 1] == '/') return star + 2;
  }
  return 0;
}

// The words after which a statement's rows come from a query.
bool is_select_word(std::string_view word) {
  return equals_ignoring_ascii_case(word, "select") || equals_ignoring_ascii_case(word, "table") ||
         equals_ignoring_ascii_case(word, "with");
}

// A token the shortcut read, with what it learnt of it on the way.
struct PlainToken {
  Token token;
  bool ascii_digits = false;
};

// Skips white space and closed comments from `at`, then reads the token there
// into `out` as lex_line would read it: punctuation, a plain word, a backquoted
// name without a doubled backquote or a single-quoted text without escapes or
// doubled quotes, all on the line. Yields false at anything else, or once `at`
// reaches `end`, with `at` where the lexer is to take over.
bool plain_token_at(std::string_view line, std::size_t& at, std::size_t end, PlainToken& out) {
  while (true) {
    // Tested again after each comment, since one that starts before `end` may finish past it. The
    // caller keeps `end` within the line's size, so line[at] below is in range.
    if (at >= end) return false;
    at = skip_ascii_space(line, at);
    if (at >= end) return false;
    const std::size_t comment = closed_comment_end(line, at);
    if (comment == 0) break;
    at = comment;
  }
  const auto token = [&](TokenKind kind, std::size_t token_end, std::string_view text) {
    out.token = Token{kind, at, token_end, true, text};
    return true;
  };
  out.ascii_digits = false;
  switch (line[at]) {
    case '(':
      return token(TokenKind::open_paren, at + 1, line.substr(at, 1));
    case ')':
      return token(TokenKind::close_paren, at + 1, line.substr(at, 1));
    case ',':
      return token(TokenKind::comma, at + 1, line.substr(at, 1));
    case ';':
      return token(TokenKind::semicolon, at + 1, line.substr(at, 1));
    case '`': {
      const std::size_t close = line.find('`', at + 1);
      // A second backquote right after this one stands for a backquote within the name, so the
      // name is not over yet.
      if (close == std::string_view::npos || (close + 1 < line.size() && line[close + 1] == '`'))
        return false;
      return token(TokenKind::backquoted, close + 1, line.substr(at + 1, close - at - 1));
    }
    case '\'': {
      // Stopping at a backslash as well as at a quote keeps `'a\'b'` from being cut at its escaped
      // quote.
      const std::size_t close = line.find_first_of("'\\", at + 1);
      if (close == std::string_view::npos || line[close] != '\'' ||
          (close + 1 < line.size() && line[close + 1] == '\'')) {
        return false;
      }
      return token(TokenKind::single_quoted, close + 1, line.substr(at + 1, close - at - 1));
    }
    default: {
      const std::size_t word_end = plain_word_end(line, at, out.ascii_digits);
      if (word_end == 0) return false;
      return token(TokenKind::word, word_end, line.substr(at, word_end - at));
    }
  }
}

}  // namespace

// Passes the lexer's tokens to take() and applies a row as soon as it closes. token() has no way
// to stop lex_line, so `ended` or a failed `status` turns the calls that follow into no-ops;
// read_by_column looks at both afterwards.
struct StatementReader::ColumnVisitor {
  StatementReader& reader;
  const RowPatterns& patterns;
  RowSink& builder;
  Status status{};
  bool ended = false;

  void skipped(std::size_t, std::size_t) {}
  void open_text(std::size_t) {}
  void token(const Token& token) {
    if (ended || !status) return;
    const Step step = reader.take(token, false);
    if (step == Step::row_done) status = reader.apply_row(patterns, builder);
    ended = step == Step::ended;
    if (ended) reader.end_ = token.end;
  }
};

// Finds the ";" that ends the statement and builds a copy of its text without comments.
// read_by_position fills the fields by position, so their order matters; `copied` starts at
// `from`.
struct StatementReader::PositionVisitor {
  std::size_t from;
  std::string_view line;
  std::string replaced;  // the line's part with its comments blanked, once one is seen
  std::size_t copied = 0;
  bool blanked = false;
  bool ended = false;
  std::size_t end_at = 0;  // just after the ";", once ended

  void token(const Token& token) {
    if (token.kind == TokenKind::semicolon && !ended) {
      ended = true;
      end_at = token.end;
    }
  }
  void open_text(std::size_t) {}
  void skipped(std::size_t begin, std::size_t end) {
    if (ended) return;  // a comment after the ";" is no part of the statement
    replaced.append(line.substr(copied, begin - copied));
    replaced += ' ';
    copied = end;
    blanked = true;
  }
};

Result<bool> StatementReader::read_line(std::string_view line, std::size_t from, bool ascii,
                                        const RowPatterns& patterns, RowSink& builder) {
  if (phase_ == Phase::first_token) {
    struct FirstToken {
      bool seen = false;
      TokenKind kind = TokenKind::word;
      std::string_view text;
      void token(const Token& token) {
        if (!seen) {
          kind = token.kind;
          text = token.text;
        }
        seen = true;
      }
      void skipped(std::size_t, std::size_t) {}
      void open_text(std::size_t) {}
    } first;
    // The first token is sought on a copy of the state, because the same line is lexed again from
    // `from` further down. lex_ moves on here just when the line holds no token, and the next line
    // then looks for one.
    LexState state = lex_;
    lex_line(state, line, from, first);
    if (!first.seen) {
      lex_ = state;
      return false;
    }
    // "(" leaves the phase as it is, so that take() meets the same "(" again and opens the column
    // list.
    if (first.kind != TokenKind::open_paren) phase_ = Phase::by_position;
    if (first.kind == TokenKind::word && is_select_word(first.text)) mark_unread(false);
    if (first.kind == TokenKind::word && equals_ignoring_ascii_case(first.text, "set")) mark_unread(true);
    if (unread_) {
      report_unread(builder);
      phase_ = Phase::pass_over;
    }
  }
  // Follows straight on from the block above, as the ";" may stand on the same line. When
  // pass_over was reached without a mark, take() watches for the ";" instead.
  if (phase_ == Phase::pass_over && unread_) {
    // Only the ";" matters now.
    struct SemicolonFinder {
      bool ended = false;
      std::size_t end_at = 0;
      void token(const Token& token) {
        if (ended || token.kind != TokenKind::semicolon) return;
        ended = true;
        end_at = token.end;
      }
      void skipped(std::size_t, std::size_t) {}
      void open_text(std::size_t) {}
    } end;
    lex_line(lex_, line, from, end);
    end_ = end.end_at;
    return end.ended;
  }
  if (phase_ == Phase::by_position) return read_by_position(line, from, ascii, patterns, builder);
  return read_by_column(line, from, patterns, builder);
}

Result<bool> StatementReader::read_by_position(std::string_view line, std::size_t from, bool ascii,
                                               const RowPatterns& patterns, RowSink& builder) {
  PositionVisitor visitor{from, line, {}, from, false, false, 0};
  // The line is lexed though read_rows does the matching: this tells the ";" that ends the
  // statement from one inside a text or comment, and carries lex_ to the next line.
  lex_line(lex_, line, from, visitor);
  // The statement's part of the line ends at its ";": rows after it are those
  // of the statements that follow.
  const std::size_t end = visitor.ended ? visitor.end_at : line.size();
  std::string_view part = line.substr(from, end - from);
  if (visitor.blanked) {
    if (visitor.copied < end) visitor.replaced.append(line.substr(visitor.copied, end - visitor.copied));
    // `part` now views the visitor's string, so the visitor must outlive read_rows.
    part = visitor.replaced;
  }
  TRY(read_rows(patterns, table_, part, ascii, builder, rule_));
  end_ = end;
  return visitor.ended;
}

Result<bool> StatementReader::read_by_column(std::string_view line, std::size_t from,
                                             const RowPatterns& patterns, RowSink& builder) {
  // The shortcut takes its first byte for code, so it cannot start inside a text or comment left
  // open by an earlier line.
  if (lex_ == LexState::code) {
    TRY_ASSIGN(const ShortcutStop stop, read_plain_tokens(line, from, patterns, builder));
    if (stop.ended) {
      end_ = stop.at;
      return true;
    }
    from = stop.at;
  }
  if (from < line.size() || lex_ != LexState::code) {
    ColumnVisitor visitor{*this, patterns, builder};
    lex_line(lex_, line, from, visitor);
    TRY(std::move(visitor.status));
    report_unread(builder);
    if (visitor.ended) return true;
  }
  report_unread(builder);
  // The slots view `line`, which need not last past this call. A row that closed on this line has
  // been through apply_row already, so the other phases have nothing to keep.
  if (phase_ == Phase::in_row) keep_row_texts();
  return false;
}

Result<StatementReader::ShortcutStop> StatementReader::read_plain_tokens(std::string_view line,
                                                                         std::size_t from,
                                                                         const RowPatterns& patterns,
                                                                         RowSink& builder) {
  const std::size_t end = std::min(line.size(), shortcut_end_);
  std::size_t at = from;
  PlainToken plain;
  while (plain_token_at(line, at, end, plain)) {
    at = plain.token.end;
    const Step step = take(plain.token, plain.ascii_digits);
    if (step == Step::row_done) TRY(apply_row(patterns, builder));
    if (step == Step::ended) {
      // read_by_column returns at once when the statement has ended, so a mark set on this line,
      // as by `(a) select 1;`, has to be reported here.
      report_unread(builder);
      return ShortcutStop{at, true};
    }
  }
  return ShortcutStop{at, false};
}

StatementReader::Step StatementReader::take(const Token& token, bool ascii_digits) {
  // A ";" ends the statement in whatever phase it is; a row still open then is dropped, since rows
  // are applied on row_done.
  if (token.kind == TokenKind::semicolon) return Step::ended;
  switch (phase_) {
    case Phase::first_token:
      // Only "(" brings a reader here; anything else reads by position.
      phase_ = Phase::column_list;
      break;
    case Phase::column_list:
      if (token.kind == TokenKind::open_paren) {
        phase_ = Phase::pass_over;  // a list that holds "(" names no columns
      } else if (token.kind == TokenKind::comma) {
        end_column_entry();
      } else if (token.kind == TokenKind::close_paren) {
        end_column_entry();
        phase_ = finish_column_list() ? Phase::after_columns : Phase::pass_over;
      } else {
        // A later token overwrites an earlier one, and the count shows that there were several.
        // The name is copied because the "," after it may come on another line.
        ++entry_tokens_;
        entry_named_ =
            (token.kind == TokenKind::word || token.kind == TokenKind::backquoted) && token.whole_on_line;
        entry_name_.assign(token.text);
      }
      break;
    case Phase::after_columns:
      phase_ = token.kind == TokenKind::word && (equals_ignoring_ascii_case(token.text, "values") ||
                                                 equals_ignoring_ascii_case(token.text, "value"))
                   ? Phase::expect_row
                   : Phase::pass_over;
      if (token.kind == TokenKind::word && is_select_word(token.text)) mark_unread(false);
      break;
    case Phase::expect_row:
      if (token.kind == TokenKind::open_paren) {
        start_row();
        phase_ = Phase::in_row;
      } else {
        phase_ = Phase::pass_over;
      }
      break;
    case Phase::in_row:
      if (depth_ == 0 && token.kind == TokenKind::close_paren) {
        phase_ = Phase::after_row;
        return Step::row_done;
      }
      take_in_row(token, ascii_digits);
      break;
    case Phase::after_row:
      // Words after the row list, such as `on duplicate key update`, end the reading of rows;
      // those applied before them stay.
      phase_ = token.kind == TokenKind::comma ? Phase::expect_row : Phase::pass_over;
      break;
    case Phase::by_position:
    case Phase::pass_over:
      break;
  }
  return Step::read;
}

// Values are counted by the commas at depth 0. In `(5, f(1,2), 'x')` the comma inside the call is
// at depth 1, so the call is value 1 with six tokens, and 'x' is value 2.
void StatementReader::take_in_row(const Token& token, bool ascii_digits) {
  if (depth_ == 0 && token.kind == TokenKind::comma) {
    ++value_;
    return;
  }
  if (token.kind == TokenKind::open_paren) ++depth_;
  // take() catches a ")" at depth 0 before it gets here, so the unsigned count cannot wrap.
  if (token.kind == TokenKind::close_paren) --depth_;
  for (Slot& slot : slots_) {
    if (slot.column != value_) continue;
    if (++slot.tokens == 1) {
      slot.kind = token.kind;
      slot.whole_on_line = token.whole_on_line;
      slot.ascii_digits = ascii_digits;
      slot.on_line = token.text;
    }
  }
}

// Sets a finished entry against the needed columns. An entry that is not a single name still
// counts in columns_, or the columns after it would be paired with the wrong values.
void StatementReader::end_column_entry() {
  if (entry_tokens_ == 1 && entry_named_) {
    const auto& needed = needed_columns(table_);
    for (std::size_t k = 0; k < needed.size(); ++k) {
      if (equals_ignoring_ascii_case(entry_name_, needed[k].column)) {
        ++needed_found_[k];
        slots_[k].column = columns_;
      }
    }
  }
  ++columns_;
  entry_tokens_ = 0;
  entry_named_ = false;
}

// A count of 0 is a needed column missing from the list, 2 is one named twice; either way the
// caller passes the statement's rows over.
bool StatementReader::finish_column_list() {
  for (std::size_t found : needed_found_) {
    if (found != 1) return false;
  }
  return true;
}

// Clears what the last row left, but not the slots' columns, which hold for the whole statement.
// Were `kept` to stay true, text() would go on giving an earlier row's copy.
void StatementReader::start_row() {
  value_ = 0;
  depth_ = 0;
  for (Slot& slot : slots_) {
    slot.tokens = 0;
    slot.kept = false;
  }
}

void StatementReader::keep_row_texts() {
  for (Slot& slot : slots_) {
    // A row may run over many lines: the view in a slot already kept belongs to an earlier line
    // and must not be copied again.
    if (slot.tokens == 0 || slot.kept) continue;
    slot.kept_text.assign(slot.on_line);
    slot.kept = true;
  }
}

Status StatementReader::apply_row(const RowPatterns& patterns, RowSink& builder) const {
  const std::array<Slot, NEEDED_COLUMN_COUNT>& slots = slots_;
  // value_ counts commas, so a row for three columns ends with value_ at 2. A row of another
  // length is passed over without an error.
  if (value_ + 1 != columns_) return {};
  const auto one_word = [](const Slot& slot) { return slot.tokens == 1 && slot.kind == TokenKind::word; };
  const auto number = [&](const Slot& slot) {
    return one_word(slot) && (slot.ascii_digits || patterns.is_decimal_word(slot.text()));
  };
  const auto& needed = needed_columns(table_);
  RowFields fields;
  for (std::size_t k = 0; k < needed.size(); ++k) {
    const Slot& slot = slots[k];
    const FieldKind kind = needed[k].kind;
    const bool ok = kind == FieldKind::number ? number(slot)
                    : kind == FieldKind::decimal
                        ? one_word(slot) && is_decimal_float(slot.text())
                        : slot.tokens == 1 && slot.kind == TokenKind::single_quoted && slot.whole_on_line;
    // One unfit value drops this row without an error, and the statement's next rows are still
    // read.
    if (!ok) return {};
    if (std::string_view* field = fields.of(needed[k].use)) *field = slot.text();
  }
  return builder.add_row(table_, fields, rule_);
}

// The first mark stays. Marking is apart from warning because take(), which finds some of these
// forms, has no RowSink.
void StatementReader::mark_unread(bool set) {
  if (unread_) return;
  unread_ = replace_ ? (set ? StatementForm::replace_set : StatementForm::replace_select)
                     : (set ? StatementForm::insert_set : StatementForm::insert_select);
}

void StatementReader::report_unread(RowSink& builder) {
  if (!unread_ || reported_) return;
  reported_ = true;
  builder.warn(ScanWarning{ScanWarning::Kind::unread_statement, line_, *unread_, table_});
}

}  // namespace vexmark
