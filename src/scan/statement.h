#pragma once
// An `insert into` statement of one of the dump's tables that goes on past the
// line it opens on, read as its lines stream past.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "scan/dump_tables.h"
#include "scan/row_patterns.h"
#include "scan/row_sink.h"
#include "scan/scan_warning.h"
#include "scan/sql_lexer.h"

namespace vexmark {

class StatementReader {
 public:
  // A statement of `table` whose text goes on just after its prefix, begun on
  // line `line` by INSERT (or by REPLACE, when `replace`); its rows meet those
  // held under their keys by `rule`.
  explicit StatementReader(DumpTable table, KeyRule rule = KeyRule::later_wins, bool replace = false,
                           std::uint64_t line = 0)
      : table_(table), rule_(rule), replace_(replace), line_(line) {}

  // The lexer's state at the end of the last line read: inside a quoted text or
  // comment, or not.
  LexState lex_state() const { return lex_; }

  // Reads the statement's part of `line`, from `from` to the line end, applying
  // its rows; yields true when the statement ends on this line at its ";".
  // Rows with a column list are taken by column name, others by the table's
  // row pattern; fails with the integer parse error of a row's number. Rows
  // from a SELECT or a SET are not read: the statement is then warned about.
  Result<bool> read_line(std::string_view line, std::size_t from, bool ascii, const RowPatterns& patterns,
                         RowSink& builder);

  // Where the line last read goes on after the statement's ";", once read_line
  // has yielded true: what follows belongs to the statements after it.
  std::size_t end() const { return end_; }

  // Adds `lines` to the number of the line the statement began on.
  void move_lines(std::uint64_t lines) { line_ += lines; }

  // Lets the shortcut for plain shapes read a line only as far as the tokens
  // that start before `end`, the lexer the rest; 0 sends every line to the
  // lexer. Both read the same rows, which tests check by moving `end`.
  void limit_shortcut(std::size_t end) { shortcut_end_ = end; }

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

  // What a token did to a statement read by column name.
  enum class Step : std::uint8_t { read, row_done, ended };

  // One of the values a row needs: where it sits and the first token
  // there. Its text lies on the line being read, and is kept in the slot once
  // the row goes on past that line.
  struct Slot {
    std::size_t column = 0;
    std::size_t tokens = 0;
    TokenKind kind = TokenKind::word;
    bool whole_on_line = true;
    bool ascii_digits = false;  // known to be ASCII digits alone; false when not looked at
    bool kept = false;
    std::string_view on_line;
    std::string kept_text;

    std::string_view text() const { return kept ? std::string_view(kept_text) : on_line; }
  };

  struct ColumnVisitor;
  struct PositionVisitor;

  // Where the shortcut handed over to the lexer, or that the statement ended
  // at its ";".
  struct ShortcutStop {
    std::size_t at = 0;
    bool ended = false;
  };

  Result<bool> read_by_position(std::string_view line, std::size_t from, bool ascii,
                                const RowPatterns& patterns, RowSink& builder);
  Result<bool> read_by_column(std::string_view line, std::size_t from, const RowPatterns& patterns,
                              RowSink& builder);
  // Reads the tokens of the plain shapes that patch scripts are made of (words,
  // punctuation, names and texts without doubled quotes or escapes, closed
  // comments between them) as lex_line would, until anything else, where the
  // lexer takes over.
  Result<ShortcutStop> read_plain_tokens(std::string_view line, std::size_t from, const RowPatterns& patterns,
                                         RowSink& builder);
  // Advances the phases by one token, from the lexer or the shortcut;
  // `ascii_digits` tells that a word is ASCII digits alone, when that is known.
  Step take(const Token& token, bool ascii_digits);
  void take_in_row(const Token& token, bool ascii_digits);
  void end_column_entry();
  bool finish_column_list();
  void start_row();
  // Keeps the texts of the row being read, which goes on past the current line.
  void keep_row_texts();
  Status apply_row(const RowPatterns& patterns, RowSink& builder) const;
  // Marks the statement as one whose rows come from a SELECT (or a SET, when `set`).
  void mark_unread(bool set);
  void report_unread(RowSink& builder);

  DumpTable table_;
  std::size_t end_ = 0;
  KeyRule rule_;
  bool replace_;
  std::uint64_t line_;
  std::optional<StatementForm> unread_;
  bool reported_ = false;
  LexState lex_ = LexState::code;
  Phase phase_ = Phase::first_token;
  std::size_t shortcut_end_ = std::string_view::npos;

  // The column list.
  std::size_t columns_ = 0;
  std::size_t entry_tokens_ = 0;
  std::string entry_name_;
  bool entry_named_ = false;
  std::array<std::size_t, NEEDED_COLUMN_COUNT> needed_found_{};

  // The row being read.
  std::array<Slot, NEEDED_COLUMN_COUNT> slots_{};
  std::size_t value_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace vexmark
