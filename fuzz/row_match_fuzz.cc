// The scanner's hand-written row matcher against the regex engine running the
// row patterns: on any line they must find the same rows with the same fields.
//
// Input layout: one line of text; inputs that are not valid UTF-8, or hold a
// line feed, are not lines the scanner could be given and are skipped.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/core/utf8.h"
#include "support/row_patterns_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (line.find('\n') != std::string_view::npos || !vexmark::is_valid_utf8(line)) return 0;
  if (!vexmark::testing::row_matchers_agree(line)) std::abort();
  return 0;
}
