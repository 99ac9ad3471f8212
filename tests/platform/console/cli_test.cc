// The command-line parser on a command table of its own: the accepted forms of
// values and flags, defaults, and the outcome of help, version and each usage
// error. The program's own table is tested in tests/bin and through the binary in tests/program.

#include "platform/console/cli.h"

#include <gtest/gtest.h>

namespace vexmark::cli {
namespace {

// Indexes into Matches::values and Matches::present, which follow the order of the options in
// tool(). A new or moved option there must be mirrored here, or the tests look at the wrong slot.
enum : std::size_t { NAME, DATA, VERBOSE };

// One option of each kind: text with a default, path without one, and a flag. The table is built
// on the first call and shared by reference after that.
const Command& tool() {
  static const Command COMMAND{
      "tool",
      "2.5.1",
      {
          {'n', "name", "NAME", ValueKind::text, "The name to use", "anon"},
          {'d', "data", "FILE", ValueKind::path, "A data file", std::nullopt},
          {'v', "verbose", "", ValueKind::flag, "Say more", std::nullopt},
      },
  };
  return COMMAND;
}

// For argument lists that must parse. The checks are EXPECT_ because ASSERT_ needs a function
// returning void, and value_or gives a Matches to return even when the parse failed.
Matches parse_ok(const std::vector<std::string>& args) {
  Outcome outcome = parse(tool(), "tool", args);
  EXPECT_TRUE(outcome.matches.has_value()) << outcome.standard_error;
  EXPECT_EQ(outcome.standard_output, "");
  EXPECT_EQ(outcome.standard_error, "");
  EXPECT_EQ(outcome.exit_status, 0);
  return outcome.matches.value_or(Matches{});
}

TEST(CommandLineParser, ValueFormsAllLandTheSameValue) {
  // The equals sign is a separator in the short form too: "-d=in.bin" gives "in.bin", not
  // "=in.bin".
  const std::vector<std::vector<std::string>> forms = {
      {"-d", "in.bin"}, {"-din.bin"}, {"-d=in.bin"}, {"--data", "in.bin"}, {"--data=in.bin"},
  };
  for (const auto& args : forms) {
    Matches m = parse_ok(args);
    EXPECT_EQ(m.values[DATA], "in.bin") << args[0];
    EXPECT_TRUE(m.present[DATA]) << args[0];
  }
}

// A default fills the value but leaves `present` false, so `present` is what tells "anon" by
// default from "anon" as typed.
TEST(CommandLineParser, DefaultsFillOnlyOptionsNotGiven) {
  Matches none = parse_ok({});
  EXPECT_EQ(none.values[NAME], "anon");
  EXPECT_FALSE(none.present[NAME]);
  EXPECT_EQ(none.values[DATA], std::nullopt);
  EXPECT_FALSE(none.present[VERBOSE]);

  Matches given = parse_ok({"-n", "bea"});
  EXPECT_EQ(given.values[NAME], "bea");
  EXPECT_TRUE(given.present[NAME]);
}

// In "-vd" the flag takes no value, so the reading goes on to `d`, which ends the cluster and
// takes the next argument.
TEST(CommandLineParser, ShortFlagsClusterWithAValueOption) {
  Matches m = parse_ok({"-vd", "in.bin"});
  EXPECT_TRUE(m.present[VERBOSE]);
  EXPECT_EQ(m.values[DATA], "in.bin");
  EXPECT_EQ(m.values[VERBOSE], std::nullopt);
}

// A lone \xE9 byte is not valid UTF-8. A path keeps it unchanged, while the text option --name
// refuses the same bytes in the table of usage errors below.
TEST(CommandLineParser, APathTakesAnyBytesAndALoneDashIsAValue) {
  EXPECT_EQ(parse_ok({"-d", "caf\xE9"}).values[DATA], "caf\xE9");
  EXPECT_EQ(parse_ok({"-d", "-"}).values[DATA], "-");
}

TEST(CommandLineParser, HelpAndVersionEndTheParseWithTheirTextAndStatusZero) {
  const std::string help =
      "Usage: tool [OPTIONS]\n"
      "\n"
      "Options:\n"
      "  -n, --name <NAME>  The name to use [default: anon]\n"
      "  -d, --data <FILE>  A data file\n"
      "  -v, --verbose      Say more\n"
      "  -h, --help         Print help\n"
      "  -V, --version      Print version\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Help ends the parse at once, so the unknown "--bogus" after it raises no error. It also works
  // inside a cluster, and version works after an option already read.
  const Case cases[] = {
      {{"-h"}, help},
      {{"--help", "--bogus"}, help},
      {{"-vh"}, help},
      {{"-V"}, "tool 2.5.1\n"},
      {{"-n", "x", "--version"}, "tool 2.5.1\n"},
  };
  for (const auto& c : cases) {
    Outcome outcome = parse(tool(), "tool", c.args);
    // Status 0 does not mean there are matches: a caller has to look at `matches` before using
    // them.
    EXPECT_FALSE(outcome.matches.has_value()) << c.args[0];
    EXPECT_EQ(outcome.standard_output, c.out) << c.args[0];
    EXPECT_EQ(outcome.standard_error, "") << c.args[0];
    EXPECT_EQ(outcome.exit_status, 0) << c.args[0];
  }
  // "Usage: tool" is 11 characters long, so the two texts may differ in the program name alone.
  EXPECT_EQ(help_text(tool(), "other"), "Usage: other" + help.substr(11));
}

TEST(CommandLineParser, UsageErrorsHaveFixedTextsAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string tip;
  };
  // In a cluster the message names the faulty letter, '-x' for "-vx". After "--" even "-v" is a
  // plain word, which this tool does not take. "--verbos=1" is compared by its name without "=1",
  // yet quoted whole. A value that looks like an option, as in "-d -v", is not taken, and both
  // spellings of an option count towards its single use.
  const Case cases[] = {
      {{"word"}, "unexpected argument 'word' found", ""},
      {{"-x"}, "unexpected argument '-x' found", ""},
      {{"-vx"}, "unexpected argument '-x' found", ""},
      {{"--", "-v"}, "unexpected argument '-v' found", ""},
      {{"--nam"}, "unexpected argument '--nam' found", "a similar argument exists: '--name'"},
      // Two edits are too many for a four-letter name.
      {{"--nmae"}, "unexpected argument '--nmae' found", ""},
      {{"--verbos=1"}, "unexpected argument '--verbos=1' found", "a similar argument exists: '--verbose'"},
      {{"--zzzz"}, "unexpected argument '--zzzz' found", ""},
      {{"-d"}, "a value is required for '--data <FILE>' but none was supplied", ""},
      {{"-d", "-v"}, "a value is required for '--data <FILE>' but none was supplied", ""},
      {{"--data="}, "a value is required for '--data <FILE>' but none was supplied", ""},
      {{"-n", "a", "--name=b"}, "the argument '--name <NAME>' cannot be used multiple times", ""},
      {{"-vv"}, "the argument '--verbose' cannot be used multiple times", ""},
      {{"--verbose=yes"}, "unexpected value 'yes' for '--verbose' found; no more were expected", ""},
      {{"-v=yes"}, "unexpected value 'yes' for '--verbose' found; no more were expected", ""},
      {{"-n", "caf\xE9"}, "invalid UTF-8 was detected in one or more arguments", ""},
  };
  for (const auto& c : cases) {
    Outcome outcome = parse(tool(), "tool", c.args);
    // The expected text comes from usage_error itself, so this checks which message and tip are
    // chosen; the layout is pinned in the next test.
    EXPECT_EQ(outcome.standard_error, usage_error("tool", c.message, c.tip).standard_error) << c.message;
    EXPECT_FALSE(outcome.matches.has_value()) << c.message;
    EXPECT_EQ(outcome.standard_output, "") << c.message;
    EXPECT_EQ(outcome.exit_status, 2) << c.message;
  }
}

// Without a tip its whole paragraph goes, blank line included.
TEST(CommandLineParser, AUsageErrorIsLaidOutWithItsTipAndTheProgramName) {
  EXPECT_EQ(usage_error("tool", "bad", "try this").standard_error,
            "error: bad\n\ntip: try this\n\nUsage: tool [OPTIONS]\n\nFor more information, try '--help'.\n");
  EXPECT_EQ(usage_error("other", "bad").standard_error,
            "error: bad\n\nUsage: other [OPTIONS]\n\nFor more information, try '--help'.\n");
}

}  // namespace
}  // namespace vexmark::cli
