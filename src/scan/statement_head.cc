/*
 * Reads a statement's opening words, from its verb to its table's name, even when they are spread
 * over lines. start() finds the verb and its entry in GRAMMARS; read() cuts the line into tokens,
 * and take() walks them through that entry's slots and then through the name. A token that does
 * not fit gives `none`, a known table's name gives `head`, and the line's end gives `goes_on`,
 * after which go_on() takes the next line. The two `_slow` functions judge a single line without a
 * reader: whether it begins with such a verb, or has one among its last tokens.
 */
#include "scan/statement_head.h"

#include <array>

#include "platform/core/ascii.h"
#include "platform/core/byte_masks.h"
#include "scan/sql_bytes.h"

namespace vexmark {

namespace {

// A word that may or must come next, or the quoted file name of LOAD DATA.
struct HeadSlot {
  // Unused places are empty strings, which take() skips. `optional` defaults to true, so a slot
  // that must be filled has to say so.
  std::array<std::string_view, 3> words{};
  bool optional = true;
  bool text = false;
};

struct HeadGrammar {
  std::string_view verb;
  HeadVerb kind;
  std::array<HeadSlot, 8> slots;
  // How many of `slots` are in use; the rest are default ones that take() must not reach.
  std::size_t slot_count;
};

constexpr HeadSlot needed(std::string_view word) { return HeadSlot{{word}, false, false}; }

// The words between each verb and its table, as MariaDB reads them.
constexpr std::array<HeadGrammar, 6> GRAMMARS{{
    {"insert",
     HeadVerb::insert,
     {{HeadSlot{{"low_priority", "delayed", "high_priority"}}, HeadSlot{{"ignore"}}, HeadSlot{{"into"}}}},
     3},
    {"replace", HeadVerb::replace, {{HeadSlot{{"low_priority", "delayed"}}, HeadSlot{{"into"}}}}, 2},
    {"update", HeadVerb::update, {{HeadSlot{{"low_priority"}}, HeadSlot{{"ignore"}}}}, 2},
    {"delete",
     HeadVerb::delete_rows,
     {{HeadSlot{{"low_priority"}}, HeadSlot{{"quick"}}, HeadSlot{{"ignore"}}, needed("from")}},
     4},
    {"truncate", HeadVerb::truncate, {{HeadSlot{{"table"}}}}, 1},
    {"load",
     HeadVerb::load,
     {{HeadSlot{{"data", "xml"}, false}, HeadSlot{{"low_priority", "concurrent"}}, HeadSlot{{"local"}},
       needed("infile"), HeadSlot{{}, false, true}, HeadSlot{{"replace", "ignore"}}, needed("into"),
       needed("table")}},
     8},
}};

std::optional<std::size_t> grammar_of(std::string_view word) {
  for (std::size_t k = 0; k < GRAMMARS.size(); ++k) {
    if (equals_ignoring_ascii_case(word, GRAMMARS[k].verb)) return k;
  }
  return std::nullopt;
}

// grammar_of for a word that is a verb, cheaply ruling out most other words.
bool is_verb(std::string_view word) {
  // The bounds are the lengths of "load" and "truncate", the shortest and longest verbs in
  // GRAMMARS, and must follow if a verb is added. They also keep word[0] from being read on an
  // empty word.
  if (word.size() < 4 || word.size() > 8) return false;
  return may_begin_verb(word[0]) && grammar_of(word).has_value();
}

std::optional<DumpTable> table_named(std::string_view name) {
  for (const DumpTableDef& t : DUMP_TABLES) {
    if (equals_ignoring_ascii_case(name, t.name)) return t.table;
  }
  return std::nullopt;
}

}  // namespace

// `text` leaves out the quotes, and stays empty for the punctuation that has kind `other`.
struct HeadReader::Token {
  enum class Kind : std::uint8_t { word, backquoted, quoted, other };
  Kind kind = Kind::other;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view text;
};

std::optional<StatementForm> unread_form(HeadVerb verb) {
  switch (verb) {
    case HeadVerb::update:
      return StatementForm::update;
    case HeadVerb::delete_rows:
      return StatementForm::other_delete;
    case HeadVerb::truncate:
      return StatementForm::truncate;
    case HeadVerb::load:
      return StatementForm::load_data;
    case HeadVerb::insert:
    // These two have no form here: whether their rows can be read depends on what follows the
    // table's name, which StatementReader finds out.
    case HeadVerb::replace:
      break;
  }
  return std::nullopt;
}

HeadReader::Outcome HeadReader::start(std::string_view line, std::size_t at, std::uint64_t line_number) {
  *this = HeadReader();
  head_.line = line_number;
  at = skip_space(line, at);
  // Closed comments may stand before the verb: `/* patch */ INSERT ...`.
  while (at + 1 < line.size() && line[at] == '/' && line[at + 1] == '*') {
    const std::size_t comment_end = block_comment_end(line, at + 2);
    // A comment before the verb has to close on this line; carrying one over is left to read(),
    // once a verb is known.
    if (comment_end == std::string_view::npos) return Outcome::none;
    at = skip_space(line, comment_end);
  }
  head_.verb_begin = at;
  const std::size_t end = at < line.size() ? word_end(line, at + 1) : at;
  const auto grammar = grammar_of(line.substr(at, end - at));
  if (!grammar) return Outcome::none;
  grammar_ = *grammar;
  head_.verb = GRAMMARS[grammar_].kind;
  if (head_.verb == HeadVerb::replace) head_.rule = KeyRule::replace;
  return read(line, end);
}

HeadReader::Outcome HeadReader::go_on(std::string_view line) { return read(line, 0); }

HeadReader::Outcome HeadReader::read(std::string_view line, std::size_t at) {
  const std::size_t n = line.size();
  while (true) {
    if (in_comment_) {
      const std::size_t end = block_comment_end(line, at);
      if (end == std::string_view::npos) return Outcome::goes_on;
      at = end;
      in_comment_ = false;
    }
    at = skip_space(line, at);
    if (at >= n || line[at] == '#' || (line[at] == '-' && dash_comment_at(line, at))) return Outcome::goes_on;
    if (line[at] == '/' && at + 1 < n && line[at + 1] == '*') {
      // Opening just sets the flag, and the top of the loop looks for the end, so comments that
      // close here and on a later line share one path.
      in_comment_ = true;
      at += 2;
      continue;
    }
    Token token;
    token.begin = at;
    const char c = line[at];
    if (c == '`' || c == '\'' || c == '"') {
      const std::size_t end = quoted_end(line, at + 1, c, c != '`');
      if (end == std::string_view::npos) return Outcome::none;  // a name or file over lines: not read
      token.kind = c == '`' ? Token::Kind::backquoted : Token::Kind::quoted;
      token.end = end;
      // `end` is past the closing quote: for a backquoted `weenie` at 0 it is 8, and the text is
      // the 6 bytes from 1.
      token.text = line.substr(at + 1, end - at - 2);
    } else if (c == '(' || c == ')' || c == ',' || c == ';') {
      token.end = at + 1;
    } else {
      token.kind = Token::Kind::word;
      token.end = word_end(line, at + 1);
      token.text = line.substr(at, token.end - at);
    }
    if (const auto outcome = take(token)) return *outcome;
    at = token.end;
  }
}

std::optional<HeadReader::Outcome> HeadReader::take(const Token& token) {
  const HeadGrammar& grammar = GRAMMARS[grammar_];
  if (name_part_ == NamePart::none) {
    // A token is tried against the slots in order, and optional ones that do not match are given
    // up for good. In `insert into weenie`, "into" passes two slots and fills the third; `weenie`
    // then finds no slot left and is read as the name. `insert weenie` passes over all three with
    // the same result.
    for (; slot_ < grammar.slot_count; ++slot_) {
      const HeadSlot& slot = grammar.slots[slot_];
      if (slot.text) {
        if (token.kind != Token::Kind::quoted) return Outcome::none;
        ++slot_;
        return std::nullopt;
      }
      if (token.kind == Token::Kind::word) {
        for (std::string_view word : slot.words) {
          if (word.empty() || !equals_ignoring_ascii_case(token.text, word)) continue;
          // LOAD DATA has an "ignore" of its own, which leaves the rule as it was.
          if (word == "ignore" && head_.verb == HeadVerb::insert) head_.rule = KeyRule::keep;
          ++slot_;
          return std::nullopt;
        }
      }
      if (!slot.optional) return Outcome::none;
    }
  }
  // A name alone is known to be complete once the next token is seen not to begin with a dot. A
  // name at the end of a line therefore gives `goes_on`, and this token already belongs to the
  // body.
  if (name_part_ == NamePart::first && !(token.kind == Token::Kind::word && token.text.starts_with('.')))
    return finish_name(token.begin);
  if (token.kind == Token::Kind::backquoted) return take_ident(token.text, token.end);
  if (token.kind == Token::Kind::word) return take_name_word(token.text, token.begin);
  return Outcome::none;
}

// A bare word of the name: an identifier, a dot, or both run together
// (`ace_world.weenie`, `ace_world.`, `.weenie`).
std::optional<HeadReader::Outcome> HeadReader::take_name_word(std::string_view word, std::size_t begin) {
  std::size_t at = 0;
  while (at < word.size()) {
    if (word[at] == '.') {
      // A dot has to follow the first identifier directly, so `.weenie` on its own and `a..b` are
      // refused.
      if (name_part_ != NamePart::first) return Outcome::none;
      name_part_ = NamePart::dot;
      ++at;
      continue;
    }
    std::size_t piece_end = at;
    while (piece_end < word.size() && word[piece_end] != '.') {
      if (!is_word_byte(word[piece_end])) return Outcome::none;
      ++piece_end;
    }
    if (name_part_ == NamePart::first || name_part_ == NamePart::second) return Outcome::none;
    const auto outcome = take_ident(word.substr(at, piece_end - at), begin + piece_end);
    // In `ace_world.weenie` the second piece ends at 16, the word's size, and the name is done. In
    // `a.b.c` bytes are left after the second piece, so it names no table.
    if (outcome) return piece_end == word.size() ? outcome : Outcome::none;
    at = piece_end;
  }
  return std::nullopt;
}

std::optional<HeadReader::Outcome> HeadReader::take_ident(std::string_view name, std::size_t end) {
  // The name after a dot overwrites the one before it, so a schema's name is not checked.
  last_ident_ = table_named(name);
  if (name_part_ == NamePart::dot) {
    name_part_ = NamePart::second;
    return finish_name(end);
  }
  name_part_ = NamePart::first;
  return std::nullopt;
}

HeadReader::Outcome HeadReader::finish_name(std::size_t body) {
  if (!last_ident_) return Outcome::none;
  head_.table = *last_ident_;
  // After a name alone, the statement goes on where the token that showed no
  // dot follows begins; after a schema's name and the table's, right after it.
  head_.body = body;
  return Outcome::head;
}

// Where the last "/*" before `end` begins, or npos.
std::size_t comment_open_before(std::string_view line, std::size_t end) {
  while (end > 0) {
    const std::size_t at = find_last_byte(line, end, '/');
    if (at == std::string_view::npos) return at;
    if (at + 1 < line.size() && line[at + 1] == '*') return at;
    end = at;
  }
  return std::string_view::npos;
}

bool begins_with_open_words_slow(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && is_ascii_space(line[at])) ++at;
  if (at >= line.size() || !is_word_byte(line[at])) return false;
  // The shape of every mysqldump and patch script, its name whole on the line.
  constexpr std::string_view INSERT_INTO_QUOTE = "insert into `";
  if (starts_with_ignoring_ascii_case(line.substr(at), INSERT_INTO_QUOTE) &&
      line.find('`', at + INSERT_INTO_QUOTE.size()) != std::string_view::npos)
    return false;
  std::size_t end = at + 1;
  while (end < line.size() && is_word_byte(line[end])) ++end;
  return is_verb(line.substr(at, end - at));
}

