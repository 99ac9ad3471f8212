#pragma once
// The handling of the dump's lines, one after the other: which table a line
// inserts into, the rows of each line, statements that go on over several
// lines, their opening words in every form that loads rows, DELETE, and the
// warnings for statements that change a table in a form that is not read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/byte_masks.h"
#include "platform/core/error.h"
#include "platform/io/line_reader.h"
#include "scan/prefix_search.h"
#include "scan/row_patterns.h"
#include "scan/row_sink.h"
#include "scan/statement.h"
#include "scan/statement_head.h"

namespace vexmark {

class LineScanner {
 public:
  // A scanner with its patterns compiled and no creature records.
  static Result<LineScanner> create();

  // Reads line `number` of the dump into `sink`; fails with the integer parse
  // error of a row's number, followed by the line and the row's table, as in
  // "number too large to fit in target type (line 12, `weenie_properties_int`)".
  // A statement still open at the end of the dump keeps the rows read up to there.
  Status scan_line(const Line& line, std::uint64_t number, RowSink& sink) {
    // Every statement read or warned about names one of the tables on its line,
    // or has its opening words run on past the line's end; most lines of a dump
    // do neither, and outside a statement need no further look.
    if (!statement_ && !head_ && !may_open(line.text)) return {};
    return scan_line_in_full(line, number, sink);
  }

  // True when a statement, or its opening words, go on past the last line read.
  bool in_statement() const { return statement_.has_value() || head_.has_value(); }
  // True when the last line read ended inside a quoted text or comment of it.
  bool in_text_or_comment() const {
    return (statement_ && statement_->lex_state() != LexState::code) || (head_ && head_->in_comment());
  }
  // Takes on the statement state of `other`, as if this scanner had read its
  // lines, which it numbered from 1 and which follow `lines_before` others.
  void continue_from(const LineScanner& other, std::uint64_t lines_before) {
    statement_ = other.statement_;
    head_ = other.head_;
    if (statement_) statement_->move_lines(lines_before);
    if (head_) head_->move_lines(lines_before);
  }
  // Forgets any open statement, as at the start of a dump.
  void start_fresh() {
    statement_.reset();
    head_.reset();
  }

 private:
  explicit LineScanner(RowPatterns patterns) : patterns_(std::move(patterns)) {}

  bool may_open(std::string_view line);
  Status scan_line_in_full(const Line& line, std::uint64_t number, RowSink& sink);
  Status go_on_with_head(const Line& line, std::uint64_t number, RowSink& sink, bool& line_done);
  // Reads a line outside any statement; `line_start` is false for the rest of
  // a line after the ";" of a statement that began on an earlier one.
  Status scan_fresh_line(const Line& line, std::uint64_t number, RowSink& sink, bool line_start = true);
  // Reads what follows on `line` after `end`, where a statement begun on an
  // earlier line ended: the statements that begin there.
  Status scan_rest(const Line& line, std::size_t end, std::uint64_t number, RowSink& sink);
  Status scan_statements(const Line& line, std::uint64_t number, bool deleted, RowSink& sink);
  // Reads `text`, a line or the part of one outside the statements of other
  // forms, by the statement prefixes, as the line reading reads a line; the
  // last statement begun there may stay open. `found` holds its prefixes, when
  // they are known.
  Status scan_prefixes(std::string_view text, bool ascii, std::uint64_t number, RowSink& sink,
                       const std::vector<PrefixAt>* found = nullptr);
  // Reads the statement that `head` opens on `line`, up to `to`: it stays open
  // past the line, or yields where it ended.
  Result<std::size_t> open_statement(const Line& line, std::size_t to, const StatementHead& head,
                                     RowSink& sink);
  Result<bool> apply_delete(std::string_view line, RowSink& sink);

  RowPatterns patterns_;
  std::optional<StatementReader> statement_;
  std::optional<HeadReader> head_;
  LineNames line_names_;            // of the line being read
  std::vector<PrefixAt> prefixes_;  // of a part of it
};

// True when `line` begins, after white space, with the opening words of a
// statement that loads rows (INSERT or REPLACE, but no function call such as
// `INSERT(`) or with "delete from".
bool begins_statement(std::string_view line);

}  // namespace vexmark
