/*
 * Checks ASCII case folding, the compares that ignore case and the white space test, on short
 * texts and on single bytes. The single-byte loops go through all 256 values, so a byte of 0x80 or
 * more that is wrongly folded or taken for space fails with its number.
 */
#include "platform/core/ascii.h"

#include <gtest/gtest.h>

namespace vexmark {
namespace {

TEST(Ascii, FoldsAsciiLettersAndNoOtherByte) {
  EXPECT_EQ(to_ascii_lower("INSERT Into `Weenie` @[Z]\xC3\x89\xC4\xB0"),
            "insert into `weenie` @[z]\xC3\x89\xC4\xB0");
  // The counter is an int because an 8-bit one would wrap before reaching 256. 'A' is 65 and 'a'
  // is 97, hence the 32.
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    const char expected = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : byte;
    EXPECT_EQ(to_ascii_lower(byte), expected) << c;
  }
}

TEST(Ascii, ComparesIgnoringAsciiCaseOnly) {
  struct Case {
    std::string_view a, b;
    bool equal, a_starts_with_b;
  };
  const Case cases[] = {
      {"VALUES", "values", true, true},
      {"Class_Id", "class_id", true, true},
      {"HTTPS://host", "https://", false, true},
      {"http", "https", false, false},
      {"value", "values", false, false},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false, false},  // no fold outside ASCII
      {"[", "{", false, false},                                  // 0x5B is not 0x7B less 32
      {"", "", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(starts_with_ignoring_ascii_case(c.a, c.b), c.a_starts_with_b) << c.a << " / " << c.b;
  }
}

TEST(Ascii, SpaceIsTheSixBytesOfSqlWhiteSpace) {
  for (int c = 0; c < 256; ++c) {
    const bool expected = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    EXPECT_EQ(is_ascii_space(static_cast<char>(c)), expected) << c;
  }
}

}  // namespace
}  // namespace vexmark
