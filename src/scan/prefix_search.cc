#include "scan/prefix_search.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/core/ascii.h"
#include "platform/core/byte_masks.h"

namespace vexmark {

namespace {

constexpr std::string_view INSERT_INTO = "insert into ";

constexpr bool backquote_after_insert_into() {
  for (const DumpTableDef& t : DUMP_TABLES) {
    if (!t.prefix.starts_with(INSERT_INTO) || t.prefix[INSERT_INTO.size()] != '`') return false;
  }
  return true;
}
static_assert(backquote_after_insert_into(), "the search looks for prefixes at their backquotes");

// A lower-case ASCII prefix laid out for a comparison of eight bytes at a time
// with letter case ignored: OR-ing 0x20 into a letter's place folds just its two
// cases, and other places compare exactly. A byte at a time costs the scan of
// the patch scripts, whose column lists put many backquotes in reach, a few
// per cent.
struct FoldedPrefix {
  static constexpr std::size_t WORDS = 6;
  std::size_t size = 0;
  std::array<std::uint64_t, WORDS> bits{};
  std::array<std::uint64_t, WORDS> case_bits{};
};

constexpr FoldedPrefix folded_prefix(std::string_view text) {
  FoldedPrefix folded;
  if (text.size() > 8 * FoldedPrefix::WORDS) throw "a prefix longer than FoldedPrefix holds";
  folded.size = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(text[i]));
    const std::size_t shift = 8 * (i % 8);
    folded.bits[i / 8] |= byte << shift;
    if (text[i] >= 'a' && text[i] <= 'z') folded.case_bits[i / 8] |= std::uint64_t{0x20} << shift;
  }
  return folded;
}

inline constexpr auto FOLDED_PREFIXES = [] {
  std::array<FoldedPrefix, DUMP_TABLE_COUNT> folded{};
  for (std::size_t k = 0; k < DUMP_TABLE_COUNT; ++k) folded[k] = folded_prefix(DUMP_TABLES[k].prefix);
  return folded;
}();

// True when `line` at `at` spells `prefix`, letter case ignored.
bool folded_match(std::string_view line, std::size_t at, const FoldedPrefix& prefix) {
  if (at > line.size() || line.size() - at < prefix.size) return false;
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < prefix.size; ++i) {
      const auto expected = static_cast<char>((prefix.bits[i / 8] >> (8 * (i % 8))) & 0xFF);
      if (to_ascii_lower(line[at + i]) != expected) return false;
    }
    return true;
  }
  const char* p = line.data() + at;
  for (std::size_t word = 0; word * 8 < prefix.size; ++word, p += 8) {
    const std::size_t count = prefix.size - word * 8;
    std::uint64_t bytes = 0;
    if (count >= 8) {
      std::memcpy(&bytes, p, 8);  // a fixed size, so a plain load
    } else {
      for (std::size_t i = 0; i < count; ++i)
        bytes |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    if ((bytes | prefix.case_bits[word]) != prefix.bits[word]) return false;
  }
  return true;
}

// Adds the prefix whose backquote stands at `quote`, if one does. At most one
// can: each prefix ends at its table name's closing backquote.
void prefix_at_quote(std::string_view line, std::size_t quote, std::vector<PrefixAt>& out) {
  const std::size_t begin = quote - INSERT_INTO.size();
  for (std::size_t k = 0; k < DUMP_TABLE_COUNT; ++k) {
    if (folded_match(line, begin, FOLDED_PREFIXES[k])) {
      out.push_back(PrefixAt{begin, begin + FOLDED_PREFIXES[k].size, DUMP_TABLES[k].table});
      return;
    }
  }
}

// Adds the prefixes whose backquotes lie in the 64 bytes at `p`, which stand for
// `line` from `at` and are readable from 12 bytes before: first the backquotes,
// then those with an "i" where a prefix's "insert" would begin.
void prefixes_in_block(std::string_view line, std::size_t at, const char* p, std::vector<PrefixAt>& out) {
  const std::uint64_t quotes = byte_mask_64(p, '`');
  if (quotes == 0) return;
  for (std::uint64_t mask = quotes & folded_letter_mask_64(p - INSERT_INTO.size(), 'i'); mask != 0;
       mask &= mask - 1) {
    prefix_at_quote(line, at + static_cast<std::size_t>(__builtin_ctzll(mask)), out);
  }
}

// Every table's name begins with the first's, the stem searched for.
constexpr std::string_view STEM = DUMP_TABLES[0].name;
constexpr bool names_share_stem() {
  for (const DumpTableDef& t : DUMP_TABLES) {
    if (!t.name.starts_with(STEM)) return false;
  }
  return true;
}
static_assert(names_share_stem(), "the name search looks for the first table's name in every name");
constexpr bool stem_is_lower_case_letters() {
  for (char c : STEM) {
    if (c < 'a' || c > 'z') return false;
  }
  return STEM.size() <= 8;
}
static_assert(stem_is_lower_case_letters(), "the stem is compared eight bytes at a time, case folded");

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool folded_at(std::string_view line, std::size_t at, std::string_view lower) {
  return at <= line.size() && starts_with_ignoring_ascii_case(line.substr(at), lower);
}

}  // namespace

