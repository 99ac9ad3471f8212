#include "scan/line_scanner.h"

#include <algorithm>

#include <string>

#include "platform/core/ascii.h"
#include "scan/sql_bytes.h"

namespace vexmark {

namespace {

// True when `text` at `at` spells the lower-case ASCII `word`, letter case ignored.
bool folded_at(std::string_view text, std::size_t at, std::string_view word) {
  return at <= text.size() && starts_with_ignoring_ascii_case(text.substr(at), word);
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
  std::uint64_t in_code_mask = 0;     // of the first 64 prefixes
  std::vector<bool> in_code_after{};  // of the others, on the rare line that has more

  // Prefixes before `begin` stand in code; those in [begin, end) in a text or comment.
  void hidden(std::size_t begin, std::size_t end) {
    while (next < prefixes.size() && prefixes[next].begin < begin) {
      if (next < 64) {
        in_code_mask |= std::uint64_t{1} << next;
      } else {
        in_code_after.resize(next - 63);
        in_code_after[next - 64] = true;
      }
      last_in_code = next++;
    }
    while (next < prefixes.size() && prefixes[next].begin < end) ++next;
  }
  // True when prefix `k` stands in code, once open_prefix() has placed them all.
  bool in_code(std::size_t k) const {
    if (k < 64) return ((in_code_mask >> k) & 1) != 0;
    return k - 64 < in_code_after.size() && in_code_after[k - 64];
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

// The ";" outside quoted texts and comments of a line lexed from its start.
struct SemicolonFinder {
  std::vector<std::size_t>& semicolons;
  void hidden(std::size_t, std::size_t) {}
  void semicolon(std::size_t at) { semicolons.push_back(at); }
};

// Peeks at the word that follows a prefix: rows from a query or a SET are no
// rows of the line.
std::optional<StatementForm> unread_after_prefix(std::string_view line, std::size_t at) {
  at = skip_space(line, at);
  for (const auto& [word, form] :
       {std::pair{"select", StatementForm::insert_select}, std::pair{"table", StatementForm::insert_select},
        std::pair{"with", StatementForm::insert_select}, std::pair{"set", StatementForm::insert_set}}) {
    std::size_t end = at;
    if (keyword_at(line, end, word)) return form;
  }
  return std::nullopt;
}

}  // namespace

bool begins_statement(std::string_view line) {
  const std::size_t start = skip_space(line, 0);
  // Most lines of an open statement begin with "(", "," or a value.
  if (start >= line.size()) return false;
  const char first = to_ascii_lower(line[start]);
  if (first != 'i' && first != 'd' && first != 'r') return false;
  for (const char* verb : {"insert", "replace"}) {
    std::size_t at = start;
    if (!keyword_at(line, at, verb)) continue;
    at = skip_space(line, at);
    return at >= line.size() || line[at] != '(';
  }
  std::size_t at = start;
  if (!keyword_at(line, at, "delete")) return false;
  std::size_t gap = skip_space(line, at);
  return gap > at && keyword_at(line, gap, "from");
}

Result<LineScanner> LineScanner::create() {
  TRY_ASSIGN(RowPatterns patterns, RowPatterns::compile());
  return LineScanner(std::move(patterns));
}

namespace {

// True when `line` holds a ";" or a "`": most lines hold neither, so every
// byte is looked at, sixteen at a time with one test for both.
bool holds_semicolon_or_backquote(std::string_view line) { return contains_any(line, ";`"); }

// True when the line's first byte after white space may begin a verb, or a
// comment before one.
bool may_begin_with_verb(std::string_view line) {
  const std::size_t at = first_non_space(line);
  return at < line.size() && (line[at] == '/' || may_begin_verb(line[at]));
}

}  // namespace

bool LineScanner::may_open(std::string_view line) {
  // A statement begins at a line's start or after a ";", and every prefix holds
  // a backquote: a line with neither, whose first word is no verb, opens
  // nothing, whatever names it holds. Most rows of other tables are such lines,
  // which then need no look for names.
  if (!holds_semicolon_or_backquote(line) && !may_begin_with_verb(line)) return false;
  find_names_and_prefixes(line, line_names_);
  return !line_names_.names.empty() || begins_with_open_words(line) || may_end_among_head_words(line);
}

Status LineScanner::scan_line_in_full(const Line& line, std::uint64_t number, RowSink& sink) {
  sink.set_line(number);
  const bool names_found = !statement_ && !head_;  // by may_open
  // A missing ";" must not swallow the statements that follow it.
  const bool fresh_start = !names_found && begins_statement(line.text);
  if (statement_) {
    if (statement_->lex_state() == LexState::code && fresh_start) {
      statement_.reset();
    } else {
      TRY_ASSIGN(const bool ended, statement_->read_line(line.text, 0, line.ascii, patterns_, sink));
      if (!ended) return {};
      const std::size_t end = statement_->end();
      statement_.reset();
      return scan_rest(line, end, number, sink);
    }
  }
  if (head_) {
    if (!head_->in_comment() && fresh_start) {
      head_.reset();
    } else {
      bool line_done = false;
      TRY(go_on_with_head(line, number, sink, line_done));
      if (line_done) return {};
    }
  }
  if (!names_found) find_names_and_prefixes(line.text, line_names_);
  return scan_fresh_line(line, number, sink);
}

// The opening words begun on an earlier line go on here.
Status LineScanner::go_on_with_head(const Line& line, std::uint64_t number, RowSink& sink, bool& line_done) {
  HeadReader reader = *head_;
  head_.reset();
  const HeadReader::Outcome outcome = reader.go_on(line.text);
  if (outcome == HeadReader::Outcome::goes_on) {
    head_ = reader;
    line_done = true;
    return {};
  }
  if (outcome == HeadReader::Outcome::none) return {};
  const StatementHead& head = reader.head();
  if (const auto form = unread_form(head.verb)) {
    sink.warn(ScanWarning{ScanWarning::Kind::unread_statement, head.line, *form, head.table});
    return {};
  }
  line_done = true;
  TRY_ASSIGN(const std::size_t end, open_statement(line, line.text.size(), head, sink));
  if (statement_) return {};
  return scan_rest(line, end, number, sink);
}

Status LineScanner::scan_rest(const Line& line, std::size_t end, std::uint64_t number, RowSink& sink) {
  const std::size_t at = skip_space(line.text, end);
  if (at >= line.text.size()) return {};
  // As the database reads it: the statements after the ";" are statements of
  // their own, though a DELETE there is not the one read at a line's start.
  const Line rest{line.text.substr(at), line.ascii};
  find_names_and_prefixes(rest.text, line_names_);
  return scan_fresh_line(rest, number, sink, false);
}

Status LineScanner::scan_fresh_line(const Line& line, std::uint64_t number, RowSink& sink, bool line_start) {
  bool deleted = false;
  if (line_start) {
    TRY_ASSIGN(deleted, apply_delete(line.text, sink));
  }
  if (line_names_.names.empty()) {
    // Only opening words that run on past the line's end can come of it.
    if (may_end_among_head_words(line.text)) return scan_statements(line, number, deleted, sink);
    HeadReader reader;
    if (reader.start(line.text, 0, number) == HeadReader::Outcome::goes_on) head_ = reader;
    return {};
  }
  // A name that no prefix holds may be a statement of another form.
  if (line_names_.outside_prefixes() || may_end_among_head_words(line.text))
    return scan_statements(line, number, deleted, sink);
  return scan_prefixes(line.text, line.ascii, number, sink, &line_names_.prefixes);
}

// Reads the line statement by statement: the statements that begin on it (at
// its start or after a ";") are told by their opening words; those of a form
// that loads rows are read with the lexer, from their names to their ";", and
// the rest of the line as the line reading reads it.
Status LineScanner::scan_statements(const Line& line, std::uint64_t number, bool deleted, RowSink& sink) {
  std::vector<std::size_t> semicolons;
  SemicolonFinder finder{semicolons};
  find_hidden_spans(line.text, finder);
  std::size_t read_up_to = 0;  // the line before this is read
  std::size_t next_prefix = 0;
  std::optional<HeadReader> last_words;
  for (std::size_t k = 0; k <= semicolons.size(); ++k) {
    const std::size_t start = k == 0 ? 0 : semicolons[k - 1] + 1;
    if (start < read_up_to) continue;  // inside a statement read with the lexer
    HeadReader reader;
    const HeadReader::Outcome outcome = reader.start(line.text, start, number);
    if (outcome == HeadReader::Outcome::goes_on) {
      last_words = reader;
      continue;
    }
    if (outcome == HeadReader::Outcome::none) continue;
    const StatementHead& head = reader.head();
    if (const auto form = unread_form(head.verb)) {
      if (!(deleted && k == 0 && head.verb == HeadVerb::delete_rows))
        sink.warn(ScanWarning{ScanWarning::Kind::unread_statement, number, *form, head.table});
      continue;
    }
    // The line reading's own prefix keeps its reading. Both lists go in line
    // order, so one look each keeps a line of many statements linear.
    const std::vector<PrefixAt>& line_prefixes = line_names_.prefixes;
    while (next_prefix < line_prefixes.size() && line_prefixes[next_prefix].begin < head.verb_begin)
      ++next_prefix;
    if (next_prefix < line_prefixes.size() && line_prefixes[next_prefix].begin == head.verb_begin) continue;
    TRY(scan_prefixes(line.text.substr(read_up_to, head.verb_begin - read_up_to), line.ascii, number, sink));
    const auto end = std::lower_bound(semicolons.begin(), semicolons.end(), head.body);
    read_up_to = end == semicolons.end() ? line.text.size() : *end + 1;
    TRY(open_statement(line, read_up_to, head, sink));
    if (statement_) return {};  // open past the line's end: the last statement on it
  }
  if (read_up_to < line.text.size())
    TRY(scan_prefixes(line.text.substr(read_up_to), line.ascii, number, sink));
  if (last_words && !statement_) head_ = last_words;
  return {};
}

Result<std::size_t> LineScanner::open_statement(const Line& line, std::size_t to, const StatementHead& head,
                                                RowSink& sink) {
  StatementReader reader(head.table, head.rule, head.verb == HeadVerb::replace, head.line);
  TRY_ASSIGN(const bool ended,
             reader.read_line(line.text.substr(0, to), head.body, line.ascii, patterns_, sink));
  if (!ended) {
    statement_ = std::move(reader);
    return to;
  }
  return reader.end();
}

Status LineScanner::scan_prefixes(std::string_view text, bool ascii, std::uint64_t number, RowSink& sink,
                                  const std::vector<PrefixAt>* found) {
  if (found == nullptr) find_prefixes(text, prefixes_);
  const std::vector<PrefixAt>& prefixes = found == nullptr ? prefixes_ : *found;
  if (prefixes.empty()) return {};
  DumpTable line_table = prefixes.front().table;
  for (const PrefixAt& prefix : prefixes) line_table = first_in_table_order(line_table, prefix.table);

  OpenStatementFinder finder{prefixes, text.size(), 0, std::nullopt, 0, false, 0, {}};
  find_hidden_spans(text, finder);
  const std::optional<std::size_t> open = finder.open_prefix();
  // The statement left open tells of its own form as it is read.
  for (std::size_t k = 0; k < prefixes.size(); ++k) {
    if (!finder.in_code(k) || k == open) continue;
    if (const auto form = unread_after_prefix(text, prefixes[k].end))
      sink.warn(ScanWarning{ScanWarning::Kind::unread_statement, number, *form, prefixes[k].table});
  }
  if (!open) return read_rows(patterns_, line_table, text, ascii, sink);

  const PrefixAt& prefix = prefixes[*open];
  TRY(read_rows(patterns_, line_table, text.substr(0, prefix.begin), ascii, sink));
  statement_.emplace(prefix.table, KeyRule::later_wins, false, number);
  TRY_ASSIGN(const bool ended, statement_->read_line(text, prefix.end, ascii, patterns_, sink));
  if (ended) statement_.reset();
  return {};
}

// DELETE FROM `weenie` WHERE `class_Id` = N; at the start of the line: the
// table whose rows add creatures, and its class id column. Yields whether it
// stood there.
Result<bool> LineScanner::apply_delete(std::string_view line, RowSink& sink) {
  std::size_t at = skip_space(line, 0);
  if (at >= line.size() || to_ascii_lower(line[at]) != 'd') return false;
  if (!keyword_at(line, at, "delete")) return false;
  std::size_t gap = skip_space(line, at);
  if (gap == at || !keyword_at(line, gap, "from")) return false;
  at = skip_space(line, gap);
  if (!backquoted_at(line, at, dump_table_def(DumpTable::weenie).name)) return false;
  at = skip_space(line, at);
  if (!keyword_at(line, at, "where")) return false;
  at = skip_space(line, at);
  if (!backquoted_at(line, at, column_of(DumpTable::weenie, FieldUse::class_id))) return false;
  at = skip_space(line, at);
  if (at >= line.size() || line[at] != '=') return false;
  at = skip_space(line, at + 1);
  const std::size_t digits_begin = at;
  while (at < line.size() && line[at] != ';' && white_space_length(line, at) == 0) ++at;
  const std::string_view number = line.substr(digits_begin, at - digits_begin);
  at = skip_space(line, at);
  if (at >= line.size() || line[at] != ';' || !patterns_.is_decimal_word(number)) return false;
  TRY(sink.remove_creature(number));
  return true;
}

}  // namespace vexmark
