// Faults of the standard streams and of the output devices, through the real
// binary: a full device, a pipe whose reader is gone, closed descriptors at start.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "program/faults/fixtures.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

// Handed to posix_spawn below, so the child runs with the test process's own environment.
extern char** environ;

namespace vexmark::testing {
namespace {

// The size check has to come first: for a text shorter than the tail the subtraction would wrap
// around and compare would throw std::out_of_range instead of giving false.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A directory with a small dump, and the outputs of an undisturbed run over it.
class StreamFaults : public ::testing::Test {
 protected:
  // The undisturbed run leaves clean.json and clean.bin beside the dump, so every listing taken
  // later includes them. A failed assertion here keeps the test body from running, so no test
  // compares against missing reference outputs.
  void SetUp() override {
    dump_ = dir_.write("dump.sql", creature_dump(3));
    RunOptions options;
    options.cwd = dir_.path();
    RunResult clean = run_vexmark({"-i", dump_.string(), "-o", "clean.json", "-b", "clean.bin"}, options);
    ASSERT_EQ(clean.exit_status, 0) << clean.err;
    json_ = dir_.read("clean.json");
    binary_ = dir_.read("clean.bin");
    // An empty reference would let the later comparisons pass on a run that wrote nothing.
    ASSERT_FALSE(json_.empty());
  }

