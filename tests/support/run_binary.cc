/*
 * Runs a program with chosen arguments, environment and descriptors, and returns its output and
 * how it ended. command_for works out the file and argv, with the emulator in front when there is
 * one, and child_environment builds the variables. run_vexmark does both before it forks, which
 * leaves the child only descriptors, directory and signal to set before it executes. The parent
 * then serves the pipes in one poll loop and reaps the child.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vexmark::testing {

std::filesystem::path vexmark_binary() { return VEXMARK_BINARY; }

std::filesystem::path vexmark_launcher() { return VEXMARK_LAUNCHER; }

std::vector<std::string> emulator() {
  // The emulator and its arguments, separated by spaces.
  std::vector<std::string> words;
  const std::string list = VEXMARK_EMULATOR;
  for (std::size_t start = 0; start < list.size();) {
    // At the last word find returns npos, which min turns into the length. "a  b" gives "a" from 0
    // to 1, nothing from 2 to 2, and "b" from 3 to 4.
    std::size_t end = std::min(list.find(' ', start), list.size());
    if (end > start) words.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

bool under_emulator() { return !emulator().empty(); }

std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    // A name that gets a new value is left out here too, so the second loop adds no duplicate.
    if (changes.count(key) == 0) env.push_back(entry);
  }
  for (const auto& [key, value] : changes) {
    if (value) env.push_back(key + "=" + *value);
  }
  return env;
}

// vexmark under the emulator is started as qemu, whose -0 sets the argv[0]
// the program sees.
Command command_for(const std::string& program, const std::string& argv0,
                    const std::vector<std::string>& args) {
  Command command{program, {argv0}};
  if (program == vexmark_binary().string() && under_emulator()) {
    command.argv = emulator();
    command.argv.insert(command.argv.end(), {"-0", argv0, program});
    // execve searches no PATH, so the emulator's first word has to be a path.
    command.executable = command.argv[0];
  }
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  return command;
}

RunResult run_vexmark(const std::vector<std::string>& args, const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // The original descriptors close on execve while the dup2 copies stay open. Otherwise the child
  // would hold the write end of its own standard input and never see it end.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const std::string program = options.program.empty() ? vexmark_binary().string() : options.program;
  Command command = command_for(program, options.argv0.empty() ? "vexmark" : options.argv0, args);
  std::vector<std::string>& argv_strings = command.argv;
  const std::string& executable = command.executable;
  std::vector<char*> argv;
  // These pointers lead into the strings of command, which must stay unchanged until execve.
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = child_environment(options.env);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A failed set-up shows as exit status 127. _exit skips the exit handlers and stdio buffers
    // copied from the parent.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in_pipe[0], 0);
    if (options.stdout_file) {
      int fd = ::open(options.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0) ::_exit(127);
      ::dup2(fd, 1);
    } else {
      ::dup2(out_pipe[1], 1);
    }
    ::dup2(err_pipe[1], 2);
    // Closing comes last, since the dup2 calls above would open these descriptors again.
    if (options.close_stdin) ::close(0);
    if (options.close_stdout) ::close(1);
    if (options.close_stderr) ::close(2);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(executable.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  RunResult result;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  // With nothing to send, closing the write end gives the child end of file straight away.
  if (options.stdin_data.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  // An output ends when its last writer closes it, so a descendant that keeps a pipe open keeps
  // the loop going until the deadline.
  bool out_open = true, err_open = true;
  char buffer[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    int r = ::poll(fds, n, 1000);
    // After EINTR the revents are still the zeros set above, so the pass below does nothing and
    // the loop polls again.
    if (r < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      // A closed writer can show up as POLLHUP without POLLIN, so any event leads to the read,
      // whose 0 then ends that stream.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = ::write(in_fd, options.stdin_data.data() + written, options.stdin_data.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == options.stdin_data.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        if (fds[i].fd == out_pipe[0])
          out_open = false;
        else
          err_open = false;
        continue;
      }
      (fds[i].fd == out_pipe[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Still open when the loop ended before all input was written.
  if (in_fd >= 0) ::close(in_fd);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // exit_status keeps its -1 here; a child killed at the deadline reports SIGKILL.
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace vexmark::testing
