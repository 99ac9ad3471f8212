// The extraction stage seen through the program: status line, error report, exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark {
namespace {

using testing::run_vexmark;
using testing::RunOptions;
using testing::source_path;
using testing::TempDir;

// One archive that must fail, with the text expected after "Error: " on standard error. The text
// is compared whole, so a reworded message in the program has to be changed here too.
struct RouteCase {
  const char* fixture;
  std::string error;
  // The entry whose data fails, already being scanned when the decoder finds
  // the fault; empty when the archive fails before that.
  std::string scanned = "";
};

TEST(ExtractThroughTheProgram, ReportsEachFailureAndExitsWithOne) {
  const std::vector<RouteCase> cases = {
      {"empty.zip", "No SQL file found in zip"},
      {"aes.zip", "password required for encrypted entry secret.sql"},
      {"unknown-method.zip", "unsupported compression method 42 in entry odd.bin"},
      {"truncated.zip", "not a ZIP archive: no end of central directory record"},
      {"cut-deflate.zip", "invalid ZIP archive: compressed data ends early", "cut.sql"},
      {"traversal-parent.zip", "refusing to extract entry ../world.sql: its name leaves the working directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    TempDir dir;
    // The same string goes to the program and into the expected "Extracting" line, since the
    // status line repeats the path as given.
    std::string archive = source_path(std::string("tests/archive/data/") + c.fixture).string();
    RunOptions options;
    options.cwd = dir.path();
    auto result = run_vexmark({"-i", archive}, options);
    EXPECT_EQ(result.exit_status, 1);
    // For cut-deflate.zip this is "Parsing SQL file: ", the path of cut.sql in the temporary
    // directory and a line end; for the other cases it is empty, so the error follows the
    // "Extracting" line directly.
    const std::string scanning = c.scanned.empty() ? "" : "Parsing SQL file: " + (dir / c.scanned).string() + "\n";
    std::string expected = "Extracting " + archive + "...\n";
    expected += scanning;
    expected += "Error: " + c.error + "\n";
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(result.out, "");
    // Holds for cut.sql as well, whose decoding had already begun: a partly written dump must be
    // gone once the program exits.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// Every compression method must give the table that the plain dump gives.
TEST(ExtractThroughTheProgram, GivesTheTableOfThePlainDumpForEveryMethod) {
  TempDir plain_dir;
  RunOptions plain_options;
  plain_options.cwd = plain_dir.path();
  auto plain = run_vexmark({"-i", source_path("tests/archive/data/dump.sql").string(), "-o", "-"}, plain_options);
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  // Two empty outputs would compare equal below, so the reference must first be shown to hold a
  // known row.
  ASSERT_NE(plain.out.find("\"drudge\""), std::string::npos) << plain.out;

  // Nine archives for eight methods: method-lzma.zip and lzma-sized.zip both use method 14.
  for (const char* name : {"method-stored.zip", "method-deflate.zip", "method-deflate64.zip", "method-bzip2.zip",
                           "method-lzma.zip", "lzma-sized.zip", "method-zstd.zip", "method-xz.zip",
                           "method-ppmd.zip"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    auto result = run_vexmark({"-i", source_path(std::string("tests/archive/data/") + name).string(), "-o", "-"},
                              options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, plain.out);
  }
}

}  // namespace
}  // namespace vexmark
