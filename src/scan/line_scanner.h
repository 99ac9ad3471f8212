#pragma once
// The handling of the dump's lines, one after the other: which table a line
// inserts into, the rows of each line, statements that go on over several
// lines, and DELETE.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/byte_masks.h"
#include "platform/error.h"
#include "platform/line_reader.h"
#include "scan/creature_builder.h"
#include "scan/prefix_search.h"
#include "scan/row_patterns.h"
#include "scan/statement.h"

namespace vexmark {

class LineScanner {
 public:
  // A scanner with its patterns compiled and an empty creature table.
  static Result<LineScanner> create();

  // Reads one line of the dump into `sink`; fails with the integer parse error of
  // a row's number. A statement still open at the end of the dump keeps the rows
  // read up to there.
  Status scan_line(const Line& line, RowSink& sink) {
    // Both the DELETE form and every prefix hold a backquote: most lines of the
    // patch scripts hold none, and outside a statement need no further look.
    if (!statement_ && !contains_byte(line.text, '`')) return {};
    return scan_line_in_full(line, sink);
  }

  // True when a statement goes on past the last line read.
  bool in_statement() const { return statement_.has_value(); }
  // True when that statement's last line ended inside a quoted text or comment.
  bool in_text_or_comment() const { return statement_ && statement_->lex_state() != LexState::code; }
  // Takes on the statement state of `other`, as if this scanner had read its lines.
  void continue_from(const LineScanner& other) { statement_ = other.statement_; }
  // Forgets any open statement, as at the start of a dump.
  void start_fresh() { statement_.reset(); }

 private:
  explicit LineScanner(RowPatterns patterns) : patterns_(std::move(patterns)) {}

  Status scan_line_in_full(const Line& line, RowSink& sink);
  Status scan_fresh_line(const Line& line, RowSink& sink);
  Status apply_delete(std::string_view line, RowSink& sink);

  RowPatterns patterns_;
  std::optional<StatementReader> statement_;
  std::vector<PrefixAt> prefixes_;
};

// True when `line` begins, after white space, with "insert into" or "delete from".
bool begins_statement(std::string_view line);

}  // namespace vexmark
