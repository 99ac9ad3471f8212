// The fast byte masks, searches and word compares against the portable ones,
// and both against a plain look at each byte: every length up to 130 at every
// alignment, on random bytes that hold what the searches look for, and tables
// of the cases at the edges of a word.

#include "platform/core/byte_masks.h"

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vexmark::testing {
namespace {

// Bytes mostly from `alphabet`, now and then any byte at all.
std::string random_bytes(std::mt19937& random, std::size_t size, std::string_view alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> any(0, 255);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = any(random) < 32 ? static_cast<char>(any(random)) : alphabet[pick(random)];
  return bytes;
}

std::uint64_t plain_mask(const char* p, bool (*hit)(char)) {
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < 64; ++k) mask |= static_cast<std::uint64_t>(hit(p[k])) << k;
  return mask;
}

TEST(ByteMasks, MasksOf64BytesMarkEveryPlaceThatHolds) {
  std::mt19937 random(64);
  std::vector<char> buffer(64 + 16);
  for (int round = 0; round < 2000; ++round) {
    const std::string bytes = random_bytes(random, buffer.size(), "`iI\nx\x80\xC9");
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    for (std::size_t align = 0; align < 16; ++align) {
      const char* p = buffer.data() + align;
      const std::uint64_t quotes = plain_mask(p, [](char c) { return c == '`'; });
      const std::uint64_t letters = plain_mask(p, [](char c) { return c == 'i' || c == 'I'; });
      ASSERT_EQ(byte_mask_64(p, '`'), quotes);
      ASSERT_EQ(portable::byte_mask_64(p, '`'), quotes);
      ASSERT_EQ(folded_letter_mask_64(p, 'i'), letters);
      ASSERT_EQ(portable::folded_letter_mask_64(p, 'i'), letters);
    }
  }
}

TEST(ByteMasks, SearchesAndTheAsciiCheckSeeEveryLengthAndAlignment) {
  std::mt19937 random(130);
  for (std::size_t size = 0; size <= 130; ++size) {
    for (std::size_t align = 0; align < 16; ++align) {
      for (int round = 0; round < 8; ++round) {
        // Mostly misses, so that a hit lands anywhere, the last bytes included.
        std::string storage = random_bytes(random, align + size, "abcdefgh;");
        const std::string_view text = std::string_view(storage).substr(align);
        const std::size_t any_from = size == 0 ? 0 : static_cast<std::size_t>(random()) % size;
        const std::size_t expected_any = text.find_first_of("'\";", any_from);
        const std::size_t any = find_any(text, any_from, "'\";");
        ASSERT_EQ(any, expected_any == std::string_view::npos ? size : expected_any) << size << " " << align;
        ASSERT_EQ(portable::find_any(text, any_from, "'\";", 3), any);
        const bool holds = text.find(';') != std::string_view::npos;
        ASSERT_EQ(contains_byte(text, ';'), holds) << size << " " << align;
        ASSERT_EQ(portable::contains_byte(text, ';'), holds);
        const bool holds_any = text.find_first_of("'\";") != std::string_view::npos;
        ASSERT_EQ(contains_any(text, "'\";"), holds_any) << size << " " << align;
        ASSERT_EQ(portable::contains_any(text, "'\";", 3), holds_any);
        bool ascii = true;
        for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        ASSERT_EQ(is_ascii(text), ascii) << size << " " << align;
        ASSERT_EQ(portable::is_ascii(text), ascii);
      }
    }
  }
}

// Each byte alone in a text of its own length: a byte missed at some place,
// the last ones of a block included, would pass the random cases by chance. The
// scan lets most lines go unread on contains_byte, and takes a read's worth of
// bytes for ASCII on is_ascii: a byte missed would drop a statement, or let a
// line that is not UTF-8 through.
TEST(ByteMasks, ASingleByteIsSeenAtEveryPlace) {
  EXPECT_FALSE(contains_byte("", '`'));
  EXPECT_TRUE(is_ascii(""));
  for (std::size_t size = 1; size <= 200; ++size) {
    std::string text(size, 'x');
    for (std::size_t at = 0; at < size; ++at) {
      text[at] = '`';
      ASSERT_TRUE(contains_byte(text, '`')) << size << " " << at;
      ASSERT_TRUE(portable::contains_byte(text, '`'));
      ASSERT_TRUE(contains_any(text, ";`")) << size << " " << at;
      ASSERT_TRUE(portable::contains_any(text, ";`", 2));
      ASSERT_EQ(find_any(text, 0, "`"), at);
      ASSERT_EQ(portable::find_any(text, 0, "`", 1), at);
      text[at] = '\x80';
      ASSERT_FALSE(is_ascii(text)) << size << " " << at;
      ASSERT_FALSE(portable::is_ascii(text));
      text[at] = 'x';
    }
    ASSERT_FALSE(contains_byte(text, '`'));
    ASSERT_FALSE(contains_any(text, ";`"));
    ASSERT_TRUE(is_ascii(text));
  }
}

// The mask of the last bytes of a text, fewer than 64, at every count and
// alignment: the count decides which pieces of sixteen are read whole and how
// far the last one reaches back, so a fault at one count shows at no other.
TEST(ByteMasks, MasksOfTheLastBytesMarkOnlyThoseBytes) {
  std::mt19937 random(63);
  for (int round = 0; round < 200; ++round) {
    const std::string bytes = random_bytes(random, 64 + 16, "`wW;\x80x");
    for (std::size_t align = 0; align < 16; ++align) {
      const char* p = bytes.data() + align;
      const std::uint64_t letters = plain_mask(p, [](char c) { return c == 'w' || c == 'W'; });
      for (std::size_t count = 0; count < 64; ++count) {
        const std::uint64_t kept = (std::uint64_t{1} << count) - 1;
        ASSERT_EQ(folded_letter_mask_upto_64(p, count, 'w'), letters & kept) << count << " " << align;
        ASSERT_EQ(portable::folded_letter_mask_upto_64(p, count, 'w'), letters & kept);
      }
    }
  }
}

// Eight bytes as a word, the first in the low byte, on either byte order: the
// big-endian load is made here from the bytes, as such a platform would read them.
TEST(ByteMasks, WordsOfEightBytesHoldTheFirstByteLow) {
  const struct {
    const char* bytes;
    std::uint64_t word;
  } cases[] = {
      {"\x01\x02\x03\x04\x05\x06\x07\x08", 0x0807060504030201},
      {"        ", 0x2020202020202020},
      {"\xFF\x00\x00\x00\x00\x00\x00\x80", 0x80000000000000FF},
      {"weenie_p", 0x705F65696E656577},
  };
  for (const auto& c : cases) {
    std::uint64_t big_endian_load = 0;
    for (unsigned k = 0; k < 8; ++k)
      big_endian_load = big_endian_load << 8 | static_cast<unsigned char>(c.bytes[k]);
    EXPECT_EQ(load_le_64(c.bytes), c.word) << c.bytes;
    EXPECT_EQ(portable::load_le_64(c.bytes), c.word) << c.bytes;
    EXPECT_EQ(first_byte_low(big_endian_load, std::endian::big), c.word) << c.bytes;
    EXPECT_EQ(first_byte_low(c.word, std::endian::little), c.word) << c.bytes;
  }
}

// The folded compare on words of eight: letters in either case, other bytes
// exactly, texts that end inside a word, and the last word read whole or not.
TEST(ByteMasks, FoldedTextsMatchLetterCaseIgnoredAndNothingElse) {
  constexpr FoldedText STEM("weenie");
  constexpr FoldedText OPENING("insert into `");
  constexpr FoldedText LONG("insert into `weenie_properties_float` ");
  const struct {
    std::string_view text;
    std::size_t at;
    const FoldedText* folded;
    bool matches;
  } cases[] = {
      {"weenie", 0, &STEM, true},
      {"WeEnIe_properties", 0, &STEM, true},
      {"xweenie", 1, &STEM, true},
      {"weeni", 0, &STEM, false},   // ends before the text does
      {"weenie", 1, &STEM, false},  // too few bytes after `at`
      {"weenie", 7, &STEM, false},  // `at` past the end
      {"wEenIf", 0, &STEM, false},  // the last byte differs
      {"w\xC5"
       "enie",
       0, &STEM, false},               // 0xC5 | 0x20 is no 'e'
      {"we\x05nie", 0, &STEM, false},  // nor is 0x05 | 0x20
      {"INSERT INTO `", 0, &OPENING, true},
      {"INSERT INTO @", 0, &OPENING, false},  // '@' is '`' less 0x20: no letter, so compared exactly
      {"INSERT\tINTO `", 0, &OPENING, false},
      {"insert into `weenie_properties_float` VALUES", 0, &LONG, true},
      {"insert into `weenie_properties_float`", 0, &LONG, false},
      {"insert into `weenie_properties_floaT` ", 0, &LONG, true},
      {"insert into `weenie_properties_float`_", 0, &LONG, false},
      {"  Insert Into `Weenie_Properties_Float` ", 2, &LONG, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folded_text_at(c.text, c.at, *c.folded), c.matches) << c.text << " at " << c.at;
    EXPECT_EQ(portable::folded_text_at(c.text, c.at, *c.folded), c.matches) << c.text << " at " << c.at;
  }
}

// The skip of a run of spaces, find_byte and find_last_byte, against each other and a plain
// look, at every start, length and alignment.
TEST(ByteMasks, RunSkipAndFindByteSeeEveryLengthAndAlignment) {
  std::mt19937 random(8);
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t align = 0; align < 8; ++align) {
      for (int round = 0; round < 6; ++round) {
        std::string storage = random_bytes(random, align + size, "       *x");
        const std::string_view text = std::string_view(storage).substr(align);
        for (std::size_t from = 0; from <= size + 1; ++from) {
          std::size_t run_end = std::min(from, size);
          while (run_end < size && text[run_end] == ' ') ++run_end;
          const std::size_t star = std::min(text.find('*', from), size);
          ASSERT_EQ(skip_byte_run(text, from, ' '), from > size ? from : run_end) << size << " " << from;
          ASSERT_EQ(portable::skip_byte_run(text, from, ' '), skip_byte_run(text, from, ' '));
          ASSERT_EQ(find_byte(text, from, '*'), star) << size << " " << from;
          ASSERT_EQ(portable::find_byte(text, from, '*'), star);
          const std::size_t prefix = std::min(from, size);
          const std::size_t last_star = text.substr(0, prefix).rfind('*');
          ASSERT_EQ(find_last_byte(text, prefix, '*'), last_star) << size << " " << from;
          ASSERT_EQ(portable::find_last_byte(text, prefix, '*'), last_star);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vexmark::testing
