/*
 * Checks the patterns that read rows written by position, and the hand-written ASCII matcher that
 * has to find the same rows. The first two tests compile the patterns and probe white space and
 * digits beyond ASCII. The matcher is then compared with the regex engine on random lines and on
 * fixed broken ones, and a last table states the exact name and end offset it must give.
 */
#include "scan/row_patterns.h"

#include <random>

#include <gtest/gtest.h>

#include "support/row_patterns_check.h"

namespace vexmark {
namespace {

// Encodes one code point in one to three bytes, so `c` must lie below U+10000. U+00A0 takes the
// middle branch: 0xA0 >> 6 is 2, giving 0xC2, and the low six bits 0x20 give 0xA0.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// A row of the int pattern with `space` around its first comma, as the regex engine sees it.
bool int_row_with_space(const RowPatterns& patterns, const std::string& space) {
  RowFields fields;
  std::size_t end = 0;
  const std::string text = "(1" + space + ",2,3,4)";
  auto found = patterns.find(DumpTable::int_property, text, false, 0, fields, end);
  // An error from the engine counts as no match here, just like a row that is not found.
  return found.ok() && found.value();
}

TEST(RowPatterns, WhiteSpaceIsTheUnicodeWhiteSpacePropertyExactly) {
  auto patterns = RowPatterns::compile();
  ASSERT_TRUE(patterns) << patterns.error().message();
  for (char32_t c :
       std::initializer_list<char32_t>{0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                                       0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(int_row_with_space(patterns.value(), utf8(c))) << std::hex << static_cast<unsigned>(c);
  }
  // Near misses: U+0008, U+001F and U+200B sit right beside members of the set, and U+180E, U+2060
  // and U+FEFF are invisible but do not have the property.
  for (char32_t c : std::initializer_list<char32_t>{0x08, 0x1C, 0x1F, 0x180E, 0x200B, 0x2060, 0xFEFF}) {
    EXPECT_FALSE(int_row_with_space(patterns.value(), utf8(c))) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(RowPatterns, DigitsAreDecimalDigitsOfAnyScript) {
  auto patterns = RowPatterns::compile();
  ASSERT_TRUE(patterns);
  for (char32_t c : {U'7', U'\u0661', U'\u0967', U'\uFF19'})
    EXPECT_TRUE(patterns.value().is_decimal_word(utf8(c)));
  // A superscript two and a Roman numeral are numeric in Unicode but not decimal digits.
  for (char32_t c : {U'\u00B2', U'\u2167', U'x'}) EXPECT_FALSE(patterns.value().is_decimal_word(utf8(c)));
}

// Pieces that rows are made of, and the ways rows go wrong.
const char* const PIECES[] = {
    "(",
    "(",
    "(",
    ")",
    ")",
    "'",
    "'",
    "')",
    "',",
    ",",
    ",",
    ", ",
    " ,",
    " ",
    "\t",
    "\r",
    "\x0B",
    "0",
    "7",
    "42",
    "10",
    "4294967296",
    "-",
    "+",
    ".",
    ".5",
    "5.",
    "e",
    "E+",
    "e-7",
    "1e400",
    "\\'",
    "\\",
    "x",
    "name",
    ";",
    "`",
    "\"",
    "/*",
    "--",
    "(1,'a',10,'t')",
    "(1,2,64,0.5)",
    "(1,2,3,4)",
    "(5,'b' ,10,'t')",
    "(5, 'it\\'s' , 10 , 'x' )",
    "(9,9,9,-.5E-3 )",
    "(1,2,3,4 ,)",
};

// Joins 0 to 40 pieces; zero gives the empty line. Pieces listed more than once, such as "(", are
// drawn more often.
std::string random_line(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> piece(0, std::size(PIECES) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  std::string line;
  for (int n = length(random); n > 0; --n) line += PIECES[piece(random)];
  return line;
}

TEST(RowPatterns, HandWrittenMatcherFindsWhatTheRegexEngineFinds) {
  std::mt19937 random(4296);
  for (int n = 0; n < 50000; ++n) {
    const std::string line = random_line(random);
    ASSERT_TRUE(testing::row_matchers_agree(line)) << line;
  }
  for (const char* line :
       {"", "(", "('", "(1,'", "(1,''", "(1,'',1,'')", "(1,'a',1,'b' ) ')", "(1,2,3,5.e1)", "(1,2,3,.e1)",
        "(1,2,3,1e)", "(1,2,3,+.1e+1\t)", "((1,2,3,4)", "(1,'a',2,'b'),(3,'c',4,'d')"}) {
    EXPECT_TRUE(testing::row_matchers_agree(line)) << line;
  }
}

TEST(RowPatterns, HandWrittenMatcherTakesTheLazyNameAsTheEngineDoes) {
  struct Case {
    const char* line;
    const char* name;  // of the first row found; "-" when none
    std::size_t end;
  };
  // `end` is one past the closing parenthesis. In the third case the space after 't' keeps the
  // last text from ending there, so it runs on to the "')" of the second row: the name stays "a"
  // and the end is 30. The fourth has no later "')" and so no row.
  const Case cases[] = {
      {"(1,'a',10,'t')", "a", 14},
      {"(1,'it\\'s',10,'t')", "it\\'s", 18},
      {"(1,'a',10,'t' ),(2,'b',10,'t')", "a", 30},
      {"(1,'a',10,'t' )", "-", 0},
      {"(1,'a', 10 ,'t'),", "a", 16},
  };
  for (const Case& c : cases) {
    RowFields fields;
    std::size_t end = 0;
    const bool found = find_row_ascii(DumpTable::weenie, c.line, 0, fields, end);
    EXPECT_EQ(found ? std::string(fields.name) : "-", c.name) << c.line;
    EXPECT_EQ(end, c.end) << c.line;
  }
}

}  // namespace
}  // namespace vexmark
