/*
 * Runs the hand-written matcher and the regex engine in step over one line, table by table, and
 * stops at the first difference in outcome, end position or field spans.
 */
#include "scan/fast_rows_check.h"

#include "platform/line_reader.h"
#include "scan/row_patterns.h"

namespace vexmark {

namespace {

bool same_fields(const RowFields& a, const RowFields& b) {
  // Compare positions too, not only texts: the fields must be the same spans.
  const auto same = [](std::string_view x, std::string_view y) {
    return x.data() == y.data() && x.size() == y.size();
  };
  // A default-constructed view has a null data pointer while an empty match may point into the
  // line, so two empty fields agree wherever they point.
  const auto both_empty = [](std::string_view x, std::string_view y) { return x.empty() && y.empty(); };
  return (same(a.class_id, b.class_id) || both_empty(a.class_id, b.class_id)) &&
         (same(a.name, b.name) || both_empty(a.name, b.name)) &&
         (same(a.type, b.type) || both_empty(a.type, b.type)) &&
         (same(a.value, b.value) || both_empty(a.value, b.value));
}

}  // namespace

bool row_matchers_agree(std::string_view line) {
  if (!is_ascii(line)) return true;
  // Compiled once, by the first ASCII line, and shared by later calls.
  static const RowPatterns patterns = RowPatterns::compile().value();
  for (RowTable table : {RowTable::weenie, RowTable::float_property, RowTable::int_property}) {
    std::size_t offset = 0;
    while (true) {
      RowFields fast;
      RowFields slow;
      std::size_t fast_end = 0;
      std::size_t slow_end = 0;
      const bool fast_found = find_row_ascii(table, line, offset, fast, fast_end);
      auto slow_found = patterns.find_with_regex(table, line, offset, slow, slow_end);
      // An error from the regex engine counts as a disagreement.
      if (!slow_found.ok() || fast_found != slow_found.value()) return false;
      if (!fast_found) break;
      if (fast_end != slow_end || !same_fields(fast, slow)) return false;
      // The ends are equal here, so both searches resume from the same place.
      offset = fast_end;
    }
  }
  return true;
}

}  // namespace vexmark
