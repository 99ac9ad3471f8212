// The hand-written row matcher. For ASCII text each pattern is deterministic but
// for its lazy parts: \d+ and \s* are always followed by something they cannot
// match, so giving back characters never helps, and the mantissa, fraction and
// exponent of a float value must each take all the digits there are, since a
// digit can follow none of them. What is left are the lazy texts of a row of a
// number, a text, a number and a text (the weenie table's), handled by trying
// the quotes in order, as a backtracking engine does.

#include <type_traits>
#include <utility>

#include "platform/core/ascii.h"
#include "platform/core/byte_masks.h"
#include "scan/row_patterns.h"

namespace vexmark {

namespace {

constexpr std::size_t NPOS = std::string_view::npos;

class Cursor {
 public:
  Cursor(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  std::size_t at() const { return at_; }
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return done() ? '\0' : text_[at_]; }

  // \s* in ASCII: tab, line feed, vertical tab, form feed, carriage return, space.
  void skip_space() {
    while (!done() && is_ascii_space(text_[at_])) ++at_;
  }
  bool take(char c) {
    if (peek() != c || done()) return false;
    ++at_;
    return true;
  }
  // [0-9]*; yields the digits taken.
  std::string_view digits() {
    const std::size_t start = at_;
    while (!done() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return text_.substr(start, at_ - start);
  }
  // \d+
  bool number(std::string_view& out) {
    out = digits();
    return !out.empty();
  }
  // \s*,\s*
  bool comma() {
    skip_space();
    if (!take(',')) return false;
    skip_space();
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_;
};

// [-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?
bool float_value(Cursor& c, std::string_view text, std::string_view& out) {
  const std::size_t start = c.at();
  if (c.peek() == '+' || c.peek() == '-') c.take(c.peek());
  const bool whole = !c.digits().empty();
  if (c.peek() == '.') {
    c.take('.');
    // "5." cannot match: [0-9]+ would have to end before the point, and a point
    // follows neither the value nor the white space after it.
    if (c.digits().empty()) return false;
  } else if (!whole) {
    return false;
  }
  if (c.peek() == 'e' || c.peek() == 'E') {
    // Without its digits the exponent cannot be left out either: "e" is no white
    // space and no ")".
    c.take(c.peek());
    if (c.peek() == '+' || c.peek() == '-') c.take(c.peek());
    if (c.digits().empty()) return false;
  }
  out = text.substr(start, c.at() - start);
  return true;
}

// Field K of table I and the comma before it: \d+ or a decimal, into its use.
// Templates, so that each table's row reads as if written out by hand.
template <std::size_t I, std::size_t K>
bool plain_field(Cursor& c, std::string_view text, RowFields& fields) {
  constexpr RowField FIELD = DUMP_TABLES[I].fields[K];
  if constexpr (K > 0) {
    if (!c.comma()) return false;
  }
  std::string_view value;
  if constexpr (FIELD.kind == FieldKind::decimal) {
    if (!float_value(c, text, value)) return false;
  } else if (!c.number(value)) {
    return false;
  }
  if constexpr (FIELD.use != FieldUse::unused) *fields.of(FIELD.use) = value;
  return true;
}

template <std::size_t I, std::size_t... K>
bool plain_fields(Cursor& c, std::string_view text, RowFields& fields, std::index_sequence<K...>) {
  return (plain_field<I, K>(c, text, fields) && ...);
}

// A row of numbers and decimals at `start`: "(", the fields apart by \s*,\s*, then \s*\).
template <std::size_t I>
bool plain_row_at(std::string_view text, std::size_t start, RowFields& fields, std::size_t& end) {
  Cursor c(text, start + 1);
  fields = RowFields{};
  if (!plain_fields<I>(c, text, fields, std::make_index_sequence<DUMP_TABLES[I].field_count>{})) return false;
  c.skip_space();
  if (!c.take(')')) return false;
  end = c.at();
  return true;
}

// The first "')" that starts at or after `from` and before `limit`.
std::size_t quote_paren(std::string_view text, std::size_t from, std::size_t limit) {
  while (from < limit) {
    const std::size_t at = find_byte(text.substr(0, limit), from, '\'');
    if (at == limit) return NPOS;
    if (at + 1 < text.size() && text[at + 1] == ')') return at;
    from = at + 1;
  }
  return NPOS;
}

// What a search of one text has learnt so far, so that no byte is looked at
// again and again by the rows that start before it.
struct TextRowSearch {
  // No "')" starts at or after this index.
  std::size_t close_limit;
  // The first quote at or after `good_from` that can close a class name (the rest
  // of the row up to its last text follows it) is `good_quote`, NPOS for none.
  // This does not depend on where the row starts.
  std::size_t good_from = NPOS;
  std::size_t good_quote = NPOS;
};

// '\s*,\s*(\d+)\s*,\s*' after the quote at `q`: sets the number and
// where the last text begins.
bool text_row_middle(std::string_view text, std::size_t q, std::string_view& type, std::size_t& last_begin) {
  Cursor tail(text, q + 1);
  if (!tail.comma() || !tail.number(type) || !tail.comma() || !tail.take('\'')) return false;
  last_begin = tail.at();
  return true;
}

// The first quote at or after `from` that can close a class name, or NPOS.
std::size_t good_quote_from(std::string_view text, std::size_t from, TextRowSearch& search) {
  if (search.good_from != NPOS && from >= search.good_from &&
      (search.good_quote == NPOS || from <= search.good_quote)) {
    return search.good_quote;  // nothing between `good_from` and `good_quote` closes a name
  }
  std::size_t found = NPOS;
  for (std::size_t q = find_byte(text, from, '\''); q < text.size(); q = find_byte(text, q + 1, '\'')) {
    std::string_view type;
    std::size_t last_begin = 0;
    if (text_row_middle(text, q, type, last_begin)) {
      found = q;
      break;
    }
  }
  search.good_from = from;
  search.good_quote = found;
  return found;
}

// \((\d+)\s*,\s*'(.*?)'\s*,\s*(\d+)\s*,\s*'.*?'\) at `start`. The lazy name ends at
// the first quote after which the rest of the row can follow; when the last
// text then finds no "')", no later quote can do better, since it would need a
// "')" further on still.
template <std::size_t I>
bool text_row_at(std::string_view text, std::size_t start, RowFields& fields, std::size_t& end,
                 TextRowSearch& search) {
  constexpr const DumpTableDef& t = DUMP_TABLES[I];
  Cursor c(text, start + 1);
  std::string_view first;
  if (!c.number(first)) return false;
  if (!c.comma() || !c.take('\'')) return false;
  const std::size_t name_begin = c.at();
  const std::size_t q = good_quote_from(text, name_begin, search);
  if (q == NPOS) return false;
  std::string_view type;
  std::size_t last_begin = 0;
  text_row_middle(text, q, type, last_begin);
  if (last_begin >= search.close_limit) return false;
  const std::size_t close = quote_paren(text, last_begin, search.close_limit);
  if (close == NPOS) {
    search.close_limit = last_begin;
    return false;
  }
  const std::string_view values[] = {first, text.substr(name_begin, q - name_begin), type,
                                     text.substr(last_begin, close - last_begin)};
  fields = RowFields{};
  for (std::size_t k = 0; k < 4; ++k) {
    if (std::string_view* field = fields.of(t.fields[k].use)) *field = values[k];
  }
  end = close + 2;
  return true;
}

template <std::size_t I>
bool find_row_of(std::string_view text, std::size_t offset, RowFields& fields, std::size_t& end) {
  // The one shape with texts read here: a number, a text, a number and a text.
  constexpr bool HAS_TEXT = DUMP_TABLES[I].fields[1].kind == FieldKind::text;
  TextRowSearch search{text.size()};
  std::size_t at = offset;
  while (at < text.size()) {
    std::size_t start = at;
    // Rows follow each other as "),(": look one byte ahead before searching.
    if (text[at] != '(') {
      if (at + 1 < text.size() && text[at + 1] == '(') {
        start = at + 1;
      } else {
        start = find_byte(text, at, '(');
        if (start == text.size()) return false;
      }
    }
    bool found = false;
    if constexpr (HAS_TEXT) {
      found = text_row_at<I>(text, start, fields, end, search);
    } else {
      found = plain_row_at<I>(text, start, fields, end);
    }
    if (found) return true;
    at = start + 1;
  }
  return false;
}

// Table I's search when the matcher reads its rows; the others never reach it.
template <std::size_t I>
bool find_row_if_read(std::string_view text, std::size_t offset, RowFields& fields, std::size_t& end) {
  if constexpr (ascii_matcher_reads(DUMP_TABLES[I])) {
    return find_row_of<I>(text, offset, fields, end);
  } else {
    return false;
  }
}

template <std::size_t... I>
bool find_row_in(DumpTable table, std::string_view text, std::size_t offset, RowFields& fields,
                 std::size_t& end, std::index_sequence<I...>) {
  bool found = false;
  static_cast<void>(((static_cast<std::size_t>(table) == I &&
                      (found = find_row_if_read<I>(text, offset, fields, end), true)) ||
                     ...));
  return found;
}

}  // namespace

bool find_row_ascii(DumpTable table, std::string_view text, std::size_t offset, RowFields& fields,
                    std::size_t& end) {
  return find_row_in(table, text, offset, fields, end, std::make_index_sequence<DUMP_TABLE_COUNT>{});
}

}  // namespace vexmark
