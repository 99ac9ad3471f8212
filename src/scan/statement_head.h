#pragma once
// The opening words of a statement, up to the table it changes: `INSERT IGNORE
// INTO ace_world.weenie`, `REPLACE weenie_properties_int`, `UPDATE `weenie``,
// read token by token, with white space and comments between them and line
// ends anywhere among them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/core/ascii.h"
#include "scan/dump_tables.h"
#include "scan/row_sink.h"
#include "scan/scan_warning.h"

namespace vexmark {

// The statements whose opening words name a table.
enum class HeadVerb : std::uint8_t { insert, replace, update, delete_rows, truncate, load };

// Opening words read whole, naming one of the dump's tables.
struct StatementHead {
  HeadVerb verb = HeadVerb::insert;
  DumpTable table = DumpTable::weenie;
  KeyRule rule = KeyRule::later_wins;  // KeyRule::replace after REPLACE, keep after INSERT ... IGNORE
  std::size_t verb_begin = 0;          // where the verb stands on its line
  std::size_t body = 0;                // where the statement goes on after the name, on the line last read
  std::uint64_t line = 0;              // the line of the verb
};

// True for INSERT and REPLACE, whose rows are read; the other verbs are warned about.
constexpr bool loads_rows(HeadVerb verb) { return verb == HeadVerb::insert || verb == HeadVerb::replace; }

// The warning for a head whose statement is not read.
std::optional<StatementForm> unread_form(HeadVerb verb);

class HeadReader {
 public:
  enum class Outcome : std::uint8_t {
    head,     // the words name one of the tables: head() tells which
    none,     // no statement of the tables opens here
    goes_on,  // the line ended among the words: the next line goes on with them
  };

  // Reads from `at` on `line` (numbered `line_number`), where a statement starts.
  Outcome start(std::string_view line, std::size_t at, std::uint64_t line_number);
  // Reads on with the next line, from its start.
  Outcome go_on(std::string_view line);

  const StatementHead& head() const { return head_; }
  // Adds `lines` to the number of the verb's line.
  void move_lines(std::uint64_t lines) { head_.line += lines; }
  // True when the line last read ended inside a comment among the words.
  bool in_comment() const { return in_comment_; }

 private:
  struct Token;
  enum class NamePart : std::uint8_t { none, first, dot, second };

  Outcome read(std::string_view line, std::size_t at);
  // Takes a token; yields the outcome once the words are decided.
  std::optional<Outcome> take(const Token& token);
  std::optional<Outcome> take_name_word(std::string_view word, std::size_t begin);
  std::optional<Outcome> take_ident(std::string_view name, std::size_t end);
  Outcome finish_name(std::size_t body);

  StatementHead head_;
  std::size_t grammar_ = 0;  // the verb's row in the table of grammars
  std::size_t slot_ = 0;     // the next optional or needed word
  NamePart name_part_ = NamePart::none;
  std::optional<DumpTable> last_ident_;  // the table the last identifier names, if any
  bool in_comment_ = false;
};

bool may_end_among_head_words_slow(std::string_view line);
bool begins_with_open_words_slow(std::string_view line);

// True when the line may end among the opening words of a statement: after its
// white space and closed comments, it ends with a few words, names or texts
// among which stands a verb. Cheap; what it passes is read in full.
inline bool may_end_among_head_words(std::string_view line) {
  // Rows and most statements end so: inline, since most lines outside a
  // statement need no more than this look.
  if (line.empty() || line.back() == ',' || line.back() == ')' || line.back() == ';') return false;
  return may_end_among_head_words_slow(line);
}

// True when `c` is the first letter, in either case, of one of the verbs:
// INSERT, REPLACE, UPDATE, DELETE, TRUNCATE, LOAD.
constexpr bool may_begin_verb(char c) {
  switch (c | 0x20) {
    case 'i':
    case 'r':
    case 'u':
    case 'd':
    case 't':
    case 'l':
      return true;
    default:
      return false;
  }
}

// Where the first byte of `line` that is no ASCII white space stands.
inline std::size_t first_non_space(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && is_ascii_space(line[at])) ++at;
  return at;
}

// True when the line's first word is one of the verbs, unless the line has the
// shape of a mysqldump's or a patch script's, "INSERT INTO `name`", whose words
// end on the line.
inline bool begins_with_open_words(std::string_view line) {
  const std::size_t at = first_non_space(line);
  return at < line.size() && may_begin_verb(line[at]) && begins_with_open_words_slow(line);
}

}  // namespace vexmark
