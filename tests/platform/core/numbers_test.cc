/*
 * Checks the parsing of unsigned 32-bit integers and of doubles, and the grammar that says which
 * texts count as a float. Tables cover the edges of each range, and random doubles are printed and
 * parsed back.
 */
#include "platform/core/numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace vexmark {
namespace {

TEST(Numbers, ParsesUnsigned32BitDecimalsWithTheUsualErrors) {
  struct Case {
    const char* text;
    const char* expected;  // the value, or the error message
  };
  const Case cases[] = {
      {"0", "0"},
      {"007", "7"},
      {"4294967295", "4294967295"},
      {"0000000000004294967295", "4294967295"},
      {"4294967296", "number too large to fit in target type"},
      {"99999999999999999999999", "number too large to fit in target type"},
      {"", "cannot parse integer from empty string"},
      {"-1", "invalid digit found in string"},
      {"+1", "invalid digit found in string"},
      {"1 ", "invalid digit found in string"},
      {"\xD9\xA1", "invalid digit found in string"},  // ARABIC-INDIC DIGIT ONE
  };
  for (const Case& c : cases) {
    auto value = parse_u32(c.text);
    // Value and error message share one string column, so a number where an error is due fails
    // too, and the reverse.
    EXPECT_EQ(value ? std::to_string(value.value()) : value.error().message(), c.expected) << c.text;
  }
}

TEST(Numbers, ParsesFloatsToTheNearestDouble) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"-0.5", -0.5},
      {".25", 0.25},
      {"1e-3", 0.001},
      {"2.5E+1", 25.0},
      {"1", 1.0},
      {"+7", 7.0},
      {"0.1", 0.1},
      {"1e400", INFINITY},
      {"-1e400", -INFINITY},
      {"1e-400", 0.0},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_f64(c.text), c.expected) << c.text;
  // -0.0 == 0.0 holds, so an equality check would miss a lost sign; signbit sees it, also when
  // -1e-400 underflows to zero.
  EXPECT_TRUE(std::signbit(parse_f64("-0")));
  EXPECT_TRUE(std::signbit(parse_f64("-1e-400")));
}

TEST(Numbers, ShortestDigitsOfRandomDoublesParseBackToTheSameValue) {
  std::mt19937_64 random(20261220);
  for (int n = 0; n < 20000; ++n) {
    // Random bits reach tiny and huge exponents alike, which a uniform range of values would
    // hardly touch. The fixed seed repeats the same values on each run.
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaNs have no decimal digits to read back.
    if (!std::isfinite(value)) continue;
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that still identifies the double, at
    // most 24 characters.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(parse_f64(text)), bits) << text;
  }
}

// Digits must follow a point but need not precede it: ".5" passes and "5." fails. An exponent
// needs digits on both sides.
TEST(Numbers, RecognisesTheFloatValueGrammar) {
  for (const char* good : {"1", "-1", "+1", ".5", "1.5", "1e5", "1E-5", "-.5e+10", "007"}) {
    EXPECT_TRUE(is_decimal_float(good)) << good;
  }
  for (const char* bad :
       {"", "5.", ".", "-", "e5", "1e", "1e+", "1.5.5", "0x1", " 1", "1 ", "inf", "nan", "1,5"}) {
    EXPECT_FALSE(is_decimal_float(bad)) << bad;
  }
}

}  // namespace
}  // namespace vexmark
