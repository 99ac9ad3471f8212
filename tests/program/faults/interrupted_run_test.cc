// Runs ended by a signal, a failed write or a second run beside them: every
// final name holds its old content or the new complete one, and nothing of the
// run's own making is left behind.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "program/faults/fixtures.h"
#include "program/faults/zip_fixture.h"
#include "support/local_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A vexmark run in the background, its standard error in a file, so that the
// test can act while it is at work.
class BackgroundRun {
 public:
  BackgroundRun(const std::vector<std::string>& args, const fs::path& cwd,
                const std::map<std::string, std::optional<std::string>>& env, const fs::path& stderr_file,
                int stderr_fd = -1) {
    Command command = command_for(vexmark_binary().string(), "vexmark", args);
    std::vector<std::string> env_strings = child_environment(env);
    std::vector<char*> argv, envp;
    for (auto& s : command.argv) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string& program = command.executable;
    pid_ = ::fork();
    if (pid_ == 0) {
      // The run stands for a program started in the foreground: signals at
      // their defaults, whatever the test runner was started with (a shell's
      // background job ignores SIGINT, which the run would then keep ignoring).
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGXCPU}) ::signal(s, SIG_DFL);
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // SIGXCPU's default action dumps core, which would leave a file behind.
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      const int err =
          stderr_fd >= 0 ? stderr_fd : ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (::chdir(cwd.c_str()) != 0 || err < 0) ::_exit(127);
      ::dup2(err, 2);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  ~BackgroundRun() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }

  void send(int signal_number) const { ::kill(pid_, signal_number); }

  // The raw wait status.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
};

// Waits up to 20 seconds for `condition`.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The names under `dir`, recursively, hidden ones included.
std::vector<std::string> names_under(const fs::path& dir) {
  // Files come and go while the run works: a listing that meets a vanished one
  // stops there rather than throwing.
  std::vector<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().lexically_relative(dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// True when a name under `dir` holds `part`.
bool has_name_holding(const fs::path& dir, const std::string& part) {
  for (const std::string& name : names_under(dir)) {
    if (name.find(part) != std::string::npos) return true;
  }
  return false;
}

bool has_temporary_file(const fs::path& dir) { return has_name_holding(dir, ".vexmark-"); }

// The environment that preloads the shim. A sanitizer runtime expects to be
// loaded first; the shim only forwards to it.
std::map<std::string, std::optional<std::string>> preloaded_shim(const std::string& match) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", VEXMARK_SLOW_IO_SHIM},
          {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"},
          {"VEXMARK_SHIM_MATCH", match}};
}

std::map<std::string, std::optional<std::string>> shim(const std::string& match,
                                                       const std::string& delay_ms) {
  auto env = preloaded_shim(match);
  env["VEXMARK_SHIM_DELAY_MS"] = delay_ms;
  return env;
}

const std::string OLD_DUMP = "-- the dump of an earlier run\n";
const std::string OLD_TABLE = "{\"1\": \"the table of an earlier run\"}\n";

class InterruptedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(work);
    dump = creature_dump(3000);
    zip = root.write("world.zip", make_zip({deflated_entry("world.sql", dump)}));
  }

  fs::path err_file() const { return root / "stderr.txt"; }
  std::string err() const { return read_file(err_file()); }

  TempDir root;
  fs::path work = root / "work";
  std::string dump;
  fs::path zip;
};

struct StageCase {
  const char* title;
  std::vector<std::string> args;
  std::string shim_match;  // the descriptors whose reads and writes are slowed
  // How long each of those calls is held: long enough that a loaded machine
  // still sees the stage at work, however few calls it makes.
  const char* delay_ms;
  std::function<bool(const fs::path& work, const std::string& err)> at_work;
};

