#include "scan/prefix_search.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/byte_masks.h"

namespace vexmark {

namespace {

constexpr std::string_view INSERT_INTO = "insert into ";

constexpr bool backquote_after_insert_into() {
  for (const DumpTable& t : DUMP_TABLES) {
    if (!t.prefix.starts_with(INSERT_INTO) || t.prefix[INSERT_INTO.size()] != '`') return false;
  }
  return true;
}
static_assert(backquote_after_insert_into(), "the search looks for prefixes at their backquotes");

// Adds the prefix whose backquote stands at `quote`, if one does. At most one
// can: each prefix ends at its table name's closing backquote.
void prefix_at_quote(std::string_view line, std::size_t quote, std::vector<PrefixAt>& out) {
  const std::size_t begin = quote - INSERT_INTO.size();
  const std::string_view rest = line.substr(begin);
  for (const DumpTable& t : DUMP_TABLES) {
    if (starts_with_ignoring_ascii_case(rest, t.prefix)) {
      out.push_back(PrefixAt{begin, begin + t.prefix.size(), t.table});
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

}  // namespace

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

}  // namespace vexmark
