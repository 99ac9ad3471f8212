#pragma once
// The check that the hand-written row matcher finds what the regex engine finds.

#include <string_view>

namespace vexmark::testing {

// True when, for each table that the hand-written matcher reads, it finds the
// same rows with the same fields in `line` (valid UTF-8 without a line feed) as
// the regex engine running the table's row pattern. Lines that are not ASCII
// never reach the hand-written matcher and always agree. Callable from a fuzz target.
bool row_matchers_agree(std::string_view line);

}  // namespace vexmark::testing
