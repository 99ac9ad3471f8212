#include "scan/prefix_search.h"

#include <array>
#include <cstdint>

#include "platform/core/byte_masks.h"
#include "scan/sql_bytes.h"

namespace vexmark {

namespace {

// What every prefix holds before its table's name, and after it.
constexpr std::string_view OPENING = "insert into `";
constexpr std::string_view CLOSING = "` ";

constexpr bool prefixes_hold_their_names() {
  for (const DumpTableDef& t : DUMP_TABLES) {
    if (t.prefix.size() != OPENING.size() + t.name.size() + CLOSING.size() ||
        !t.prefix.starts_with(OPENING) || t.prefix.substr(OPENING.size(), t.name.size()) != t.name ||
        !t.prefix.ends_with(CLOSING))
      return false;
  }
  return true;
}
static_assert(prefixes_hold_their_names(), "the prefixes are found at their tables' names");

// Every table's name begins with the first's, the stem searched for.
constexpr std::string_view STEM = DUMP_TABLES[0].name;
constexpr bool names_share_stem() {
  for (const DumpTableDef& t : DUMP_TABLES) {
    if (!t.name.starts_with(STEM)) return false;
  }
  return true;
}
static_assert(names_share_stem(), "the name search looks for the first table's name in every name");
static_assert(STEM[0] >= 'a' && STEM[0] <= 'z', "the stem's first letter is searched for in either case");
constexpr bool longer_names_go_on_after_stem() {
  for (const DumpTableDef& t : DUMP_TABLES) {
    if (t.name.size() > STEM.size() && !is_word_byte(t.name[STEM.size()])) return false;
  }
  return true;
}
static_assert(longer_names_go_on_after_stem(), "a name longer than the stem goes on as a word after it");

constexpr FoldedText FOLDED_STEM{STEM};
constexpr FoldedText FOLDED_OPENING{OPENING};
inline constexpr auto FOLDED_NAMES = [] {
  std::array<FoldedText, DUMP_TABLE_COUNT> folded{};
  for (std::size_t k = 0; k < DUMP_TABLE_COUNT; ++k) folded[k] = FoldedText(DUMP_TABLES[k].name);
  return folded;
}();

// The name that stands whole at `at`, where the stem is, if one does: the
// longest. Every INSERT line of the other weenie tables holds the stem, so this
// is quick: the byte after the stem tells the stem alone from the longer names.
bool name_at(std::string_view line, std::size_t at, NameAt& out) {
  if (at > 0 && is_word_byte(line[at - 1])) return false;
  const std::size_t after_stem = at + STEM.size();
  const bool stem_alone = after_stem == line.size() || !is_word_byte(line[after_stem]);
  for (std::size_t k = DUMP_TABLE_COUNT; k-- > 0;) {
    if ((FOLDED_NAMES[k].size == STEM.size()) != stem_alone) continue;
    const std::size_t end = at + FOLDED_NAMES[k].size;
    if (folded_text_at(line, at, FOLDED_NAMES[k]) && (end == line.size() || !is_word_byte(line[end]))) {
      out = NameAt{at, end, DUMP_TABLES[k].table};
      return true;
    }
  }
  return false;
}

// Calls `found` with each name of `line`, in line order. The places of the
// stem's first letter, 64 bytes at a time: the rows of a dump are mostly
// digits, so few places need the look at the whole name, and one mask costs
// about what the line reader's own search does.
template <typename Found>
void for_each_name(std::string_view line, Found&& found) {
  const auto look = [&](std::size_t at, std::uint64_t mask) {
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t w = at + static_cast<std::size_t>(__builtin_ctzll(mask));
      NameAt name;
      if (folded_text_at(line, w, FOLDED_STEM) && name_at(line, w, name)) found(name);
    }
  };
  const std::size_t n = line.size();
  std::size_t at = 0;
  for (; at + 64 <= n; at += 64) look(at, folded_letter_mask_64(line.data() + at, STEM[0]));
  if (at + STEM.size() <= n) look(at, folded_letter_mask_upto_64(line.data() + at, n - at, STEM[0]));
}

// True when `name` is the one a prefix holds: "insert into `" before it and
// "` " after it, as in every prefix, and at most one prefix can hold it.
bool in_prefix(std::string_view line, const NameAt& name) {
  return name.begin >= OPENING.size() && line.size() - name.end >= CLOSING.size() &&
         line.substr(name.end, CLOSING.size()) == CLOSING &&
         folded_text_at(line, name.begin - OPENING.size(), FOLDED_OPENING);
}

PrefixAt prefix_of(const NameAt& name) {
  return PrefixAt{name.begin - OPENING.size(), name.end + CLOSING.size(), name.table};
}

}  // namespace

void find_prefixes(std::string_view line, std::vector<PrefixAt>& out) {
  out.clear();
  for_each_name(line, [&](const NameAt& name) {
    if (in_prefix(line, name)) out.push_back(prefix_of(name));
  });
}

void find_table_names(std::string_view line, std::vector<NameAt>& out) {
  out.clear();
  for_each_name(line, [&](const NameAt& name) { out.push_back(name); });
}

void find_names_and_prefixes(std::string_view line, LineNames& out) {
  out.names.clear();
  out.prefixes.clear();
  for_each_name(line, [&](const NameAt& name) {
    out.names.push_back(name);
    if (in_prefix(line, name)) out.prefixes.push_back(prefix_of(name));
  });
}

}  // namespace vexmark
