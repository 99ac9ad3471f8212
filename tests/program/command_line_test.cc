// The command line through the real binary: help, version and every usage
// error, with their streams and exit statuses, and that none of them touches
// a file or the network.

#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

const char* const HELP =
    "Usage: vexmark [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  -o, --output <OUTPUT>  Output JSON file path. Use '-' for stdout [default: creature_resists.json]\n"
    "  -b, --binary <BINARY>  Optional binary output file path (.bin). Use '-' for stdout\n"
    "  -i, --input <INPUT>    Skip downloading and use a local zip or sql file\n"
    "  -k, --keep             Keep the downloaded files\n"
    "  -h, --help             Print help\n"
    "  -V, --version          Print version\n";

std::string usage_error(const std::string& message) {
  return "error: " + message + "\n\nUsage: vexmark [OPTIONS]\n\nFor more information, try '--help'.\n";
}

// Every case runs in an empty directory with a proxy that cannot be reached,
// so any file created or any request sent would show.
RunResult run_isolated(const std::vector<std::string>& args, TempDir& dir) {
  RunOptions options;
  options.cwd = dir.path();
  options.env["VEXMARK_API_URL"] = "http://127.0.0.1:9";
  options.env["https_proxy"] = "http://127.0.0.1:9";
  return run_vexmark(args, options);
}

bool is_empty_dir(const TempDir& dir) {
  return std::filesystem::directory_iterator(dir.path()) == std::filesystem::directory_iterator();
}

TEST(CommandLine, HelpAndVersionGoToStandardOutputWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--help"}, HELP},
      {{"-h"}, HELP},
      {{"-k", "--help", "--bogus"}, HELP},
      {{"--version"}, "tarnwick-tools 0.1.0\n"},
      {{"-V"}, "tarnwick-tools 0.1.0\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    RunResult r = run_isolated(c.args, dir);
    EXPECT_EQ(r.exit_status, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
    EXPECT_TRUE(is_empty_dir(dir)) << c.args[0];
  }
}

TEST(CommandLine, HelpShowsTheNameTheProgramWasInvokedUnder) {
  TempDir dir;
  RunOptions options;
  options.argv0 = "/usr/local/bin/other-name";
  RunResult r = run_vexmark({"--help"}, options);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Usage: other-name [OPTIONS]");
}

TEST(CommandLine, UsageErrorsGoToStandardErrorWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--foo"}, "unexpected argument '--foo' found"},
      {{"extra"}, "unexpected argument 'extra' found"},
      {{"-x"}, "unexpected argument '-x' found"},
      {{"-k", "false"}, "unexpected argument 'false' found"},
      {{"-"}, "unexpected argument '-' found"},
      {{"--", "-k"}, "unexpected argument '-k' found"},
      {{"-o"}, "a value is required for '--output <OUTPUT>' but none was supplied"},
      {{"--binary"}, "a value is required for '--binary <BINARY>' but none was supplied"},
      {{"-o", "-k"}, "a value is required for '--output <OUTPUT>' but none was supplied"},
      {{"-i", ""}, "a value is required for '--input <INPUT>' but none was supplied"},
      {{"--input="}, "a value is required for '--input <INPUT>' but none was supplied"},
      {{"-o", ""}, "a value is required for '--output <OUTPUT>' but none was supplied"},
      {{"--output="}, "a value is required for '--output <OUTPUT>' but none was supplied"},
      {{"-b", ""}, "a value is required for '--binary <BINARY>' but none was supplied"},
      {{"--binary="}, "a value is required for '--binary <BINARY>' but none was supplied"},
      {{"-o", "a.json", "-o", "b.json"}, "the argument '--output <OUTPUT>' cannot be used multiple times"},
      {{"-b", "a", "--binary=b"}, "the argument '--binary <BINARY>' cannot be used multiple times"},
      {{"-i", "a", "-i", "b"}, "the argument '--input <INPUT>' cannot be used multiple times"},
      {{"-k", "--keep"}, "the argument '--keep' cannot be used multiple times"},
      {{"-kk"}, "the argument '--keep' cannot be used multiple times"},
      {{"--keep=true"}, "unexpected value 'true' for '--keep' found; no more were expected"},
      {{"-o", "caf\xE9.json"}, "invalid UTF-8 was detected in one or more arguments"},
      {{"--binary=\xFF"}, "invalid UTF-8 was detected in one or more arguments"},
      {{"-i", "-"},
       "the argument '--input <INPUT>' cannot be '-': to read standard input, use '--input /dev/stdin'"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    RunResult r = run_isolated(c.args, dir);
    EXPECT_EQ(r.exit_status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, usage_error(c.message)) << c.message;
    EXPECT_TRUE(is_empty_dir(dir)) << c.message;
  }
}

// A table written over the input, or both tables over one file, would destroy
// what the user had: refused before any work, however the path is spelled.
TEST(CommandLine, OutputsThatNameTheInputOrEachOtherAreUsageErrors) {
  const std::string input_clash = "the argument '--output <OUTPUT>' names the same file as '--input <INPUT>'";
  const std::string binary_clash =
      "the argument '--binary <BINARY>' names the same file as '--input <INPUT>'";
  const std::string tables_clash =
      "the arguments '--output <OUTPUT>' and '--binary <BINARY>' name the same file";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-i", "dump.sql", "-o", "dump.sql"}, input_clash},
      {{"-i", "dump.sql", "-o", "./sub/../dump.sql"}, input_clash},
      {{"-i", "dump.sql", "-o", "link.sql"}, input_clash},
      {{"-i", "w.zip", "-o", "w.zip"}, input_clash},
      {{"-i", "dump.sql", "-b", "dump.sql"}, binary_clash},
      {{"-i", "creature_resists.json"}, input_clash},  // the default output
      {{"-i", "dump.sql", "-o", "new.json", "-b", "new.json"}, tables_clash},
      {{"-i", "dump.sql", "-o", "new.json", "-b", "sub/../new.json"}, tables_clash},
      {{"-i", "dump.sql", "-o", "old.json", "-b", "./old.json"}, tables_clash},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    dir.write("dump.sql", "INSERT INTO `weenie` VALUES (1,'x',10,'t');\n");
    dir.write("w.zip", "PK");
    dir.write("creature_resists.json", "{\"1\": {}}\n");
    dir.write("old.json", "{}\n");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink("dump.sql", dir / "link.sql");
    RunResult r = run_isolated(c.args, dir);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err, usage_error(c.message));
    EXPECT_EQ(dir.read("dump.sql"), "INSERT INTO `weenie` VALUES (1,'x',10,'t');\n");
    EXPECT_EQ(dir.read("creature_resists.json"), "{\"1\": {}}\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.json"));
  }
  // Standard output twice is no clash: the JSON comes first, then the binary.
  TempDir dir;
  dir.write("dump.sql", "");
  EXPECT_EQ(run_isolated({"-i", "dump.sql", "-o", "-", "-b", "-"}, dir).exit_status, 0);
}