// Walks the line's tokens from the right and yields true at the first verb. True means no more
// than "may": `insert into t values` gives it too, although its name is complete.
bool may_end_among_head_words_slow(std::string_view line) {
  // The longest opening words, LOAD DATA's, are eleven tokens with the dot.
  constexpr int MAX_TOKENS = 12;
  std::size_t end = line.size();
  for (int tokens = 0; tokens < MAX_TOKENS; ++tokens) {
    while (end > 0 && is_ascii_space(line[end - 1])) --end;
    if (end == 0) return false;
    const char c = line[end - 1];
    // Rows and most statements end so.
    if (c == ',' || c == ')' || c == ';' || c == '(') return false;
    if (c == '/' && end >= 2 && line[end - 2] == '*') {
      // The patch scripts end most row lines with such a comment.
      const std::size_t open = comment_open_before(line, end - 2);
      if (open == std::string_view::npos) return false;
      end = open;
    } else if (c == '`' || c == '\'' || c == '"') {
      // A quote that is the line's first byte has no partner, and `end - 2` would wrap.
      if (end < 2) return false;
      const std::size_t open = line.rfind(c, end - 2);
      if (open == std::string_view::npos) return false;
      end = open;
    } else if (is_word_byte(c) || c == '.') {
      std::size_t begin = end;
      while (begin > 0 && (is_word_byte(line[begin - 1]) || line[begin - 1] == '.')) --begin;
      if (is_verb(line.substr(begin, end - begin))) return true;
      end = begin;
    } else {
      return false;
    }
  }
  return false;
}

}  // namespace vexmark
