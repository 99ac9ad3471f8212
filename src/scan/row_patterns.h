#pragma once
// The three row patterns of the dump's `insert into` lines, and the search that
// finds their rows: a hand-written matcher for ASCII text, the regex engine otherwise.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/regex.h"

namespace vexmark {

// The tables whose rows the scanner reads, in the order their prefixes are tested.
enum class RowTable : std::uint8_t { weenie, float_property, int_property };
inline constexpr std::size_t ROW_TABLE_COUNT = 3;

// The pattern of a table's rows, in the regex engine's syntax.
std::string row_pattern(RowTable table);

// The texts of one row that the scanner uses: for `weenie` the class id, class
// name and weenie type (value empty); for the property tables the class id,
// property type and value (name empty).
struct RowFields {
  std::string_view class_id;
  std::string_view name;
  std::string_view type;
  std::string_view value;
};

class RowPatterns {
 public:
  // Compiles the three patterns.
  static Result<RowPatterns> compile();

  // Finds the leftmost row of `table` that starts at or after `offset` in `text`
  // and sets `end` past it; yields false when there is none. `ascii` says that
  // every byte of `text` is ASCII, which lets the hand-written matcher answer.
  Result<bool> find(RowTable table, std::string_view text, bool ascii, std::size_t offset, RowFields& fields,
                    std::size_t& end) const;

  // True when `text` is one or more decimal digits of any script (\p{Nd}).
  bool is_decimal_word(std::string_view text) const;

  // The same search with the regex engine alone.
  Result<bool> find_with_regex(RowTable table, std::string_view text, std::size_t offset, RowFields& fields,
                               std::size_t& end) const;

 private:
  RowPatterns(Regex weenie, Regex float_property, Regex int_property, Regex digits);
  Regex weenie_;
  Regex float_;
  Regex int_;
  Regex digits_;
};

// The hand-written matcher: exactly what the table's pattern finds, for ASCII text only.
bool find_row_ascii(RowTable table, std::string_view text, std::size_t offset, RowFields& fields,
                    std::size_t& end);

}  // namespace vexmark
