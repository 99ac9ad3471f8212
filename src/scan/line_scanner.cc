#include "scan/line_scanner.h"

#include "platform/ascii.h"
#include "scan/sql_bytes.h"

namespace vexmark {

namespace {

// True when `text` at `at` spells the lower-case ASCII `word`, letter case ignored.
bool folded_at(std::string_view text, std::size_t at, std::string_view word) {
  return at <= text.size() && starts_with_ignoring_ascii_case(text.substr(at), word);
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

}  // namespace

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

Result<LineScanner> LineScanner::create() {
  TRY_ASSIGN(RowPatterns patterns, RowPatterns::compile());
  return LineScanner(std::move(patterns));
}

Status LineScanner::scan_line_in_full(const Line& line, RowSink& sink) {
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

Status LineScanner::scan_fresh_line(const Line& line, RowSink& sink) {
  if (!contains_byte(line.text, '`')) return {};  // see scan_line
  TRY(apply_delete(line.text, sink));
  std::vector<PrefixAt>& prefixes = prefixes_;
  find_prefixes(line.text, prefixes);
  if (prefixes.empty()) return {};
  RowTable line_table = prefixes.front().table;
  for (const PrefixAt& prefix : prefixes) line_table = first_in_table_order(line_table, prefix.table);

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

// DELETE FROM `weenie` WHERE `class_Id` = N; at the start of the line: the
// table whose rows add creatures, and its class id column.
Status LineScanner::apply_delete(std::string_view line, RowSink& sink) {
  std::size_t at = skip_space(line, 0);
  if (at >= line.size() || to_ascii_lower(line[at]) != 'd') return {};
  if (!keyword_at(line, at, "delete")) return {};
  std::size_t gap = skip_space(line, at);
  if (gap == at || !keyword_at(line, gap, "from")) return {};
  at = skip_space(line, gap);
  if (!backquoted_at(line, at, dump_table(RowTable::weenie).name)) return {};
  at = skip_space(line, at);
  if (!keyword_at(line, at, "where")) return {};
  at = skip_space(line, at);
  if (!backquoted_at(line, at, column_of(RowTable::weenie, FieldUse::class_id))) return {};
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
