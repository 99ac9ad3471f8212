#pragma once
// The check that the hand-written row matcher finds what the regex engine finds.

#include <string_view>

namespace vexmark {

// True when, for each of the three row patterns, the hand-written matcher and the
// regex engine find the same rows with the same fields in `line` (valid UTF-8
// without a line feed). Lines that are not ASCII never reach the hand-written
// matcher and always agree. Callable from a fuzz target.
bool row_matchers_agree(std::string_view line);

}  // namespace vexmark
