#include "scan/statement.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/ascii.h"
#include "platform/numbers.h"

namespace vexmark {

namespace {

static_assert(NEEDED_COLUMN_COUNT == 3, "a row's slots hold the needed columns");

std::size_t skip_ascii_space(std::string_view line, std::size_t at) {
  if constexpr (std::endian::native == std::endian::little) {
    // Patch scripts pad their values with runs of spaces: eight at a time.
    constexpr std::uint64_t SPACES = 0x2020202020202020;
    while (at + 8 <= line.size()) {
      std::uint64_t bytes = 0;
      std::memcpy(&bytes, line.data() + at, 8);
      if (bytes != SPACES) {
        at += static_cast<std::size_t>(__builtin_ctzll(bytes ^ SPACES)) / 8;
        break;
      }
      at += 8;
    }
  }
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
    const void* hit = std::memchr(line.data() + star, '*', line.size() - 1 - star);
    if (hit == nullptr) return 0;
    star = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
    if (line[star + 1] == '/') return star + 2;
  }
  return 0;
}

}  // namespace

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
    if (token.kind == TokenKind::semicolon) {
      ended = true;
      return;
    }
    StatementReader& r = reader;
    switch (r.phase_) {
      case Phase::first_token:
        // Only "(" brings a reader here; anything else reads by position.
        r.phase_ = Phase::column_list;
        return;
      case Phase::column_list:
        if (token.kind == TokenKind::open_paren) {
          r.phase_ = Phase::pass_over;  // a list that holds "(" names no columns
        } else if (token.kind == TokenKind::comma) {
          r.end_column_entry();
        } else if (token.kind == TokenKind::close_paren) {
          r.end_column_entry();
          r.phase_ = r.finish_column_list() ? Phase::after_columns : Phase::pass_over;
        } else {
          ++r.entry_tokens_;
          r.entry_named_ =
              (token.kind == TokenKind::word || token.kind == TokenKind::backquoted) && token.whole_on_line;
          r.entry_name_.assign(token.text);
        }
        return;
      case Phase::after_columns:
        r.phase_ = token.kind == TokenKind::word && (equals_ignoring_ascii_case(token.text, "values") ||
                                                     equals_ignoring_ascii_case(token.text, "value"))
                       ? Phase::expect_row
                       : Phase::pass_over;
        return;
      case Phase::expect_row:
        if (token.kind == TokenKind::open_paren) {
          r.start_row();
          r.phase_ = Phase::in_row;
        } else {
          r.phase_ = Phase::pass_over;
        }
        return;
      case Phase::in_row:
        in_row(token);
        return;
      case Phase::after_row:
        r.phase_ = token.kind == TokenKind::comma ? Phase::expect_row : Phase::pass_over;
        return;
      case Phase::by_position:
      case Phase::pass_over:
        return;
    }
  }

  void in_row(const Token& token) {
    StatementReader& r = reader;
    if (r.depth_ == 0 && token.kind == TokenKind::comma) {
      ++r.value_;
      return;
    }
    if (r.depth_ == 0 && token.kind == TokenKind::close_paren) {
      r.phase_ = Phase::after_row;
      status = r.finish_row(patterns, builder);
      return;
    }
    if (token.kind == TokenKind::open_paren) ++r.depth_;
    if (token.kind == TokenKind::close_paren) --r.depth_;
    for (Slot& slot : r.slots_) {
      if (slot.column != r.value_) continue;
      if (++slot.tokens == 1) {
        slot.kind = token.kind;
        slot.whole_on_line = token.whole_on_line;
        slot.text.assign(token.text);
      }
    }
  }
};

struct StatementReader::PositionVisitor {
  std::size_t from;
  std::string_view line;
  std::string replaced;  // the line's part with its comments blanked, once one is seen
  std::size_t copied = 0;
  bool blanked = false;
  bool ended = false;

