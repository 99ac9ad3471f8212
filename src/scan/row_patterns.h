#pragma once
// The row patterns of the dump's tables, and the search that finds their rows: a
// hand-written matcher for ASCII text, the regex engine otherwise.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/format/regex.h"
#include "scan/dump_tables.h"

namespace vexmark {

// The pattern of a table's rows in the regex engine's syntax, built from its
// fields: each field is a group of its own, numbered from 1 in row order.
std::string row_pattern(DumpTable table);

// The fields of a match of row_pattern(table).
RowFields row_fields_of_match(DumpTable table, const RegexMatch& match);

class RowPatterns {
 public:
  // Compiles the pattern of every table.
  static Result<RowPatterns> compile();

  // Finds the leftmost row of `table` that starts at or after `offset` in `text`
  // and sets `end` past it; yields false when there is none. `ascii` says that
  // every byte of `text` is ASCII, which lets the hand-written matcher answer.
  Result<bool> find(DumpTable table, std::string_view text, bool ascii, std::size_t offset, RowFields& fields,
                    std::size_t& end) const;

  // True when `text` is one or more decimal digits of any script (\p{Nd}).
  bool is_decimal_word(std::string_view text) const;

 private:
  RowPatterns(std::vector<Regex> rows, Regex digits) : rows_(std::move(rows)), digits_(std::move(digits)) {}
  std::vector<Regex> rows_;  // by table
  Regex digits_;
};

// True when the hand-written matcher reads rows of these fields: numbers and
// decimals, or a number, a text, a number and a text. The rows of other tables
// go through the regex engine.
constexpr bool ascii_matcher_reads(const DumpTableDef& t) {
  bool plain = true;
  for (std::size_t k = 0; k < t.field_count; ++k) plain = plain && t.fields[k].kind != FieldKind::text;
  const auto kind = [&](std::size_t k) { return t.fields[k].kind; };
  return plain || (t.field_count == 4 && kind(0) == FieldKind::number && kind(1) == FieldKind::text &&
                   kind(2) == FieldKind::number && kind(3) == FieldKind::text);
}

inline constexpr std::array<bool, DUMP_TABLE_COUNT> ASCII_MATCHER_READS = [] {
  std::array<bool, DUMP_TABLE_COUNT> reads{};
  for (std::size_t k = 0; k < DUMP_TABLE_COUNT; ++k) reads[k] = ascii_matcher_reads(DUMP_TABLES[k]);
  return reads;
}();

// The hand-written matcher, for a table it reads: exactly what the table's
// pattern finds, for ASCII text only.
bool find_row_ascii(DumpTable table, std::string_view text, std::size_t offset, RowFields& fields,
                    std::size_t& end);

}  // namespace vexmark