// Each stage is held at work by slowed reads or writes, then signalled: the
// process ends by that signal, its final names hold what they held before and
// no temporary file is left.
TEST_F(InterruptedRun, ASignalInAnyStageLeavesTheFinalNamesAsTheyWere) {
  const std::vector<StageCase> stages = {
      {"extraction",
       {"-i", zip.string(), "-o", "out.json"},
       ".world.sql.vexmark-",
       "1000",
       [](const fs::path& w, const std::string&) { return has_temporary_file(w); }},
      {"scan",
       {"-i", "world.sql", "-o", "out.json"},
       "/world.sql",
       "500",
       [](const fs::path&, const std::string& e) {
         return e.find("Parsing SQL file: world.sql\n") != std::string::npos;
       }},
      {"writing the JSON",
       {"-i", "world.sql", "-o", "out.json"},
       ".out.json.vexmark-",
       "500",
       [](const fs::path& w, const std::string&) { return has_temporary_file(w); }},
      // The binary table goes out in a single write.
      {"writing the binary",
       {"-i", "world.sql", "-o", "-", "-b", "out.json"},
       ".out.json.vexmark-",
       "2000",
       [](const fs::path& w, const std::string&) { return has_temporary_file(w); }},
  };
  for (const StageCase& stage : stages) {
    // SIGXCPU is what the CPU-time limit sends.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGXCPU}) {
      SCOPED_TRACE(std::string(stage.title) + ", signal " + std::to_string(signal_number));
      fs::remove_all(work);
      fs::create_directory(work);
      write_file(work / "out.json", OLD_TABLE);
      // The scan reads the dump from its start; the extraction replaces an older one.
      write_file(work / "world.sql", stage.args[1] == "world.sql" ? dump : OLD_DUMP);
      const std::string before_dump = read_file(work / "world.sql");
      BackgroundRun run(stage.args, work, shim(stage.shim_match, stage.delay_ms), err_file());
      ASSERT_TRUE(eventually([&] { return stage.at_work(work, err()); })) << err();
      run.send(signal_number);
      const int status = run.wait();
      ASSERT_TRUE(WIFSIGNALED(status)) << err();
      EXPECT_EQ(WTERMSIG(status), signal_number);
      EXPECT_EQ(read_file(work / "out.json"), OLD_TABLE);
      EXPECT_EQ(read_file(work / "world.sql"), before_dump);
      EXPECT_EQ(names_under(work), (std::vector<std::string>{"out.json", "world.sql"}));
      EXPECT_EQ(err().find("Done"), std::string::npos);
    }
  }
}

// A signal that lands the moment a temporary file or the private directory is
// made, before the run goes on, still finds it listed for removal.
TEST_F(InterruptedRun, ASignalRightAfterATemporaryNameIsMadeLeavesNothing) {
  nlohmann::json document = {
      {"assets", {{{"name", "world.zip"}, {"browser_download_url", "{base}/download"}}}}};
  LocalServer server(
      {{LATEST_RELEASE_PATH, {{"body", document.dump()}}}, {"/download", {{"body_file", zip.string()}}}});
  struct Case {
    const char* title;
    std::vector<std::string> args;
    std::string made;  // a part of the name whose making holds the run
    bool download;
  };
  const Case cases[] = {
      {"the JSON table", {"-i", "world.sql", "-o", "out.json"}, ".out.json.vexmark-", false},
      {"the binary table", {"-i", "world.sql", "-o", "-", "-b", "out.bin"}, ".out.bin.vexmark-", false},
      {"the dump", {"-i", zip.string(), "-o", "out.json"}, ".world.sql.vexmark-", false},
      {"the private directory", {"-o", "out.json"}, ".vexmark-", true},
      {"the download", {"-o", "out.json"}, ".world.zip.vexmark-", true},
  };
  for (const Case& c : cases) {
    for (int signal_number : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.title) + ", signal " + std::to_string(signal_number));
      fs::remove_all(work);
      fs::create_directory(work);
      write_file(work / "out.json", OLD_TABLE);
      if (!c.download) write_file(work / "world.sql", dump);
      const std::vector<std::string> before = names_under(work);
      auto env = preloaded_shim("");
      env["VEXMARK_SHIM_HOLD_CREATED"] = c.made;
      env["VEXMARK_SHIM_DELAY_MS"] = "20000";
      if (c.download) {
        for (const auto& [name, value] : server.client_environment()) env[name] = value;
      }
      BackgroundRun run(c.args, work, env, err_file());
      ASSERT_TRUE(eventually([&] { return has_name_holding(work, c.made); })) << err();
      run.send(signal_number);
      const int status = run.wait();
      ASSERT_TRUE(WIFSIGNALED(status)) << err();
      EXPECT_EQ(WTERMSIG(status), signal_number);
      EXPECT_EQ(names_under(work), before);
      EXPECT_EQ(read_file(work / "out.json"), OLD_TABLE);
    }
  }
}

