// Faults of the input and of extraction, through the real binary: inputs that
// are directories, a missing target directory, an entry that expands beyond its
// declared size, and reads and writes interrupted by signals.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "program/faults/fixtures.h"
#include "program/faults/zip_fixture.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(InputFaults, ADirectoryAsInputFailsWithoutOutput) {
  struct Case {
    const char* name;
    const char* err;
  };
  const Case cases[] = {
      {"world", "Parsing SQL file: world\nError: Cannot read world: Is a directory\n"},
      {"world.zip", "Extracting world.zip...\nError: Cannot read world.zip: Is a directory\n"},
      {"world.sql", "Parsing SQL file: world.sql\nError: Cannot read world.sql: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir / c.name);
    RunOptions options;
    options.cwd = dir.path();
    RunResult r = run_vexmark({"-i", c.name}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // The directory stands alone and empty, as before the run.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir / c.name));
  }
}

TEST(InputFaults, AnEntryInAMissingDirectoryIsNotExtracted) {
  TempDir dir;
  const auto zip = dir.write("world.zip", make_zip({deflated_entry("dump/world.sql", creature_dump(2))}));
  TempDir work;
  RunOptions options;
  options.cwd = work.path();
  RunResult r = run_vexmark({"-i", zip.string()}, options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(ends_with(r.err, "Error: Cannot open the directory " + (work / "dump").string() +
                                   ": No such file or directory\n"))
      << r.err;
  EXPECT_EQ(listing(work.path()), "");
}

TEST(InputFaults, AnEntryThatExpandsBeyondItsDeclaredSizeIsStopped) {
  // 16 MiB of one byte deflates to a few KiB; the headers claim 1000 bytes.
  const std::uint32_t declared = 1000;
  TempDir dir;
  const auto zip =
      dir.write("bomb.zip", make_zip({deflated_entry("world.sql", std::string(16 << 20, 'a'), declared)}));
  TempDir work;
  RunOptions options;
  options.cwd = work.path();
  RunResult r = run_vexmark({"-i", zip.string()}, options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "Extracting " + zip.string() + "...\nParsing SQL file: " + (work / "world.sql").string() + "\n" +
                "Error: invalid ZIP archive: entry world.sql holds more data than its declared size\n");
  // Nothing of the entry stands under its name, not even the declared 1000 bytes.
  EXPECT_EQ(listing(work.path()), "");
}

TEST(InputFaults, InterruptedReadsAndWritesAreRetried) {
  // The shim fails every second read and write with EINTR, across extraction,
  // scanning and both writers; the outputs must match an undisturbed run.
  TempDir dir;
  const auto zip =
      dir.write("world.zip",
                make_zip({stored_entry("notes.txt", "x"), deflated_entry("world.sql", creature_dump(500))}));
  const std::vector<std::string> args{"-i", zip.string(), "-o", "out.json", "-b", "out.bin"};
  TempDir clean, interrupted;
  RunOptions options;
  options.cwd = clean.path();
  RunResult expected = run_vexmark(args, options);
  ASSERT_EQ(expected.exit_status, 0) << expected.err;

  options.cwd = interrupted.path();
  options.env["LD_PRELOAD"] = VEXMARK_EINTR_SHIM;
  // A sanitizer runtime expects to be loaded first; the shim only forwards to it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  RunResult r = run_vexmark(args, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The status lines name the working directory, which differs between the runs.
  std::string expected_err = expected.err;
  const std::string clean_dir = clean.path().string();
  expected_err.replace(expected_err.find(clean_dir), clean_dir.size(), interrupted.path().string());
  EXPECT_EQ(r.err, expected_err);
  for (const char* name : {"world.sql", "out.json", "out.bin"}) {
    EXPECT_EQ(interrupted.read(name), clean.read(name)) << name;
  }
}

}  // namespace
}  // namespace vexmark::testing
