// Every double, formatted as a JSON number: the text parses back to the same
// 64-bit value (sign of zero included) and is laid out exactly as an independent
// rendering from the standard library's shortest digits says it should be.
//
// Input layout: 8 bytes, the double's bit pattern (shorter inputs are padded
// with zero bytes, longer ones are read in 8-byte steps).

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/format/json_writer.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string zeros(int count) { return std::string(static_cast<std::size_t>(count), '0'); }

// The layout of a JSON number from its shortest digits d1...dn and decimal exponent E.
std::string expected_text(double value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  check(ec == std::errc());
  const std::string scientific(buffer, end);  // d.ddde±xx
  const std::size_t e_at = scientific.find('e');
  std::string digits = scientific.substr(0, e_at);
  if (digits.size() > 1) digits.erase(1, 1);  // the point
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::stoi(scientific.substr(e_at + 1));
  const auto n = static_cast<int>(digits.size());

  std::string out = value < 0 ? "-" : "";
  if (exponent >= 0 && exponent <= 15) {
    const int whole_digits = exponent + 1;
    if (n <= whole_digits) {
      out.append(digits).append(zeros(whole_digits - n)).append(".0");
    } else {
      const auto point = static_cast<std::size_t>(whole_digits);
      out.append(digits, 0, point).append(".").append(digits, point);
    }
  } else if (exponent >= -5 && exponent <= -1) {
    out.append("0.").append(zeros(-exponent - 1)).append(digits);
  } else {
    out += digits.substr(0, 1);
    if (n > 1) out.append(".").append(digits, 1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
  }
  return out;
}

void check_value(double value) {
  char out[vexmark::JSON_DOUBLE_MAX_LENGTH];
  const std::size_t length = vexmark::format_json_double(value, out);
  check(length > 0 && length < sizeof out);
  const std::string text(out, length);
  check(text == vexmark::format_json_double(value));
  check(text == expected_text(value));
  if (std::isfinite(value)) {
    double back = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    check(ec == std::errc() && end == text.data() + text.size());
    check(std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at < size || at == 0; at += 8) {
    std::uint8_t bits[8] = {};
    std::memcpy(bits, data + at, std::min<std::size_t>(8, size - at));
    double value = 0;
    std::memcpy(&value, bits, sizeof value);
    check_value(value);
    if (size == 0) break;
  }
  return 0;
}