TEST_F(InterruptedRun, ASignalDuringTheDownloadRemovesThePrivateDirectory) {
  const std::string body(200000, 'z');
  nlohmann::json document = {
      {"assets", {{{"name", "world.zip"}, {"browser_download_url", "{base}/download"}}}}};
  LocalServer server({{LATEST_RELEASE_PATH, {{"body", document.dump()}}},
                      {"/download", {{"body", body}, {"stall_after", 50000}, {"stall", 25}}}});
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    for (bool keep : {false, true}) {
      fs::remove_all(work);
      fs::create_directory(work);
      write_file(work / "world.zip", "the archive kept by an earlier run");
      std::vector<std::string> args;
      if (keep) args.emplace_back("-k");
      BackgroundRun run(args, work, server.client_environment(), err_file());
      ASSERT_TRUE(eventually([&] {
        for (const std::string& name : names_under(work)) {
          std::error_code error;
          if (name.find("/.world.zip.vexmark-") != std::string::npos &&
              fs::file_size(work / name, error) >= 50000 && !error) {
            return true;
          }
        }
        return false;
      })) << err();
      run.send(signal_number);
      const int status = run.wait();
      ASSERT_TRUE(WIFSIGNALED(status)) << err();
      EXPECT_EQ(WTERMSIG(status), signal_number);
      EXPECT_EQ(names_under(work), std::vector<std::string>{"world.zip"});
      EXPECT_EQ(read_file(work / "world.zip"), "the archive kept by an earlier run");
    }
  }
}

// With -k the dump is written while the archive still arrives, under a
// temporary name of the private directory: a signal then removes it with the
// rest.
TEST_F(InterruptedRun, ASignalWhileTheDumpIsWrittenAheadOfTheDownloadRemovesIt) {
  const std::string archive =
      make_zip({deflated_entry("world.sql", dump), stored_entry("padding.bin", std::string(100000, 'p'))});
  const fs::path served = root.write("served.zip", archive);
  nlohmann::json document = {
      {"assets", {{{"name", "world.zip"}, {"browser_download_url", "{base}/download"}}}}};
  LocalServer server(
      {{LATEST_RELEASE_PATH, {{"body", document.dump()}}},
       {"/download",
        {{"body_file", served.string()}, {"stall_after", archive.size() - 1000}, {"stall", 25}}}});
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    fs::remove_all(work);
    fs::create_directory(work);
    BackgroundRun run({"-k"}, work, server.client_environment(), err_file());
    ASSERT_TRUE(eventually([&] {
      for (const std::string& name : names_under(work))
        if (name.find("/.read-ahead.sql.vexmark-") != std::string::npos) return true;
      return false;
    })) << err();
    run.send(signal_number);
    const int status = run.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << err();
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(names_under(work), std::vector<std::string>{});
  }
}

