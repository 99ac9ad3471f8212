#include "scan/dump_scanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/ascii.h"
#include "scan/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexmark {

namespace {

constexpr std::string_view INSERT_INTO = "insert into ";

// True when `text` at `at` spells the lower-case ASCII `word`, letter case ignored.
bool folded_at(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (to_ascii_lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    // ASCII first: the lines of an open statement begin with runs of spaces, and
    // most then with "(" or ",", which ends the skip without the look at longer spaces.
    const auto c = static_cast<unsigned char>(text[at]);
    if (is_ascii_space(static_cast<char>(c))) {
      ++at;
      continue;
    }
    if (c < 0x80) break;
    const std::size_t n = white_space_length(text, at);
    if (n == 0) break;
    at += n;
  }
  return at;
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Reads `keyword` at `at`, ending where a word cannot go on; moves `at` past it.
bool keyword_at(std::string_view text, std::size_t& at, std::string_view keyword) {
  if (!folded_at(text, at, keyword)) return false;
  const std::size_t end = at + keyword.size();
  if (end < text.size() && is_word_byte(text[end]) && white_space_length(text, end) == 0) return false;
  at = end;
  return true;
}

// Reads "`name`" at `at`, letter case ignored; moves `at` past it.
bool backquoted_at(std::string_view text, std::size_t& at, std::string_view name) {
  if (at >= text.size() || text[at] != '`' || !folded_at(text, at + 1, name)) return false;
  const std::size_t close = at + 1 + name.size();
  if (close >= text.size() || text[close] != '`') return false;
  at = close + 1;
  return true;
}

// Where the statements on a line stand: the occurrence, outside quoted texts and
// comments, of the last prefix, and whether a ";" outside them follows it.
struct OpenStatementFinder {
  const std::vector<PrefixAt>& prefixes;
  std::size_t line_size;
  std::size_t next = 0;  // the first prefix not yet placed
  std::optional<std::size_t> last_in_code;
  std::size_t last_semicolon = 0;
  bool any_semicolon = false;

  // Prefixes before `begin` stand in code; those in [begin, end) in a text or comment.
  void hidden(std::size_t begin, std::size_t end) {
    while (next < prefixes.size() && prefixes[next].begin < begin) last_in_code = next++;
    while (next < prefixes.size() && prefixes[next].begin < end) ++next;
  }
  void semicolon(std::size_t at) {
    last_semicolon = at;
    any_semicolon = true;
  }

  // The prefix whose statement stays open after the line, if any.
  std::optional<std::size_t> open_prefix() {
    hidden(line_size, line_size);
    if (!last_in_code) return std::nullopt;
    if (any_semicolon && last_semicolon > prefixes[*last_in_code].begin) return std::nullopt;
    return last_in_code;
  }
};

// A lower-case ASCII text of at most 24 bytes, laid out for a comparison of
// eight bytes at a time with letter case ignored: OR-ing 0x20 into a letter's
// place folds just its two cases, and other places compare exactly.
struct FoldedText {
  std::size_t size = 0;
  std::array<std::uint64_t, 3> bits{};
  std::array<std::uint64_t, 3> case_bits{};
};

constexpr FoldedText folded_text(std::string_view text) {
  FoldedText folded;
  folded.size = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(text[i]));
    const std::size_t shift = 8 * (i % 8);
    folded.bits[i / 8] |= byte << shift;
    if (text[i] >= 'a' && text[i] <= 'z') folded.case_bits[i / 8] |= std::uint64_t{0x20} << shift;
  }
  return folded;
}

// True when `line` at `at` spells `text`, letter case ignored.
bool folded_match(std::string_view line, std::size_t at, const FoldedText& text) {
  if (at > line.size() || line.size() - at < text.size) return false;
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < text.size; ++i) {
      const auto expected = static_cast<char>((text.bits[i / 8] >> (8 * (i % 8))) & 0xFF);
      if (to_ascii_lower(line[at + i]) != expected) return false;
    }
    return true;
  }
  const char* p = line.data() + at;
  for (std::size_t chunk = 0; chunk * 8 < text.size; ++chunk, p += 8) {
    const std::size_t count = text.size - chunk * 8;
    std::uint64_t bytes = 0;
    if (count >= 8) {
      std::memcpy(&bytes, p, 8);  // a fixed size, so a plain load
    } else {
      for (std::size_t i = 0; i < count; ++i)
        bytes |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    if ((bytes | text.case_bits[chunk]) != text.bits[chunk]) return false;
  }
  return true;
}

constexpr FoldedText PREFIX_HEAD = folded_text("insert into `weenie");
constexpr std::pair<FoldedText, RowTable> PREFIX_TAILS[] = {
    {folded_text("_properties_float` "), RowTable::float_property},
    {folded_text("_properties_int` "), RowTable::int_property},
    {folded_text("` "), RowTable::weenie},
};

// Adds the prefix whose backquote stands at `quote`, if one does.
void prefix_at_quote(std::string_view line, std::size_t quote, std::vector<PrefixAt>& out) {
  const std::size_t begin = quote - INSERT_INTO.size();
  if (!folded_match(line, begin, PREFIX_HEAD)) return;
  const std::size_t name_end = begin + PREFIX_HEAD.size;
  for (const auto& [tail, table] : PREFIX_TAILS) {
    if (folded_match(line, name_end, tail)) {
      out.push_back(PrefixAt{begin, name_end + tail.size, table});
      return;
    }
  }
}