// True when `line` spells the stem at `at`, letter case ignored.
inline bool stem_at(std::string_view line, std::size_t at) {
  if (line.size() - at < STEM.size()) return false;
  if constexpr (std::endian::native == std::endian::little) {
    if (line.size() - at >= 8) {
      // The stem is letters alone, so OR-ing 0x20 into its bytes folds just their cases.
      static constexpr std::uint64_t STEM_MASK = (std::uint64_t{1} << (8 * STEM.size())) - 1;
      static constexpr std::uint64_t STEM_BITS = [] {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < STEM.size(); ++i)
          bits |= std::uint64_t{static_cast<unsigned char>(STEM[i])} << (8 * i);
        return bits;
      }();
      std::uint64_t bytes = 0;
      std::memcpy(&bytes, line.data() + at, 8);
      return ((bytes | 0x2020202020202020) & STEM_MASK) == STEM_BITS;
    }
  }
  return folded_at(line, at, STEM);
}

inline constexpr auto FOLDED_NAMES = [] {
  std::array<FoldedPrefix, DUMP_TABLE_COUNT> folded{};
  for (std::size_t k = 0; k < DUMP_TABLE_COUNT; ++k) folded[k] = folded_prefix(DUMP_TABLES[k].name);
  return folded;
}();

// Adds the name that stands at `at`, where the stem is, if one does. Every
// INSERT line of the other weenie tables holds the stem, so this is quick.
void name_at(std::string_view line, std::size_t at, std::vector<NameAt>& out) {
  if (at > 0 && is_name_byte(line[at - 1])) return;
  // The longest name that stands here whole.
  for (std::size_t k = DUMP_TABLE_COUNT; k-- > 0;) {
    const std::size_t end = at + FOLDED_NAMES[k].size;
    if (folded_match(line, at, FOLDED_NAMES[k]) && (end == line.size() || !is_name_byte(line[end]))) {
      out.push_back(NameAt{at, end, DUMP_TABLES[k].table});
      return;
    }
  }
}

void find_prefixes(std::string_view line, std::vector<PrefixAt>& out) {
  out.clear();
  // Every prefix has its backquote at the same place, twelve bytes after the
  // start of "insert into ", so only backquotes need a look, 64 bytes at a
  // time from each one found. Column lists hold dozens of them; the "i" twelve
  // bytes before rules out nearly all in the same pass.
  const std::size_t n = line.size();
  std::size_t at = INSERT_INTO.size();
  if (n <= at) return;
  while (at + 64 <= n) {
    // memchr outruns the masks on the long lines of a mysqldump, which hold few
    // backquotes: it finds where the next block worth a look begins.
    const void* hit = std::memchr(line.data() + at, '`', n - at);
    if (hit == nullptr) return;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
    if (at + 64 > n) break;
    prefixes_in_block(line, at, line.data() + at, out);
    at += 64;
  }
  if (at < n) {
    // The last bytes, with the twelve before them, in a zeroed block: zeros hold no backquote.
    char last[INSERT_INTO.size() + 64] = {};
    std::memcpy(last, line.data() + at - INSERT_INTO.size(), n - at + INSERT_INTO.size());
    prefixes_in_block(line, at, last + INSERT_INTO.size(), out);
  }
}

void find_table_names(std::string_view line, std::vector<NameAt>& out) {
  out.clear();
  // The places of the stem's first letter, 64 bytes at a time: the rows of a
  // dump are mostly digits, so few places need the look at the whole name,
  // and one mask costs about what the line reader's own search does.
  const std::size_t n = line.size();
  std::size_t at = 0;
  for (; at + 64 <= n; at += 64) {
    for (std::uint64_t mask = folded_letter_mask_64(line.data() + at, STEM[0]); mask != 0; mask &= mask - 1)
      if (const std::size_t w = at + static_cast<std::size_t>(__builtin_ctzll(mask)); stem_at(line, w))
        name_at(line, w, out);
  }
  if (at + STEM.size() <= n) {
    // The last bytes in a zeroed block: zeros hold no letter.
    char last[64] = {};
    std::memcpy(last, line.data() + at, n - at);
    for (std::uint64_t mask = folded_letter_mask_64(last, STEM[0]); mask != 0; mask &= mask - 1)
      if (const std::size_t w = at + static_cast<std::size_t>(__builtin_ctzll(mask)); stem_at(line, w))
        name_at(line, w, out);
  }
}

}  // namespace vexmark