  void token(const Token& token) {
    if (token.kind == TokenKind::semicolon) ended = true;
  }
  void open_text(std::size_t) {}
  void skipped(std::size_t begin, std::size_t end) {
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
      void token(const Token& token) {
        if (!seen) kind = token.kind;
        seen = true;
      }
      void skipped(std::size_t, std::size_t) {}
      void open_text(std::size_t) {}
    } first;
    LexState state = lex_;
    lex_line(state, line, from, first);
    if (!first.seen) {
      lex_ = state;
      return false;
    }
    if (first.kind != TokenKind::open_paren) phase_ = Phase::by_position;
  }
  if (phase_ == Phase::by_position) return read_by_position(line, from, ascii, patterns, builder);
  return read_by_column(line, from, patterns, builder);
}

Result<bool> StatementReader::read_by_position(std::string_view line, std::size_t from, bool ascii,
                                               const RowPatterns& patterns, RowSink& builder) {
  PositionVisitor visitor{from, line, {}, from, false, false};
  lex_line(lex_, line, from, visitor);
  std::string_view part = line.substr(from);
  if (visitor.blanked) {
    visitor.replaced.append(line.substr(visitor.copied));
    part = visitor.replaced;
  }
  TRY(read_rows(patterns, table_, part, ascii, builder));
  return visitor.ended;
}

Result<bool> StatementReader::read_by_column(std::string_view line, std::size_t from,
                                             const RowPatterns& patterns, RowSink& builder) {
  if (lex_ == LexState::code) {
    TRY_ASSIGN(const QuickStop stop, read_plain_rows(line, from, patterns, builder));
    if (stop.ended) return true;
    from = stop.at;
  }
  ColumnVisitor visitor{*this, patterns, builder};
  lex_line(lex_, line, from, visitor);
  TRY(std::move(visitor.status));
  return visitor.ended;
}

Result<StatementReader::QuickStop> StatementReader::read_plain_rows(std::string_view line, std::size_t from,
                                                                    const RowPatterns& patterns,
                                                                    RowSink& builder) {
  std::size_t at = from;
  while (true) {
    at = skip_ascii_space(line, at);
    if (at >= line.size()) return QuickStop{at, false};
    if (const std::size_t end = closed_comment_end(line, at); end != 0) {
      at = end;
      continue;
    }
    const char c = line[at];
    if (phase_ == Phase::after_row && (c == ',' || c == ';')) {
      if (c == ';') return QuickStop{at + 1, true};
      phase_ = Phase::expect_row;
      ++at;
    } else if (phase_ == Phase::after_columns) {
      bool digits = false;
      const std::size_t end = plain_word_end(line, at, digits);
      if (end == 0) return QuickStop{at, false};
      const std::string_view word = line.substr(at, end - at);
      phase_ = equals_ignoring_ascii_case(word, "values") || equals_ignoring_ascii_case(word, "value")
                   ? Phase::expect_row
                   : Phase::pass_over;
      at = end;
    } else if (phase_ == Phase::first_token && c == '(') {
      phase_ = Phase::column_list;  // as ColumnVisitor takes the "(" that brought it here
      ++at;
    } else if (phase_ == Phase::column_list) {
      const std::size_t end = plain_column_entry_at(line, at);
      if (end == 0) return QuickStop{at, false};
      at = end;
    } else if (phase_ == Phase::expect_row && c == '(') {
      std::array<SlotView, 3> slots;
      std::size_t values = 0;
      const std::size_t end = plain_row_at(line, at, slots, values);
      if (end == 0) return QuickStop{at, false};
      phase_ = Phase::after_row;
      TRY(apply_row(slots, values, patterns, builder));
      at = end;
    } else {
      return QuickStop{at, false};
    }
  }
}

