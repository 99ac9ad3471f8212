#pragma once
// An `insert into` statement of one of the three tables that goes on past the
// line it opens on, read as its lines stream past.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "scan/creature_builder.h"
#include "scan/row_patterns.h"
#include "scan/sql_lexer.h"

namespace vexmark {

class StatementReader {
 public:
  // A statement of `table` whose text goes on just after its prefix.
  explicit StatementReader(RowTable table) : table_(table) {}

  // The lexer's state at the end of the last line read: inside a quoted text or
  // comment, or not.
  LexState lex_state() const { return lex_; }

  // Reads the statement's part of `line`, from `from` to the line end, applying
  // its rows; yields true when the statement ends on this line at its ";".
  // Rows with a column list are taken by column name, others by the table's
  // row pattern; fails with the integer parse error of a row's number.
  Result<bool> read_line(std::string_view line, std::size_t from, bool ascii, const RowPatterns& patterns,
                         RowSink& builder);

 private:
  enum class Phase : std::uint8_t {
    first_token,    // nothing after the prefix yet
    by_position,    // no column list: rows by the row pattern
    column_list,    // inside the column list
    after_columns,  // expecting VALUES
    expect_row,     // expecting "(" of a row
    in_row,         // inside a row
    after_row,      // expecting "," or the end of the row list
    pass_over,      // nothing more to read until ";"
  };

  // One of the three values a row needs: where it sits and what it holds.
  struct Slot {
    std::size_t column = 0;
    std::size_t tokens = 0;
    TokenKind kind = TokenKind::word;
    bool whole_on_line = true;
    std::string text;
  };

  // A slot's value as a row is applied: from `Slot`, or straight from the line.
  struct SlotView {
    std::size_t tokens = 0;
    TokenKind kind = TokenKind::word;
    bool whole_on_line = true;
    std::string_view text;
    bool ascii_digits = false;  // known to be ASCII digits alone; false when not looked at
  };

  struct ColumnVisitor;
  struct PositionVisitor;

  // Where the quick reading of a line handed over to the lexer, or that the
  // statement ended at its ";".
  struct QuickStop {
    std::size_t at = 0;
    bool ended = false;
  };

  Result<bool> read_by_position(std::string_view line, std::size_t from, bool ascii,
                                const RowPatterns& patterns, RowSink& builder);
  Result<bool> read_by_column(std::string_view line, std::size_t from, const RowPatterns& patterns,
                              RowSink& builder);
  void end_column_entry();
  bool finish_column_list();
  void start_row();
  Status finish_row(const RowPatterns& patterns, RowSink& builder);
  Status apply_row(const std::array<SlotView, 3>& slots, std::size_t values, const RowPatterns& patterns,
                   RowSink& builder) const;

  // Reads the common shapes of a patch script's lines, column lists of plain
  // names and rows of plain values between comments, as the lexer and
  // ColumnVisitor would; stops before anything else, where the lexer takes over.
  Result<QuickStop> read_plain_rows(std::string_view line, std::size_t from, const RowPatterns& patterns,
                                    RowSink& builder);
  // Reads a column list's ",", ")" or plain name at `at`, as ColumnVisitor
  // would; yields the index past it, or 0 for anything else.
  std::size_t plain_column_entry_at(std::string_view line, std::size_t at);
  // Reads "(value, value, ...)" at `at` into `slots`, each value a plain word or
  // a text without escapes; yields the index past ")", or 0 for any other shape.
  std::size_t plain_row_at(std::string_view line, std::size_t at, std::array<SlotView, 3>& slots,
                           std::size_t& values) const;

  RowTable table_;
  LexState lex_ = LexState::code;
  Phase phase_ = Phase::first_token;

  // The column list.
  std::size_t columns_ = 0;
  std::size_t entry_tokens_ = 0;
  std::string entry_name_;
  bool entry_named_ = false;
  std::array<std::size_t, 3> needed_found_{};

  // The row being read.
  std::array<Slot, 3> slots_{};
  std::size_t value_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace vexmark
