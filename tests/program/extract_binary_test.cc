// The extraction stage seen through the program: status line, error report, exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/zip_fixtures.h"

namespace vexmark {
namespace {

using testing::read_file;
using testing::run_vexmark;
using testing::RunOptions;
using testing::source_path;
using testing::TempDir;
using testing::zip_fixture;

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
      {"traversal-parent.zip",
       "refusing to extract entry ../world.sql: its name leaves the working directory"},
      {"prefix-bad-offset.zip", "invalid ZIP archive: damaged central directory"},
      {"prefix-bad-directory.zip", "invalid ZIP archive: damaged central directory"},
      {"zip64-locator-nowhere.zip", "invalid ZIP archive: ZIP64 end of central directory record not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    TempDir dir;
    std::string archive = zip_fixture(c.fixture).string();
    RunOptions options;
    options.cwd = dir.path();
    auto result = run_vexmark({"-i", archive}, options);
    EXPECT_EQ(result.exit_status, 1);
    std::string expected = "Extracting " + archive + "...\n";
    if (!c.scanned.empty()) expected += "Parsing SQL file: " + (dir / c.scanned).string() + "\n";
    expected += "Error: " + c.error + "\n";
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// The archives that hold the dump: one per compression method (named
// "method-*.zip"), LZMA data ended by the entry's size, bytes in front of the
// archive (a self-extractor's stub, junk before a ZIP64 archive) and a false ZIP64
// locator at the end of the last entry's name.
std::vector<std::string> dump_archives() {
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(source_path("tests/platform/zip/data"))) {
    std::string name = file.path().filename().string();
    if (name.starts_with("method-") && name.ends_with(".zip")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const char* name : {"lzma-sized.zip", "prefix-stub.zip", "prefix-zip64.zip", "locator-like-name.zip"})
    names.emplace_back(name);
  return names;
}

// Each archive writes the dump byte for byte and gives the table that the plain dump gives.
TEST(ExtractThroughTheProgram, ReadsEveryArchiveOfTheDumpAsThePlainDump) {
  const std::string dump = read_file(source_path("tests/archive/data/dump.sql"));
  TempDir plain_dir;
  RunOptions plain_options;
  plain_options.cwd = plain_dir.path();
  auto plain =
      run_vexmark({"-i", source_path("tests/archive/data/dump.sql").string(), "-o", "-"}, plain_options);
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  ASSERT_NE(plain.out.find("\"drudge\""), std::string::npos) << plain.out;

  const std::vector<std::string> archives = dump_archives();
  ASSERT_GE(archives.size(), 8u + 4u);  // the data directory was found
  for (const std::string& name : archives) {
    SCOPED_TRACE(name);
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    std::string archive = zip_fixture(name).string();
    auto result = run_vexmark({"-i", archive, "-o", "-"}, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), "Extracting " + archive + "...\n");
    EXPECT_EQ(result.out, plain.out);
    ASSERT_TRUE(dir.exists("dump.sql"));
    EXPECT_TRUE(dir.read("dump.sql") == dump);
  }
}

// A ZIP archive is read from its end: through a pipe or a FIFO it is refused with a
// message about the input, before anything is read from it.
TEST(ExtractThroughTheProgram, RefusesAnArchiveThatCannotBeSeeked) {
  ::signal(SIGPIPE, SIG_IGN);  // the program may end before it takes what is fed to it
  const std::string archive = read_file(zip_fixture("comment.zip"));
  const std::string error = "cannot read a ZIP archive from a pipe: it must be a seekable file";

  TempDir dir;
  std::filesystem::path fifo = dir / "fifo.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing, so that the program's open does not wait for a writer.
  int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
  RunOptions options;
  options.cwd = dir.path();
  auto from_fifo = run_vexmark({"-i", fifo.string()}, options);
  ::close(writer);
  EXPECT_EQ(from_fifo.exit_status, 1);
  EXPECT_EQ(from_fifo.err, "Extracting " + fifo.string() + "...\nError: " + error + "\n");

  // Standard input, a pipe here, named through a link whose extension is "zip".
  std::filesystem::path link = dir / "stdin.zip";
  std::filesystem::create_symlink("/dev/stdin", link);
  options.stdin_data = archive;
  auto from_stdin = run_vexmark({"-i", link.string()}, options);
  EXPECT_EQ(from_stdin.exit_status, 1);
  EXPECT_EQ(from_stdin.err, "Extracting " + link.string() + "...\nError: " + error + "\n");
  EXPECT_FALSE(dir.exists("c.sql"));
}

}  // namespace
}  // namespace vexmark