std::size_t StatementReader::plain_column_entry_at(std::string_view line, std::size_t at) {
  const char c = line[at];
  if (c == ',' || c == ')') {
    end_column_entry();
    if (c == ')') phase_ = finish_column_list() ? Phase::after_columns : Phase::pass_over;
    return at + 1;
  }
  std::string_view name;
  std::size_t end = 0;
  if (c == '`') {
    const std::size_t close = line.find('`', at + 1);
    // A name over a line end or with a doubled backquote is the lexer's.
    if (close == std::string_view::npos || (close + 1 < line.size() && line[close + 1] == '`')) return 0;
    name = line.substr(at + 1, close - at - 1);
    end = close + 1;
  } else {
    bool digits = false;
    end = plain_word_end(line, at, digits);
    if (end == 0) return 0;
    name = line.substr(at, end - at);
  }
  ++entry_tokens_;
  entry_named_ = true;
  entry_name_.assign(name);
  return end;
}

std::size_t StatementReader::plain_row_at(std::string_view line, std::size_t at,
                                          std::array<SlotView, 3>& slots, std::size_t& values) const {
  values = 0;
  for (SlotView& slot : slots) slot = SlotView{};
  const std::array<std::size_t, 3> columns{slots_[0].column, slots_[1].column, slots_[2].column};
  ++at;  // past "("
  while (true) {
    at = skip_ascii_space(line, at);
    SlotView value{1, TokenKind::word, true, {}};
    std::size_t end = 0;
    if (at < line.size() && line[at] == '\'') {
      // A text without escapes or doubled quotes, as class names are; the lexer
      // reads the others.
      const std::size_t close = line.find_first_of("'\\", at + 1);
      if (close == std::string_view::npos || line[close] != '\'' ||
          (close + 1 < line.size() && line[close + 1] == '\'')) {
        return 0;
      }
      value = SlotView{1, TokenKind::single_quoted, true, line.substr(at + 1, close - at - 1)};
      end = close + 1;
    } else {
      end = plain_word_end(line, at, value.ascii_digits);
      if (end == 0) return 0;
      value.text = line.substr(at, end - at);
    }
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (columns[k] == values) slots[k] = value;
    }
    ++values;
    at = skip_ascii_space(line, end);
    if (at >= line.size()) return 0;
    if (line[at] == ')') return at + 1;
    if (line[at] != ',') return 0;
    ++at;
  }
}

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

bool StatementReader::finish_column_list() {
  for (std::size_t found : needed_found_) {
    if (found != 1) return false;
  }
  return true;
}

void StatementReader::start_row() {
  value_ = 0;
  depth_ = 0;
  for (Slot& slot : slots_) {
    slot.tokens = 0;
    slot.text.clear();
  }
}

Status StatementReader::finish_row(const RowPatterns& patterns, RowSink& builder) {
  std::array<SlotView, 3> views;
  for (std::size_t k = 0; k < views.size(); ++k) {
    views[k] = SlotView{slots_[k].tokens, slots_[k].kind, slots_[k].whole_on_line, slots_[k].text};
  }
  return apply_row(views, value_ + 1, patterns, builder);
}

Status StatementReader::apply_row(const std::array<SlotView, 3>& slots, std::size_t values,
                                  const RowPatterns& patterns, RowSink& builder) const {
  if (values != columns_) return {};
  const auto one_word = [](const SlotView& slot) { return slot.tokens == 1 && slot.kind == TokenKind::word; };
  const auto number = [&](const SlotView& slot) {
    return one_word(slot) && (slot.ascii_digits || patterns.is_decimal_word(slot.text));
  };
  const auto& needed = needed_columns(table_);
  RowFields fields;
  for (std::size_t k = 0; k < needed.size(); ++k) {
    const SlotView& slot = slots[k];
    const FieldKind kind = needed[k].kind;
    const bool ok = kind == FieldKind::number ? number(slot)
                    : kind == FieldKind::decimal
                        ? one_word(slot) && is_decimal_float(slot.text)
                        : slot.tokens == 1 && slot.kind == TokenKind::single_quoted && slot.whole_on_line;
    if (!ok) return {};
    if (std::string_view* field = fields.of(needed[k].use)) *field = slot.text;
  }
  return builder.add_row(table_, fields);
}

}  // namespace vexmark
