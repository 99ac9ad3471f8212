#include "support/row_patterns_check.h"

#include <vector>

#include "platform/core/byte_masks.h"
#include "platform/format/regex.h"
#include "scan/row_patterns.h"

namespace vexmark::testing {

namespace {

bool same_fields(const RowFields& a, const RowFields& b) {
  // Compare positions too, not only texts: the fields must be the same spans.
  const auto same = [](std::string_view x, std::string_view y) {
    return x.data() == y.data() && x.size() == y.size();
  };
  const auto both_empty = [](std::string_view x, std::string_view y) { return x.empty() && y.empty(); };
  return (same(a.class_id, b.class_id) || both_empty(a.class_id, b.class_id)) &&
         (same(a.name, b.name) || both_empty(a.name, b.name)) &&
         (same(a.type, b.type) || both_empty(a.type, b.type)) &&
         (same(a.value, b.value) || both_empty(a.value, b.value));
}

// The row pattern of every table, compiled here rather than taken from the
// scanner, which holds them only for its own search.
const std::vector<Regex>& row_regexes() {
  static const std::vector<Regex> regexes = [] {
    std::vector<Regex> compiled;
    for (const DumpTableDef& t : DUMP_TABLES)
      compiled.push_back(Regex::compile(row_pattern(t.table)).value());
    return compiled;
  }();
  return regexes;
}

}  // namespace

bool row_matchers_agree(std::string_view line) {
  if (!is_ascii(line)) return true;
  for (const DumpTableDef& t : DUMP_TABLES) {
    if (!ascii_matcher_reads(t)) continue;
    const Regex& regex = row_regexes()[static_cast<std::size_t>(t.table)];
    std::size_t offset = 0;
    while (true) {
      RowFields fast;
      std::size_t fast_end = 0;
      const bool fast_found = find_row_ascii(t.table, line, offset, fast, fast_end);
      RegexMatch match;
      auto slow_found = regex.find(line, offset, match);
      if (!slow_found.ok() || fast_found != slow_found.value()) return false;
      if (!fast_found) break;
      if (fast_end != match.end || !same_fields(fast, row_fields_of_match(t.table, match))) return false;
      offset = fast_end;
    }
  }
  return true;
}

}  // namespace vexmark::testing
