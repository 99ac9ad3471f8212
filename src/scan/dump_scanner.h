#pragma once
// The handling of the dump's lines, one after the other: the prefix test, the
// rows of each line, statements that go on over several lines, and DELETE.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/line_reader.h"
#include "scan/byte_scan.h"
#include "scan/creature_builder.h"
#include "scan/row_patterns.h"
#include "scan/statement.h"

namespace vexmark {

// One occurrence of a statement prefix in a line.
struct PrefixAt {
  std::size_t begin = 0;  // where "insert into" starts
  std::size_t end = 0;    // just past the prefix's closing space
  RowTable table = RowTable::weenie;
};

class DumpScanner {
 public:
  // A scanner with its patterns compiled and an empty creature table.
  static Result<DumpScanner> create();

  // Reads one line of the dump into `sink`; fails with the integer parse error of
  // a row's number. A statement still open at the end of the dump keeps the rows
  // read up to there.
  Status scan_line(const Line& line, RowSink& sink) {
    // Both the DELETE form and every prefix hold a backquote: most lines of the
    // patch scripts hold none, and outside a statement need no further look.
    if (!statement_ && !lexer_detail::contains_byte(line.text, '`')) return {};
    return scan_line_in_full(line, sink);
  }

  // True when a statement goes on past the last line read.
  bool in_statement() const { return statement_.has_value(); }
  // True when that statement's last line ended inside a quoted text or comment.
  bool in_text_or_comment() const { return statement_ && statement_->lex_state() != LexState::code; }
  // Takes on the statement state of `other`, as if this scanner had read its lines.
  void continue_from(const DumpScanner& other) { statement_ = other.statement_; }
  // Forgets any open statement, as at the start of a dump.
  void start_fresh() { statement_.reset(); }

 private:
  explicit DumpScanner(RowPatterns patterns) : patterns_(std::move(patterns)) {}

  Status scan_line_in_full(const Line& line, RowSink& sink);
  Status scan_fresh_line(const Line& line, RowSink& sink);
  Status apply_delete(std::string_view line, RowSink& sink);

  RowPatterns patterns_;
  std::optional<StatementReader> statement_;
  std::vector<PrefixAt> prefixes_;
};

// Every occurrence of the three prefixes in `line`, letter case ignored, in line order.
// The prefixes are ASCII and Unicode lower-casing maps only U+0130 and U+212A into
// ASCII ("i" with a combining dot, and "k"): the dot cannot stand where a prefix
// goes on and no prefix holds a "k", so folding ASCII letters alone finds the same.
void find_prefixes(std::string_view line, std::vector<PrefixAt>& out);

// True when `line` begins, after white space, with "insert into" or "delete from".
bool begins_statement(std::string_view line);

}  // namespace vexmark