#if defined(__SSE2__)
// A mask of the places in the 64 bytes at `p` that hold `lower` in either case,
// for a lower-case ASCII letter: OR-ing 0x20 folds just its two cases.
std::uint64_t folded_letter_mask_64(const char* p, char lower) {
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i wanted = _mm_set1_epi8(lower);
  std::uint64_t mask = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i block =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), case_bit);
    mask |=
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted))))
        << (16 * k);
  }
  return mask;
}

// Adds the prefixes whose backquotes lie in the 64 bytes at `p`, which stand for
// `line` from `at` and are readable from 12 bytes before: first the backquotes,
// then those with an "i" where a prefix's "insert" would begin.
void prefixes_in_block(std::string_view line, std::size_t at, const char* p, std::vector<PrefixAt>& out) {
  const std::uint64_t quotes = lexer_detail::byte_mask_64(p, _mm_set1_epi8('`'));
  if (quotes == 0) return;
  for (std::uint64_t mask = quotes & folded_letter_mask_64(p - INSERT_INTO.size(), 'i'); mask != 0;
       mask &= mask - 1) {
    prefix_at_quote(line, at + static_cast<std::size_t>(__builtin_ctzll(mask)), out);
  }
}
#endif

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
#if defined(__SSE2__)
  while (at + 64 <= n) {
    // memchr outruns this on the long lines of a mysqldump, which hold few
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
#else
  for (; at < n; ++at) {
    if (line[at] == '`') prefix_at_quote(line, at, out);
  }
#endif
}

bool begins_statement(std::string_view line) {
  const std::size_t start = skip_space(line, 0);
  // Most lines of an open statement begin with "(", "," or a value.
  if (start >= line.size() || (to_ascii_lower(line[start]) != 'i' && to_ascii_lower(line[start]) != 'd'))
    return false;
  for (const auto& [first, second] : {std::pair{"insert", "into"}, std::pair{"delete", "from"}}) {
    std::size_t at = start;
    if (!keyword_at(line, at, first)) continue;
    std::size_t gap = skip_space(line, at);
    return gap > at && keyword_at(line, gap, second);
  }
  return false;
}

Result<DumpScanner> DumpScanner::create() {
  TRY_ASSIGN(RowPatterns patterns, RowPatterns::compile());
  return DumpScanner(std::move(patterns));
}

Status DumpScanner::scan_line_in_full(const Line& line, RowSink& sink) {
  if (statement_) {
    // A missing ";" must not swallow the statements that follow it.
    if (statement_->lex_state() == LexState::code && begins_statement(line.text)) {
      statement_.reset();
    } else {
      TRY_ASSIGN(const bool ended, statement_->read_line(line.text, 0, line.ascii, patterns_, sink));
      if (ended) statement_.reset();
      return {};
    }
  }
  return scan_fresh_line(line, sink);
}

Status DumpScanner::scan_fresh_line(const Line& line, RowSink& sink) {
  if (!lexer_detail::contains_byte(line.text, '`')) return {};  // see scan_line
  TRY(apply_delete(line.text, sink));
  std::vector<PrefixAt>& prefixes = prefixes_;
  find_prefixes(line.text, prefixes);
  if (prefixes.empty()) return {};
  RowTable line_table = prefixes.front().table;
  for (const PrefixAt& prefix : prefixes) line_table = std::min(line_table, prefix.table);

  OpenStatementFinder finder{prefixes, line.text.size(), 0, std::nullopt, 0, false};
  find_hidden_spans(line.text, finder);
  const std::optional<std::size_t> open = finder.open_prefix();
  if (!open) return read_rows(patterns_, line_table, line.text, line.ascii, sink);

  const PrefixAt& prefix = prefixes[*open];
  TRY(read_rows(patterns_, line_table, line.text.substr(0, prefix.begin), line.ascii, sink));
  statement_.emplace(prefix.table);
  TRY_ASSIGN(const bool ended, statement_->read_line(line.text, prefix.end, line.ascii, patterns_, sink));
  if (ended) statement_.reset();
  return {};
}

// DELETE FROM `weenie` WHERE `class_Id` = N; at the start of the line.
Status DumpScanner::apply_delete(std::string_view line, RowSink& sink) {
  std::size_t at = skip_space(line, 0);
  if (at >= line.size() || to_ascii_lower(line[at]) != 'd') return {};
  if (!keyword_at(line, at, "delete")) return {};
  std::size_t gap = skip_space(line, at);
  if (gap == at || !keyword_at(line, gap, "from")) return {};
  at = skip_space(line, gap);
  if (!backquoted_at(line, at, "weenie")) return {};
  at = skip_space(line, at);
  if (!keyword_at(line, at, "where")) return {};
  at = skip_space(line, at);
  if (!backquoted_at(line, at, "class_id")) return {};
  at = skip_space(line, at);
  if (at >= line.size() || line[at] != '=') return {};
  at = skip_space(line, at + 1);
  const std::size_t digits_begin = at;
  while (at < line.size() && line[at] != ';' && white_space_length(line, at) == 0) ++at;
  const std::string_view number = line.substr(digits_begin, at - digits_begin);
  at = skip_space(line, at);
  if (at >= line.size() || line[at] != ';' || !patterns_.is_decimal_word(number)) return {};
  return sink.remove_creature(number);
}

}  // namespace vexmark
