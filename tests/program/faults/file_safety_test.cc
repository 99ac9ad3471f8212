// Where the tables and the dump land, through the real binary: links the user
// made at a table's path are followed, links at a name from an archive are
// replaced, outputs that are no regular file are written as they are, and
// names from outside reach the terminal only escaped.

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/faults/fixtures.h"
#include "program/faults/zip_fixture.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

namespace fs = std::filesystem;

RunResult run_in(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.cwd = dir.path();
  return run_vexmark(args, options);
}

// Each test starts with a world.sql of five creatures and the two tables made from it under plain
// names. Later runs over the same creatures must give the same bytes, wherever their output lands.
class FileSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("world.sql", creature_dump(5));
    const RunResult reference =
        run_in(dir, {"-i", "world.sql", "-o", "reference.json", "-b", "reference.bin"});
    // A fatal failure in SetUp keeps the test body from running, so nothing is compared with an
    // empty reference.
    ASSERT_EQ(reference.exit_status, 0) << reference.err;
    json = dir.read("reference.json");
    binary = dir.read("reference.bin");
  }

  TempDir dir;
  // Holds link targets outside the working directory, so that a write through a link can be told
  // from one that replaces it.
  TempDir elsewhere;
  std::string json;
  std::string binary;
};

TEST_F(FileSafety, ALinkTheUserMadeAtATablesPathIsFollowedAndStays) {
  elsewhere.write("tables.json", "old\n");
  fs::create_symlink(elsewhere / "tables.json", dir / "out.json");
  fs::create_symlink(elsewhere / "missing.bin", dir / "out.bin");  // dangling: the target is made
  const RunResult result = run_in(dir, {"-i", "world.sql", "-o", "out.json", "-b", "out.bin"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // A finished file renamed over the link would read correctly in `dir` but destroy the link and
  // leave the target old, so both the link and the target are checked.
  EXPECT_TRUE(fs::is_symlink(dir / "out.json"));
  EXPECT_TRUE(fs::is_symlink(dir / "out.bin"));
  EXPECT_EQ(elsewhere.read("tables.json"), json);
  EXPECT_EQ(elsewhere.read("missing.bin"), binary);
}

TEST_F(FileSafety, OutputsThatAreNoRegularFileAreWrittenDirectly) {
  EXPECT_EQ(run_in(dir, {"-i", "world.sql", "-o", "/dev/null", "-b", "/dev/null"}).exit_status, 0);
  RunOptions options;
  options.cwd = dir.path();
  // With standard output sent to a file, /dev/stdout leads to that file; the exact match also
  // shows that no status text is mixed into the table.
  options.stdout_file = dir / "captured";
  const RunResult result = run_vexmark({"-i", "world.sql", "-o", "/dev/stdout"}, options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(dir.read("captured"), json);
  EXPECT_TRUE(fs::exists("/dev/null") && fs::is_character_file("/dev/null"));
}

TEST_F(FileSafety, ALinkAtTheEntrysNameIsReplacedNeverWrittenThrough) {
  elsewhere.write("important.txt", "precious\n");
  const std::string dump = creature_dump(5);
  dir.write("w.zip", make_zip({deflated_entry("dump.sql", dump)}));
  // This link stands at a name the archive chose, not at a path the user gave, so it must give way
  // to a new file while its target keeps its text.
  fs::create_symlink(elsewhere / "important.txt", dir / "dump.sql");
  const RunResult result = run_in(dir, {"-i", "w.zip"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(elsewhere.read("important.txt"), "precious\n");
  EXPECT_FALSE(fs::is_symlink(dir / "dump.sql"));
  EXPECT_EQ(dir.read("dump.sql"), dump);
}

TEST_F(FileSafety, TheDumpAndTablesGetTheModeOfAPlainCreate) {
  // A plain create asks for 0666, and 0666 without the bits of 022 is 0644. The child inherits
  // this mask; it is restored before the assertions, since a failed one may leave the test early.
  const mode_t previous = ::umask(022);
  dir.write("w.zip", make_zip({deflated_entry("dump.sql", creature_dump(5))}));
  const RunResult result = run_in(dir, {"-i", "w.zip", "-b", "out.bin"});
  ::umask(previous);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  for (const char* name : {"dump.sql", "creature_resists.json", "out.bin"}) {
    EXPECT_EQ(fs::status(dir / name).permissions(), fs::perms(0644)) << name;
  }
}

TEST_F(FileSafety, AnEntryNameWithEscapeSequencesReachesTheTerminalEscaped) {
  const std::string name = "\x1b]0;PWNED\x07\x1b[2J\x1b[31mred.sql";
  dir.write("w.zip", make_zip({deflated_entry(name, creature_dump(5))}));
  const RunResult result = run_in(dir, {"-i", "w.zip", "-o", "-"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // Only the displayed text is escaped: the file on disk keeps the raw bytes of the name.
  EXPECT_TRUE(fs::exists(dir / name));
  // Each control byte becomes four visible characters, while printable ones such as [2J stay as
  // they are. Joining with "" ends the directory with a slash.
  EXPECT_NE(result.err.find("Parsing SQL file: " + (dir / "").string() +
                            "\\x1b]0;PWNED\\x07\\x1b[2J\\x1b[31mred.sql\n"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(
      std::none_of(result.err.begin(), result.err.end(), [](char c) { return c == '\x1b' || c == '\x07'; }));
}

TEST_F(FileSafety, AnEntryNameInAnErrorIsEscapedToo) {
  ZipEntry entry = deflated_entry("\x1b[2Jbad.sql", creature_dump(5));
  // The false checksum forces an error that has to name the entry.
  entry.declared_crc = 1;
  dir.write("w.zip", make_zip({entry}));
  const RunResult result = run_in(dir, {"-i", "w.zip"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.err.ends_with("Error: CRC-32 mismatch in entry \\x1b[2Jbad.sql\n")) << result.err;
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace vexmark::testing