// On a terminal, a signal during the scan ends the bar's line, so that the
// shell's prompt starts at the left margin.
TEST_F(InterruptedRun, ASignalEndsTheProgressBarsLineOnATerminal) {
  write_file(work / "world.sql", dump);
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  auto env = shim("/world.sql", "300");
  env["TERM"] = "xterm";
  env["NO_COLOR"] = std::nullopt;
  BackgroundRun run({"-i", "world.sql", "-o", "out.json"}, work, env, err_file(), slave);
  ::close(slave);
  std::string screen;
  auto read_some = [&](int timeout_ms) {
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    screen.append(buffer, static_cast<std::size_t>(n));
    return true;
  };
  ASSERT_TRUE(eventually([&] {
    read_some(10);
    return screen.find("Parsing SQL...") != std::string::npos;
  })) << screen;
  run.send(SIGINT);
  const int status = run.wait();
  while (read_some(200)) {
  }
  ::close(master);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen.back(), '\n') << screen;
  EXPECT_FALSE(fs::exists(work / "out.json"));
}

TEST_F(InterruptedRun, AKilledExtractionLeavesNoPartialDumpUnderItsName) {
  BackgroundRun run({"-i", zip.string()}, work, shim(".world.sql.vexmark-", "1000"), err_file());
  ASSERT_TRUE(eventually([&] { return has_temporary_file(work); })) << err();
  run.send(SIGKILL);
  run.wait();
  EXPECT_FALSE(fs::exists(work / "world.sql"));
  EXPECT_FALSE(fs::exists(work / "creature_resists.json"));
}

TEST_F(InterruptedRun, AFailedWriteOfATableLeavesTheOldTable) {
  write_file(work / "world.sql", dump);
  for (const std::vector<std::string>& tables :
       {std::vector<std::string>{"-o", "out.json"}, std::vector<std::string>{"-o", "-", "-b", "out.json"}}) {
    write_file(work / "out.json", OLD_TABLE);
    std::vector<std::string> args{"-i", "world.sql"};
    args.insert(args.end(), tables.begin(), tables.end());
    RunOptions options;
    options.cwd = work;
    options.env = preloaded_shim(".out.json.vexmark-");
    options.env["VEXMARK_SHIM_ERRNO"] = std::to_string(ENOSPC);
    const RunResult result = run_vexmark(args, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.err.ends_with("Error: Cannot write to out.json: No space left on device\n"))
        << result.err;
    EXPECT_EQ(read_file(work / "out.json"), OLD_TABLE);
    EXPECT_EQ(names_under(work), (std::vector<std::string>{"out.json", "world.sql"}));
  }
}

// Three runs over one archive in one directory, overlapping while each writes
// the dump: every one reads a whole dump and writes the whole table.
TEST_F(InterruptedRun, RunsSideBySideEachMakeTheWholeTable) {
  RunOptions options;
  options.cwd = root.path();
  const RunResult reference = run_vexmark({"-i", zip.string(), "-o", "reference.json"}, options);
  ASSERT_EQ(reference.exit_status, 0) << reference.err;
  const std::string expected = read_file(root / "reference.json");

  std::vector<std::unique_ptr<BackgroundRun>> runs;
  for (int i = 0; i < 3; ++i) {
    runs.push_back(std::make_unique<BackgroundRun>(
        std::vector<std::string>{"-i", zip.string(), "-o", "table" + std::to_string(i) + ".json"}, work,
        shim(".world.sql.vexmark-", "2"), root / ("stderr" + std::to_string(i) + ".txt")));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  for (int i = 0; i < 3; ++i) {
    const int status = runs[static_cast<std::size_t>(i)]->wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << read_file(root / ("stderr" + std::to_string(i) + ".txt"));
    EXPECT_EQ(read_file(work / ("table" + std::to_string(i) + ".json")), expected) << i;
  }
  EXPECT_EQ(read_file(work / "world.sql"), dump);
  EXPECT_FALSE(has_temporary_file(work));
}

}  // namespace
}  // namespace vexmark::testing
