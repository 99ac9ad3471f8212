#pragma once
// Status lines and error reports, written to standard error.

#include <string_view>

namespace vexmark {

// Writes a whole status line (or any text) to standard error; failures are ignored,
// since there is nowhere left to report them.
void print_status(std::string_view text);

}  // namespace vexmark
