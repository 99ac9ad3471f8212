/*
 * Turns decimal text into numbers and checks its form. parse_u32 and is_decimal_float accept
 * nothing but a whole number, while parse_f64 reports no error: it ignores what follows the number
 * and gives 0 for empty text, so a caller that needs strictness checks with is_decimal_float
 * first.
 */
#include "platform/core/numbers.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

namespace vexmark {

Result<std::uint32_t> parse_u32(std::string_view text) {
  if (text.empty()) return Error("cannot parse integer from empty string");
  std::uint64_t value = 0;
  if (text.size() <= 9) {  // cannot overflow: the common case, without the check per digit
    for (char c : text) {
      // A character below '0' wraps round to a huge unsigned value, so the one comparison catches
      // both sides of the range.
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
      if (digit > 9) return Error("invalid digit found in string");
      value = value * 10 + digit;
    }
    return static_cast<std::uint32_t>(value);
  }
  for (char c : text) {
    if (c < '0' || c > '9') return Error("invalid digit found in string");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value is below 2^32 before the next step and cannot overflow 64
    // bits, however long the text.
    if (value > UINT32_MAX) return Error("number too large to fit in target type");
  }
  return static_cast<std::uint32_t>(value);
}

double parse_f64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    // from_chars does not accept a leading plus.
    text.remove_prefix(1);
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone out of range; strtod gives the infinity or
    // the zero (or the correctly rounded subnormal) that the text stands for.
    std::string copy(text);
    value = std::strtod(copy.c_str(), nullptr);
  }
  return negative ? -value : value;
}

bool is_decimal_float(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto digits = [&] {
    std::size_t start = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t whole = digits();
  // A point needs digits after it but none before: ".5" passes, "5." does not.
  if (i < n && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else if (whole == 0) {
    return false;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

}  // namespace vexmark