// The binary table's bytes come from the dump: on a terminal they could drive
// it, so "-b -" there is refused before any work. Into a pipe it is written,
// and the JSON table, which is text with its control characters escaped, may
// go to a terminal.
TEST(CommandLine, TheBinaryTableGoesToStandardOutputOnlyWhenThatIsNoTerminal) {
  TempDir dir;
  dir.write("dump.sql",
            "INSERT INTO `weenie` VALUES (7,'ghost',10,'t');\n"
            "INSERT INTO `weenie_properties_float` VALUES (1,7,64,0.5);\n");
  RunOptions options;
  options.cwd = dir.path();
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  options.stdout_file = ::ttyname(slave);
  const RunResult refused = run_vexmark({"-i", "dump.sql", "-o", "out.json", "-b", "-"}, options);
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_EQ(refused.err,
            usage_error("the argument '--binary <BINARY>' would write binary data to a terminal: "
                        "redirect standard output to a file or a pipe, or name a file "
                        "('--binary table.bin')"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.json"));
  const RunResult json = run_vexmark({"-i", "dump.sql", "-o", "-"}, options);
  EXPECT_EQ(json.exit_status, 0) << json.err;
  ::close(slave);
  ::close(master);

  options.stdout_file.reset();
  const RunResult piped = run_vexmark({"-i", "dump.sql", "-o", "out.json", "-b", "-"}, options);
  ASSERT_EQ(piped.exit_status, 0) << piped.err;
  ASSERT_EQ(run_vexmark({"-i", "dump.sql", "-o", "out.json", "-b", "out.bin"}, options).exit_status, 0);
  EXPECT_EQ(piped.out, dir.read("out.bin"));
  EXPECT_EQ(piped.out.size(), 8U);
}

TEST(CommandLine, AMistypedLongOptionGetsATip) {
  TempDir dir;
  RunResult r = run_isolated({"--ouput", "x"}, dir);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.err,
            "error: unexpected argument '--ouput' found\n\n"
            "tip: a similar argument exists: '--output'\n\n"
            "Usage: vexmark [OPTIONS]\n\nFor more information, try '--help'.\n");
}

TEST(CommandLine, ClosedStandardDescriptorsAtStartDoNotBreakTheRun) {
  // With descriptor 1 closed, the help text goes to /dev/null and the run still succeeds.
  RunOptions options;
  options.close_stdout = true;
  EXPECT_EQ(run_vexmark({"--version"}, options).exit_status, 0);

  // With 0, 1 and 2 closed, a failing run still ends with status 1 and no signal,
  // and the file it was asked to read is not mistaken for its standard streams.
  TempDir dir;
  options = {};
  options.cwd = dir.path();
  options.close_stdin = options.close_stdout = options.close_stderr = true;
  RunResult r = run_vexmark({"-i", "missing.sql"}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(is_empty_dir(dir));
}

}  // namespace
}  // namespace vexmark::testing