  TempDir dir_;
  std::filesystem::path dump_;
  std::string json_, binary_;
};

TEST_F(StreamFaults, AFullDeviceFailsTheRunWithTheSystemsError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool stdout_to_full;
    // Part of the expected standard error: a table sent to standard output is announced by no
    // status line, hence the empty or shorter texts below.
    const char* written;    // the status lines after the scan's
    const char* full;       // the full file as the error names it
    const char* remaining;  // what the run leaves in the directory besides the fixture
  };
  const Case cases[] = {
      {"json file", {"-o", "/dev/full"}, false, "Writing JSON to /dev/full...\n", "/dev/full", ""},
      {"json on stdout", {"-o", "-"}, true, "", "standard output", ""},
      {"binary file after the json",
       {"-o", "out.json", "-b", "/dev/full"},
       false,
       "Writing JSON to out.json...\nWriting compact binary to /dev/full...\n",
       "/dev/full",
       "out.json"},
      {"binary on stdout after the json",
       {"-o", "out.json", "-b", "-"},
       true,
       "Writing JSON to out.json...\n",
       "standard output",
       "out.json"},
  };
  // Taken once before the loop, when only the dump and the clean outputs exist; each case is
  // measured against it.
  const std::string fixture = listing(dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An out.json left by the case before would otherwise pass for this one's. Removing a name
    // that does not exist is no error.
    std::filesystem::remove(dir_ / "out.json");
    RunOptions options;
    options.cwd = dir_.path();
    if (c.stdout_to_full) options.stdout_file = "/dev/full";
    std::vector<std::string> args{"-i", dump_.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_vexmark(args, options);
    EXPECT_EQ(r.exit_status, 1);
    // The whole text is compared, so the device error must be the last line and must appear once,
    // after the status lines of the stages that were reached.
    EXPECT_EQ(r.err, "Parsing SQL file: " + dump_.string() +
                         "\nWriting 3 creatures (filtered out 0 with no resists or all 1.0)\n" + c.written +
                         "Error: Cannot write to " + c.full + ": No space left on device\n");
    // The JSON table is written before the binary one, so a binary table that fails leaves a
    // complete out.json. When the JSON itself fails, the directory must look just as it did before
    // the run.
    if (*c.remaining != 0) {
      EXPECT_EQ(dir_.read(c.remaining), json_);
      EXPECT_EQ(listing(dir_.path()), fixture + fmt::format("{} {}\n", c.remaining, json_.size()));
    } else {
      EXPECT_EQ(listing(dir_.path()), fixture);
    }
  }
}

TEST_F(StreamFaults, AFullStandardErrorLosesOnlyTheStatusLines) {
  RunOptions options;
  options.cwd = dir_.path();
  // The shell opens /dev/full as descriptor 2 and exec then replaces the shell, so the exit status
  // is the program's own. The binary table goes to standard output, where it can be compared
  // although no status line gets through.
  RunResult r = run_shell("exec \"$0\" \"$@\" 2>/dev/full",
                          {"-i", dump_.string(), "-o", "out.json", "-b", "-"}, options);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(dir_.read("out.json"), json_);
  EXPECT_EQ(r.out, binary_);
}

// Standard output is a pipe whose read end was closed before the program started,
// so the very first write meets it, however small the table.
RunResult run_into_closed_pipe(const std::vector<std::string>& args, const TempDir& dir) {
  int fds[2];
  // Close-on-exec keeps the pipe's original descriptors out of the child; the copy that dup2 makes
  // as descriptor 1 does not carry the flag and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  ::close(fds[0]);
  const std::string err_path = (dir / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // File actions run in the order they were added: this file is opened before the change of
  // directory, so its path means the same to the child as to read_file below.
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  std::vector<std::string> strings{vexmark_launcher().string()};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  // These pointers lead into the strings themselves, so the vector must not change between here
  // and the spawn.
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawn returns its error number. The check waits until the actions and the write end are
  // released, so the throw leaks neither.
  if (rc != 0) throw std::runtime_error("spawn failed");
  int status = 0;
  // A signal to the test process can interrupt the wait; only EINTR is retried.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  RunResult result;
  // A child either exits or is killed by a signal, so just one of these applies and the other
  // field keeps its default.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.err = read_file(err_path);
  std::filesystem::remove(err_path);
  return result;
}

TEST_F(StreamFaults, APipeWithoutReaderIsAnOrdinaryWriteError) {
  const std::vector<std::string> outputs[] = {{"-o", "-"}, {"-o", "out.json", "-b", "-"}};
  for (const auto& output : outputs) {
    SCOPED_TRACE(output.back());
    std::vector<std::string> args{"-i", dump_.string()};
    args.insert(args.end(), output.begin(), output.end());
    RunResult r = run_into_closed_pipe(args, dir_);
    // By default SIGPIPE kills a process that writes to a pipe without a reader. No signal and
    // exit status 1 together show that the write came back as EPIPE and was reported.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(ends_with(r.err, "Error: Cannot write to standard output: Broken pipe\n")) << r.err;
  }
}

// An open takes the lowest free descriptor number, so with 0, 1 or 2 closed an output file could
// land there and receive status lines or the other table. Comparing both files byte for byte would
// show such a mix.
TEST_F(StreamFaults, ClosedStandardDescriptorsAreNeverHandedToOutputFiles) {
  struct Case {
    const char* name;
    bool in, out, err;
  };
  const Case cases[] = {
      {"stdin", true, false, false},
      {"stdout", false, true, false},
      {"stderr", false, false, true},
      {"all three", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "out.json");
    std::filesystem::remove(dir_ / "out.bin");
    RunOptions options;
    options.cwd = dir_.path();
    options.close_stdin = c.in;
    options.close_stdout = c.out;
    options.close_stderr = c.err;
    RunResult r = run_vexmark({"-i", dump_.string(), "-o", "out.json", "-b", "out.bin"}, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(dir_.read("out.json"), json_);
    EXPECT_EQ(dir_.read("out.bin"), binary_);
    EXPECT_EQ(r.out, "");
    // The status lines must arrive unless descriptor 2 was the one closed, and then nothing may be
    // captured.
    EXPECT_EQ(r.err.empty(), c.err);
  }
}

TEST_F(StreamFaults, AClosedStandardOutputFailsTheTableSentThere) {
  // Reopened on /dev/null at start, so that no file takes its place; a table
  // asked for on it must fail rather than vanish, while the JSON file written
  // before stays whole and does not receive the binary table.
  RunOptions options;
  options.cwd = dir_.path();
  options.close_stdout = true;
  RunResult r = run_vexmark({"-i", dump_.string(), "-o", "out.json", "-b", "-"}, options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(ends_with(r.err, "Error: Cannot write to standard output: Bad file descriptor\n")) << r.err;
  EXPECT_EQ(dir_.read("out.json"), json_);

  // The same options again, now with the JSON table as the one sent to the closed descriptor.
  r = run_vexmark({"-i", dump_.string(), "-o", "-"}, options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(ends_with(r.err, "Error: Cannot write to standard output: Bad file descriptor\n")) << r.err;
}

}  // namespace
}  // namespace vexmark::testing
