#pragma once
// Runs the built vexmark binary as a child process and captures what it did.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexmark::testing {

struct RunOptions {
  std::filesystem::path cwd;                              // working directory; the test's own when empty
  std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt) on top of ours
  std::string stdin_data;                                 // fed to standard input
  bool close_stdin = false;                               // start with descriptor 0 closed
  bool close_stdout = false;                              // start with descriptor 1 closed
  bool close_stderr = false;                              // start with descriptor 2 closed
  std::optional<std::filesystem::path> stdout_file;       // send standard output to this file instead
  std::string program;                                    // the binary; vexmark when empty
  std::string argv0;                                      // argv[0]; "vexmark" when empty
  int timeout_seconds = 120;
};

struct RunResult {
  int exit_status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;        // the signal that ended the process, if any
  std::string out;       // standard output (empty when sent to a file)
  std::string err;       // standard error
};

// Runs vexmark with `args` (without argv[0]) and waits for it.
RunResult run_vexmark(const std::vector<std::string>& args, const RunOptions& options = {});

// The path of the built binary.
std::filesystem::path vexmark_binary();

// A program of this machine that runs the built binary with its arguments:
// the binary itself, or in a cross build a script that starts it under the
// emulator. For tests that hand the program to a shell or to unshare.
std::filesystem::path vexmark_launcher();

// The command that runs programs of the build (qemu-user in a cross build),
// empty when they run natively. run_vexmark starts vexmark through it.
std::vector<std::string> emulator();

// Whether the programs of the build run under an emulator.
bool under_emulator();

// What a child is started with: the file to execute and its argv.
struct Command {
  std::string executable;
  std::vector<std::string> argv;
};

// The command that runs `program` as `argv0` with `args`; vexmark itself goes
// through the emulator in a cross build.
Command command_for(const std::string& program, const std::string& argv0,
                    const std::vector<std::string>& args);

// Our environment with `changes` applied: a name set to its value, or unset.
std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& changes);

}  // namespace vexmark::testing
