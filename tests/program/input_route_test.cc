// How a local input is classified: a final component whose extension is
// exactly "zip" is extracted, and so is any other input that begins with a ZIP
// signature; everything else goes to the scanner as it is, every byte of it,
// after its status line, which comes also when the input cannot be opened.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark {
namespace {

using testing::read_file;
using testing::run_vexmark;
using testing::RunOptions;
using testing::RunResult;
using testing::source_path;
using testing::TempDir;

// Runs `-i input -o -` in `dir`, feeding `stdin_data`.
RunResult run_in(const TempDir& dir, const std::string& input, const std::string& stdin_data = "") {
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = stdin_data;
  return run_vexmark({"-i", input, "-o", "-"}, options);
}

TEST(InputRoute, AnArchiveIsKnownByItsBytesWhateverItsName) {
  const std::string archive = read_file(source_path("examples/sample-world.zip"));
  TempDir named_dir;
  testing::write_file(named_dir / "world.zip", archive);
  const RunResult named = run_in(named_dir, "world.zip");
  ASSERT_EQ(named.exit_status, 0) << named.err;
  for (const char* name : {"WORLD.ZIP", "world.dat", "world"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    testing::write_file(dir / name, archive);
    const RunResult result = run_in(dir, name);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, named.out);
    std::string expected_err = named.err;
    expected_err.replace(expected_err.find("world.zip"), 9, name);
    expected_err.replace(expected_err.find(named_dir.path().string()), named_dir.path().string().size(),
                         dir.path().string());
    EXPECT_EQ(result.err, expected_err);
    EXPECT_EQ(dir.read("sample-world.sql"), named_dir.read("sample-world.sql"));
  }
  // An empty archive is one too: it holds no dump.
  TempDir dir;
  testing::write_file(dir / "empty.dat", read_file(source_path("tests/archive/data/empty.zip")));
  const RunResult empty = run_in(dir, "empty.dat");
  EXPECT_EQ(empty.exit_status, 1);
  EXPECT_EQ(empty.err, "Extracting empty.dat...\nError: No SQL file found in zip\n");
}

// An archive is read from its end, which a pipe cannot give: refused as one
// named "*.zip" is, before a file is made.
TEST(InputRoute, AnArchiveThroughAPipeIsRefused) {
  ::signal(SIGPIPE, SIG_IGN);  // the program may end before it takes what is fed to it
  const std::string archive = read_file(source_path("examples/sample-world.zip"));
  const std::string error = "Error: cannot read a ZIP archive from a pipe: it must be a seekable file\n";
  TempDir dir;
  const RunResult from_stdin = run_in(dir, "/dev/stdin", archive);
  EXPECT_EQ(from_stdin.exit_status, 1);
  EXPECT_EQ(from_stdin.err, "Extracting /dev/stdin...\n" + error);

  // A FIFO, its writer holding it open.
  const std::filesystem::path fifo = dir / "world";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
  const RunResult from_fifo = run_in(dir, fifo.string());
  ::close(writer);
  EXPECT_EQ(from_fifo.exit_status, 1);
  EXPECT_EQ(from_fifo.err, "Extracting " + fifo.string() + "...\n" + error);
  std::filesystem::remove(fifo);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The first bytes looked at are scanned too: from a file, and from a pipe,
// which cannot give them twice.
TEST(InputRoute, TextIsScannedWholeAfterItsFirstBytesAreLookedAt) {
  const std::string dump = read_file(source_path("examples/sample-world.sql"));
  TempDir plain_dir;
  testing::write_file(plain_dir / "dump.sql", dump);
  const RunResult plain = run_in(plain_dir, "dump.sql");
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  ASSERT_NE(plain.out, "{}");
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a dump", dump},
      {"a dump after a line beginning with PK", "PK\n" + dump},
      {"a dump after the three bytes of a signature", std::string("PK\x03\n", 4) + dump},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    testing::write_file(dir / "dump.dat", c.text);
    const RunResult from_file = run_in(dir, "dump.dat");
    EXPECT_EQ(from_file.exit_status, 0) << from_file.err;
    EXPECT_EQ(from_file.out, plain.out);
    const RunResult from_pipe = run_in(dir, "/dev/stdin", c.text);
    EXPECT_EQ(from_pipe.exit_status, 0) << from_pipe.err;
    EXPECT_EQ(from_pipe.out, plain.out);
  }
}

// The status line comes first, also when the open fails.
TEST(InputRoute, RunOnAMissingDumpPrintsTheScanLineThenTheError) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  const RunResult run = run_vexmark({"-i", "absent.sql"}, options);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "Parsing SQL file: absent.sql\nError: Cannot open absent.sql: No such file or directory\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace vexmark
