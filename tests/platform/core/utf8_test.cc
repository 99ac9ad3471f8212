#include "platform/core/utf8.h"

#include <gtest/gtest.h>

namespace vexmark {
namespace {

TEST(Utf8, ValidatesWellFormedTextOnly) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii text that is longer than eight bytes", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x92\x85", true},
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"abcdefgh\xFF", false},      // after the ASCII fast path
      {"\xEF\xBF\xBD", true},       // U+FFFD itself
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
  }
}

TEST(Utf8, LossyConversionReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(to_utf8_lossy("ok"), "ok");
  EXPECT_EQ(to_utf8_lossy("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated three-byte sequence is one subpart, then the next byte stands alone.
  EXPECT_EQ(to_utf8_lossy("\xE2\x82"
                          "x"),
            "\xEF\xBF\xBD"
            "x");
  EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, DisplayTextEscapesEveryControlCharacter) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"world.sql", "world.sql"},
      {"caf\xC3\xA9 \xE2\x9C\x93.sql", "caf\xC3\xA9 \xE2\x9C\x93.sql"},  // printable UTF-8 stays
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
      {"tab\there\nnew\rline", "tab\\x09here\\x0anew\\x0dline"},
      {"del\x7F", "del\\x7f"},
      {"c1 \xC2\x80 \xC2\x9B \xC2\x9F", "c1 \\x80 \\x9b \\x9f"},
      {"nbsp \xC2\xA0", "nbsp \xC2\xA0"},  // the first character after C1 is printable
      {"raw \x9B", "raw \xEF\xBF\xBD"},    // a lone byte is invalid, shown as U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(display_text(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace vexmark
