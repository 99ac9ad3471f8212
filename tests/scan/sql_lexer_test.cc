/*
 * Drives the SQL lexer one line at a time through small sinks that write down what it reports, and
 * checks the state it leaves for the next line. The lexer then serves as the reference for the
 * faster span finder: both read the same random lines and must report equal spans and semicolons
 * in equal order. A last table pins down where a keyword ends and how far the read position moves.
 */
#include "scan/sql_lexer.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan/sql_bytes.h"

namespace vexmark {
namespace {

// What a line holds, as "kind:text" items: tokens, skipped comments and an open text.
std::vector<std::string> lex(LexState& state, std::string_view line) {
  // The sink that lex_line() calls back. It keeps the line because skipped() and open_text()
  // receive offsets, not text.
  struct Recorder {
    std::string_view line;
    std::vector<std::string> items;
    void token(const Token& t) {
      // Indexed by the numeric value of the token's kind, so the order here must follow TokenKind,
      // and a new kind needs its own entry in the same place.
      static const char* const KINDS[] = {"(", ")", ",", ";", "word", "text", "dtext", "bq"};
      // A text that began on an earlier line has just its tail on this one, so "<cont>" is written
      // in place of its text.
      items.push_back(std::string(KINDS[static_cast<int>(t.kind)]) + ":" +
                      (t.whole_on_line ? std::string(t.text) : "<cont>"));
    }
    void skipped(std::size_t begin, std::size_t end) {
      items.push_back("skip:" + std::string(line.substr(begin, end - begin)));
    }
    void open_text(std::size_t begin) { items.push_back("open:" + std::string(line.substr(begin))); }
  } recorder{line, {}};
  lex_line(state, line, 0, recorder);
  return recorder.items;
}

TEST(SqlLexer, SplitsCodeIntoTokensAndSkipsCommentsAndWhiteSpace) {
  using Items = std::vector<std::string>;
  struct Case {
    std::string line;
    Items expected;
    LexState after;
  };
  // "--" opens a comment before white space or at the line end: "a--;b" gives the word "a--" and a
  // semicolon, while "x --" skips the "--". Some literals are split after a hex escape because the
  // letters b and c are hex digits and would be read as part of it.
  const Case cases[] = {
      {"VALUES (1, 'a''b', `c``d`)",
       {"word:VALUES", "(:(", "word:1", ",:,", "text:a''b", ",:,", "bq:c``d", "):)"},
       LexState::code},
      {"'it\\'s' \"x\\\"y\"", {"text:it\\'s", "dtext:x\\\"y"}, LexState::code},
      {"a/*b*/c -- d", {"word:a", "skip:/*b*/", "word:c", "skip:-- d"}, LexState::code},
      {"a--;b #c", {"word:a--", ";:;", "word:b", "skip:#c"}, LexState::code},
      {"x --", {"word:x", "skip:--"}, LexState::code},
      {"-0.5e-3,5-", {"word:-0.5e-3", ",:,", "word:5-"}, LexState::code},
      {"a\xC2\xA0"
       "b\xE3\x80\x80"
       "c\xC3\xA9",
       {"word:a", "word:b", "word:c\xC3\xA9"},
       LexState::code},
      {"a\x01"
       "b",
       {"word:a\x01"
        "b"},
       LexState::code},
      {"(1, 'open", {"(:(", "word:1", ",:,", "open:'open"}, LexState::single_quoted},
      {"x /* open", {"word:x", "skip:/* open"}, LexState::block_comment},
      {"'ends in a backslash\\", {"open:'ends in a backslash\\"}, LexState::single_quoted},
  };
  for (const Case& c : cases) {
    LexState state = LexState::code;
    EXPECT_EQ(lex(state, c.line), c.expected) << c.line;
    EXPECT_EQ(state, c.after) << c.line;
  }
}

TEST(SqlLexer, CarriesQuotedTextsAndCommentsOverLineEnds) {
  LexState state = LexState::code;
  // The items of this line are not looked at; the call is made to leave `state` inside the quoted
  // text, which the next line closes. The one `state` goes through all four lines, so their order
  // matters.
  lex(state, "VALUES ('first");
  EXPECT_EQ(lex(state, "second', 2 /* a"),
            (std::vector<std::string>{"text:<cont>", ",:,", "word:2", "skip:/* a"}));
  EXPECT_EQ(state, LexState::block_comment);
  EXPECT_EQ(lex(state, "b */ `c"), (std::vector<std::string>{"skip:b */", "open:`c"}));
  EXPECT_EQ(lex(state, "` ;"), (std::vector<std::string>{"bq:<cont>", ";:;"}));
  EXPECT_EQ(state, LexState::code);
}

// The fast boundary finder must see the same texts, comments and semicolons as the lexer.
TEST(SqlLexer, HiddenSpanFinderAgreesWithTheLexer) {
  // What both sides write down. Spans and semicolons are appended in the order they are reported,
  // so a difference in order fails the test as well.
  struct Spans {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<std::size_t> semicolons;
    std::size_t size = 0;
    void hidden_span(std::size_t b, std::size_t e) { spans.emplace_back(b, e); }
  };
  // Folds the lexer's three kinds of report into spans: quoted texts arrive as tokens, comments as
  // skipped ranges, and an unfinished text as its start alone, which is why its span is taken to
  // run to `size`.
  struct FromLexer : Spans {
    void token(const Token& t) {
      if (t.kind == TokenKind::semicolon) semicolons.push_back(t.begin);
      if (t.kind == TokenKind::single_quoted || t.kind == TokenKind::double_quoted ||
          t.kind == TokenKind::backquoted) {
        hidden_span(t.begin, t.end);
      }
    }
    void skipped(std::size_t b, std::size_t e) { hidden_span(b, e); }
    void open_text(std::size_t b) { hidden_span(b, size); }
  };
  struct FromFinder : Spans {
    void hidden(std::size_t b, std::size_t e) { hidden_span(b, e); }
    void semicolon(std::size_t at) { semicolons.push_back(at); }
  };
  const char* const pieces[] = {"'",
                                "\"",
                                "`",
                                "\\",
                                "/",
                                "*",
                                "/*",
                                "*/",
                                "#",
                                "-",
                                "--",
                                "-- ",
                                ";",
                                "a",
                                "1",
                                " ",
                                "(",
                                ")",
                                ",",
                                "''",
                                "\t",
                                "\xC2\xA0",
                                "insert into `weenie` "};
  // A fixed seed makes a failing line come up again on the next run. Lines have 0 to 39 pieces,
  // and the single "/", "*" and "-" let comment marks also form across a join.
  std::mt19937 random(7);
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    for (int k = static_cast<int>(random() % 40u); k > 0; --k) line += pieces[random() % std::size(pieces)];
    FromLexer lexer;
    // Must be set before lexing, since open_text() uses it as the end of the span.
    lexer.size = line.size();
    // Each line starts afresh in code, because the finder is given no state from a line before.
    LexState state = LexState::code;
    lex_line(state, line, 0, lexer);
    FromFinder finder;
    find_hidden_spans(line, finder);
    ASSERT_EQ(finder.spans, lexer.spans) << line;
    ASSERT_EQ(finder.semicolons, lexer.semicolons) << line;
  }
}

// A keyword is read as a word of its own: it ends at the text's end, at a byte
// no bare word holds, or at white space of any script, and not where letters,
// digits, "_", "$" or other non-ASCII bytes go on.
TEST(SqlBytes, KeywordsEndWhereAWordCannotGoOn) {
  // `at` is where the keyword is looked for. The last case starts at 7, past the six bytes of the
  // text, and must simply read nothing.
  const struct {
    std::string_view text;
    std::size_t at;
    bool read;
  } cases[] = {
      {"insert", 0, true},
      {"INSERT INTO", 0, true},
      {"Insert(", 0, true},
      {"insert`weenie`", 0, true},
      {"insert.x", 0, true},
      {"insert\xC2\xA0into", 0, true},      // U+00A0
      {"insert\xE3\x80\x80into", 0, true},  // U+3000
      {"  insert;", 2, true},
      {"insertx", 0, false},
      {"insert_x", 0, false},
      {"insert$", 0, false},
      {"insert9", 0, false},
      {"insert\xC3\xA9", 0, false},  // a letter of another script goes on
      {"inser", 0, false},
      {"xinsert", 0, false},
      {"insert", 7, false},
  };
  for (const auto& c : cases) {
    std::size_t at = c.at;
    EXPECT_EQ(keyword_at(c.text, at, "insert"), c.read) << c.text;
    // A keyword that is read moves `at` past its six letters and no further, so "  insert;" goes
    // from 2 to 8 and stops on the semicolon. A failed read leaves `at` alone, so the caller can
    // try something else from the same place.
    EXPECT_EQ(at, c.read ? c.at + 6 : c.at) << c.text;
  }
}

}  // namespace
}  // namespace vexmark
