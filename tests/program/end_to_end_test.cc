// The whole program on a small dump: the tables and status lines it gives,
// and how it fails when its output cannot be written.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

// Expected results are read from the source tree, not from a test's temporary directory. The name
// is copied into a std::string because a string literal cannot be joined to a string_view with +.
std::string fixture(std::string_view name) {
  return read_file(source_path("tests/output/data/" + std::string(name)));
}

// A directory holding the small dump as dump.sql.
class SmallDump : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test starts with a directory
  // that holds dump.sql alone; the count of directory entries further down relies on this.
  SmallDump() { dir.write("dump.sql", fixture("small_dump.sql")); }

  // Running inside the temporary directory lets the tests pass relative names, so the messages
  // that repeat those names can be compared with fixed text.
  RunResult run(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir.path();
    return run_vexmark(args, options);
  }

  TempDir dir;
};

TEST_F(SmallDump, WritesTheIndentedJsonAndTheBinaryTableWithTheirStatusLines) {
  const RunResult result = run({"-i", "dump.sql", "-o", "out.json", "-b", "out.bin"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, fixture("small_dump.status"));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(dir.read("out.json"), fixture("small_dump.json"));
  EXPECT_EQ(dir.read("out.bin"), fixture("small_dump.bin"));
}

TEST_F(SmallDump, SendsTheCompactJsonAndThenTheBinaryToStandardOutput) {
  const RunResult result = run({"-i", "dump.sql", "-o", "-", "-b", "-"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // Comparing against the joined fixtures pins the order, JSON before binary, and rules out any
  // separator or status text on standard output.
  EXPECT_EQ(result.out, fixture("small_dump.compact.json") + fixture("small_dump.bin"));
  EXPECT_EQ(result.err,
            "Parsing SQL file: dump.sql\n"
            "Writing 4 creatures (filtered out 2 with no resists or all 1.0)\n"
            "Done, bestie! Stay winning. \xF0\x9F\x92\x85\n");
}

// A full device is among the fault tests (faults/), as are the other
// outputs refused before the run.
TEST_F(SmallDump, AnOutputInAMissingDirectoryIsRefusedBeforeTheScan) {
  const struct {
    std::vector<std::string> args;
    const char* report;
  } cases[] = {
      {{"-o", "missing/out.json"}, "Error: Cannot create missing/out.json: No such file or directory\n"},
      {{"-o", "-", "-b", "missing/out.bin"},
       "Error: Cannot create missing/out.bin: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"-i", "dump.sql"};
    // The second case, for example, runs with -i dump.sql -o - -b missing/out.bin.
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = run(args);
    EXPECT_EQ(result.signal, 0) << c.report;
    EXPECT_EQ(result.exit_status, 1) << c.report;
    // The match is exact, so a "Parsing SQL file" line ahead of the error would fail the test;
    // this is what shows that the refusal precedes the scan.
    EXPECT_EQ(result.err, c.report);
    // This matters most in the second case, where the JSON could have gone to standard output but
    // the bad binary path must stop it too.
    EXPECT_EQ(result.out, "");
    // The empty braces become the end iterator. Both cases share one directory, so anything left
    // by the first would also be counted in the second.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "only dump.sql";
  }
}

// A dump whose compact table is far larger than a pipe's buffer, so that the
// program is still writing when the reader goes away.
std::string large_dump(int creatures) {
  std::string weenies = "INSERT INTO `weenie` VALUES ";
  std::string floats = "INSERT INTO `weenie_properties_float` VALUES ";
  for (int id = 1; id <= creatures; ++id) {
    const std::string sep = id == 1 ? "" : ",";
    weenies += sep + "(" + std::to_string(id) + ",'creature number " + std::to_string(id) + "',10,'t')";
    // For id 2 the two rows are (2,'creature number 2',10,'t') and (2,2,64,0.5). The 0.5 gives
    // each creature a resist other than 1.0, so none is filtered out and the table keeps its full
    // size.
    floats += sep + "(" + std::to_string(id) + "," + std::to_string(id) + ",64,0.5)";
  }
  return weenies + ";\n" + floats + ";\n";
}

TEST(ClosedPipe, EndsTheRunWithAnErrorAndNoSignal) {
  TempDir dir;
  dir.write("d.sql", large_dump(20000));
  RunOptions options;
  options.cwd = dir.path();
  options.program = "/bin/bash";
  options.argv0 = "bash";
  // After -c and its script, bash takes the next argument as $0, so the launcher's path needs no
  // quoting inside the script. PIPESTATUS[0] passes on the program's own status; the pipeline's
  // would be that of head. PIPESTATUS is also why bash is named and not sh.
  const RunResult result =
      run_vexmark({"-c", "\"$0\" -i d.sql -o - | head -c 10 > head.out; exit \"${PIPESTATUS[0]}\"",
                   vexmark_launcher().string()},
                  options);
  // The process started here is bash, so a signal that kills the program shows only in the status,
  // as 128 plus its number: 128 + 13 = 141.
  EXPECT_EQ(result.exit_status, 1) << result.err;  // 141 would mean death by SIGPIPE
  EXPECT_TRUE(result.err.ends_with("Error: Cannot write to standard output: Broken pipe\n")) << result.err;
  // These are exactly the ten bytes head asked for, which proves that output had begun to flow
  // before the pipe closed.
  EXPECT_EQ(dir.read("head.out"), R"({"1":{"nam)");
}

// Warnings name the dump as the status line shows it; they change neither the
// tables nor the exit status.
TEST(Warnings, NameFewStatementsNotAppliedThenCountTheRest) {
  TempDir dir;
  std::string sql =
      "INSERT INTO weenie VALUES (1,'a',10,'t');\nINSERT INTO weenie_properties_float VALUES (0,1,64,0.5);\n";
  for (int k = 0; k < 7; ++k)
    sql += "UPDATE `weenie_properties_float` SET `value` = 2 WHERE `object_Id` = 1;\n";
  dir.write("world.sql", sql);
  RunOptions options;
  options.cwd = dir.path();
  const RunResult result = run_vexmark({"-i", "world.sql", "-o", "-"}, options);
  EXPECT_EQ(result.exit_status, 0);
  // The resist is still 0.5 and not 2, so the updates had no effect on the table.
  EXPECT_EQ(result.out, "{\"1\":{\"name\":\"a\",\"creature_type\":0,\"resists\":{\"slash\":0.5}}}");
  EXPECT_EQ(result.err,
            "Parsing SQL file: world.sql\n"
            "Warning: world.sql:3: UPDATE of `weenie_properties_float` is not applied\n"
            "Warning: world.sql:4: UPDATE of `weenie_properties_float` is not applied\n"
            "Warning: world.sql:5: UPDATE of `weenie_properties_float` is not applied\n"
            "Warning: world.sql:6: UPDATE of `weenie_properties_float` is not applied\n"
            "Warning: world.sql:7: UPDATE of `weenie_properties_float` is not applied\n"
            "Warning: 2 more statements in world.sql are not applied\n"
            "Writing 1 creatures (filtered out 0 with no resists or all 1.0)\n"
            "Done, bestie! Stay winning. \xF0\x9F\x92\x85\n");
}

TEST(Warnings, AFileWithoutWeenieRowsStillGivesItsEmptyTable) {
  TempDir dir;
  dir.write("README.md", "# vexmark\n\nNot a dump.\n");
  RunOptions options;
  options.cwd = dir.path();
  const RunResult result = run_vexmark({"-i", "README.md", "-o", "out.json"}, options);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(dir.read("out.json"), "{}");
  // The warning comes between the parsing and writing lines, and the output file is still written.
  EXPECT_EQ(result.err,
            "Parsing SQL file: README.md\n"
            "Warning: no `weenie` rows in README.md: is it a world database dump?\n"
            "Writing 0 creatures (filtered out 0 with no resists or all 1.0)\n"
            "Writing JSON to out.json...\n"
            "Done, bestie! Stay winning. \xF0\x9F\x92\x85\n");
}

}  // namespace
}  // namespace vexmark::testing
