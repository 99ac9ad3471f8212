// The fast byte masks and searches against the portable ones, and both against
// a plain look at each byte: every length up to 130 at every alignment, on
// random bytes that hold what the searches look for.

#include "platform/core/byte_masks.h"

#include <random>
#include <string>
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
      ASSERT_EQ(find_any(text, 0, "`"), at);
      ASSERT_EQ(portable::find_any(text, 0, "`", 1), at);
      text[at] = '\x80';
      ASSERT_FALSE(is_ascii(text)) << size << " " << at;
      ASSERT_FALSE(portable::is_ascii(text));
      text[at] = 'x';
    }
    ASSERT_FALSE(contains_byte(text, '`'));
    ASSERT_TRUE(is_ascii(text));
  }
}

}  // namespace
}  // namespace vexmark::testing
