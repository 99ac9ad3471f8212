#include "platform/console/progress.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <regex>

namespace vexmark {
namespace {

constexpr const char* SCAN_TEMPLATE =
    "{spinner:.green} [{elapsed_precise}] [{wide_bar:.magenta/blue}] {percent}% Parsing SQL...";
constexpr const char* DOWNLOAD_TEMPLATE =
    "{spinner:.green} [{elapsed_precise}] [{wide_bar:.cyan/blue}] {bytes}/{total_bytes} ({eta})";
constexpr unsigned short COLUMNS = 70;
// The size of a real download, 25.86 MiB.
constexpr std::uint64_t ARCHIVE_SIZE = 27116175;

using Environment = std::map<std::string, std::optional<std::string>>;

struct ChildOutput {
  std::string err;  // what the child wrote on its standard error
};

// A clock that stands still until the test moves it, so that the frames a bar
// draws follow from the test alone and not from how busy the machine is.
class TestClock {
 public:
  ProgressClock reader() {
    return [this] { return now_; };
  }
  void advance(std::chrono::milliseconds by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

// Runs `body` in a child whose standard error is a pseudo-terminal of
// `width` columns (or a pipe), with `env` applied.
ChildOutput run_in_child(bool terminal, const Environment& env, const std::function<void()>& body,
                         unsigned short width = COLUMNS) {
  int reader = -1, writer = -1;
  if (terminal) {
    winsize size{24, width, 0, 0};
    if (::openpty(&reader, &writer, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  } else {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    reader = fds[0];
    writer = fds[1];
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(reader);
    ::dup2(writer, 2);
    ::close(writer);
    for (const auto& [name, value] : env) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    body();
    ::_exit(0);
  }
  // A terminal's side is kept open here until the child has ended: a
  // terminal whose last writer is gone may drop what was not yet read, where a
  // pipe keeps it to its end.
  if (!terminal) ::close(writer);
  ChildOutput out;
  char buffer[4096];
  int status = 0;
  bool ended = false;
  while (true) {
    pollfd ready{reader, POLLIN, 0};
    // Once the child has ended, what it wrote is all there: read without waiting.
    const int polled = ::poll(&ready, 1, ended ? 0 : 10);
    if (polled < 0 && errno == EINTR) continue;
    if (polled > 0) {
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0) {
        out.err.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (!terminal || ended) break;  // the end of the pipe, or nothing more to read
    } else if (ended) {
      break;
    }
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
  }
  if (terminal) ::close(writer);
  ::close(reader);
  if (!ended) ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return out;
}

// The drawn lines, each without the escapes that start it and colour it.
std::vector<std::string> frames(const std::string& err) {
  static const std::regex COLOUR("\x1b\\[[0-9;]*m");
  std::vector<std::string> out;
  const std::string start = "\r\x1b[K";
  for (std::size_t at = err.find(start); at != std::string::npos;) {
    const std::size_t next = err.find(start, at + start.size());
    out.push_back(std::regex_replace(err.substr(at + start.size(), next - at - start.size()), COLOUR, ""));
    at = next;
  }
  return out;
}

std::size_t columns(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

const Environment DRAWING{{"TERM", "xterm-256color"}, {"NO_COLOR", std::nullopt}};

TEST(ProgressBarOnATerminal, DrawsInColourAndLeavesTheFinishedBarOnItsOwnLine) {
  const ChildOutput out = run_in_child(true, DRAWING, [] {
    TestClock clock;
    ProgressBar bar(1000, SCAN_TEMPLATE, "#>-", clock.reader());
    bar.inc(400);
    bar.finish();
  });
  EXPECT_NE(out.err.find("\x1b[32m"), std::string::npos);  // the green spinner
  const auto drawn = frames(out.err);
  ASSERT_EQ(drawn.size(), 2u) << out.err;
  EXPECT_EQ(drawn.front(), "⠁ [00:00:00] [-------------------------------------] 0% Parsing SQL...");
  // The terminal turns the final line feed into CR LF.
  EXPECT_TRUE(
      drawn.back().ends_with(" [00:00:00] [###################################] 100% Parsing SQL...\r\n"))
      << drawn.back();
  EXPECT_EQ(columns(drawn.back()) - 2, COLUMNS);
}

TEST(ProgressBarOnATerminal, RedrawsAtMostTwentyTimesASecond) {
  const ChildOutput out = run_in_child(true, DRAWING, [] {
    TestClock clock;
    ProgressBar bar(300, SCAN_TEMPLATE, "#>-", clock.reader());
    for (int i = 0; i < 300; ++i) {
      bar.inc(1);
      clock.advance(std::chrono::milliseconds(1));
    }
    bar.finish();
  });
  // The first draw, one at each 50 ms of the 300 ms of progress (at 50 ms
  // the 51st step is in), and the final one.
  std::vector<std::string> percents;
  for (const std::string& frame : frames(out.err)) {
    const std::size_t end = frame.rfind("% Parsing");
    const std::size_t begin = frame.rfind(' ', end) + 1;
    percents.push_back(frame.substr(begin, end - begin));
  }
  EXPECT_EQ(percents, (std::vector<std::string>{"0", "17", "33", "50", "67", "83", "100"})) << out.err;
}

TEST(ProgressBarOnATerminal, ShowsTheTimeSinceItsStartAndTheTimeLeftAtTheRateSoFar) {
  const ChildOutput out = run_in_child(true, DRAWING, [] {
    TestClock clock;
    ProgressBar bar(4096, DOWNLOAD_TEMPLATE, "#>-", clock.reader());
    bar.inc(1024);
    clock.advance(std::chrono::seconds(3723));
    // Abandoned here: the last frame is drawn at the clock's time.
  });
  const auto drawn = frames(out.err);
  ASSERT_EQ(drawn.size(), 2u) << out.err;
  EXPECT_TRUE(drawn.front().starts_with("⠁ [00:00:00] [")) << drawn.front();
  EXPECT_TRUE(drawn.front().ends_with("] 0 B/4.00 KiB (0s)")) << drawn.front();
  // A quarter done in 1 h 2 min 3 s leaves three times that, 3.1 h.
  EXPECT_TRUE(drawn.back().substr(3).starts_with(" [01:02:03] [")) << drawn.back();  // after the spinner
  EXPECT_TRUE(drawn.back().ends_with("] 1.00 KiB/4.00 KiB (3h)\r\n")) << drawn.back();
}

TEST(ProgressBarOnATerminal, LinesNeverOutgrowTheTerminal) {
  const struct {
    const char* templ;
    unsigned short width;
    const char* final_line;  // after the spinner
  } cases[] = {
      {SCAN_TEMPLATE, 80, " [00:00:00] [#############################################] 100% Parsing SQL..."},
      {SCAN_TEMPLATE, 30, " [00:00:00] [] 100% Parsing S"},
      {SCAN_TEMPLATE, 20, " [00:00:00] [] 100%"},
      {DOWNLOAD_TEMPLATE, 80,
       " [00:00:00] [########################################] 25.86 MiB/25.86 MiB (0s)"},
      {DOWNLOAD_TEMPLATE, 30, " [00:00:00] [] 25.86 MiB/25.8"},
      {DOWNLOAD_TEMPLATE, 20, " [00:00:00] [] 25.8"},
  };
  for (const auto& c : cases) {
    const ChildOutput out = run_in_child(
        true, DRAWING,
        [&] {
          TestClock clock;
          ProgressBar bar(ARCHIVE_SIZE, c.templ, "#>-", clock.reader());
          for (int i = 0; i < 8; ++i) {
            bar.inc(ARCHIVE_SIZE / 10);
            clock.advance(std::chrono::milliseconds(30));
          }
          bar.finish();
        },
        c.width);
    // The first frame, redraws at 60, 120 and 180 ms, and the final one.
    auto drawn = frames(out.err);
    ASSERT_EQ(drawn.size(), 5u) << c.templ;
    // The only line end is the one after the final frame: no redraw wrapped.
    EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
    ASSERT_TRUE(drawn.back().ends_with("\r\n"));
    drawn.back().resize(drawn.back().size() - 2);
    for (const std::string& frame : drawn) EXPECT_LE(columns(frame), c.width) << frame;
    EXPECT_EQ(drawn.back().substr(drawn.back().find(' ')), c.final_line) << c.width;
  }
}

// A line printed while the bar is up stands whole on a line of its own, the
// bar drawn again below it; once the bar is finished, lines follow it.
TEST(ProgressBarOnATerminal, PrintedLinesStandAboveTheBar) {
  const ChildOutput out = run_in_child(true, DRAWING, [] {
    TestClock clock;
    ProgressBar bar(1000, SCAN_TEMPLATE, "#>-", clock.reader());
    bar.inc(400);
    bar.print_line("Warning: a line\n");
    bar.finish();
    bar.print_line("Warning: after\n");
  });
  const auto drawn = frames(out.err);
  ASSERT_EQ(drawn.size(), 4u) << out.err;
  EXPECT_TRUE(drawn[0].ends_with("] 0% Parsing SQL...")) << drawn[0];
  // The terminal turns each line feed into CR LF.
  EXPECT_EQ(drawn[1], "Warning: a line\r\n");
  EXPECT_TRUE(drawn[2].ends_with("] 40% Parsing SQL...")) << drawn[2];
  EXPECT_TRUE(drawn[3].ends_with("] 100% Parsing SQL...\r\nWarning: after\r\n")) << drawn[3];
}

TEST(ProgressBarOnATerminal, AnAbandonedBarShowsHowFarItGotAndEndsItsLine) {
  const struct {
    const char* templ;
    const char* shown;
  } cases[] = {
      {SCAN_TEMPLATE, "] 49% Parsing SQL...\r\n"},
      {DOWNLOAD_TEMPLATE, "] 12.87 MiB/25.86 MiB ("},
  };
  for (const auto& c : cases) {
    const ChildOutput out = run_in_child(true, DRAWING, [&] {
      TestClock clock;
      ProgressBar bar(ARCHIVE_SIZE, c.templ, "#>-", clock.reader());
      clock.advance(std::chrono::milliseconds(49));
      bar.inc(13500000);  // within 50 ms of the first frame: not drawn by itself
    });
    const auto drawn = frames(out.err);
    ASSERT_EQ(drawn.size(), 2u) << out.err;
    EXPECT_NE(drawn.back().find(c.shown), std::string::npos) << drawn.back();
    EXPECT_TRUE(out.err.ends_with("\r\n")) << out.err;
    EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
  }
}

TEST(ProgressBarOnATerminal, WithoutATotalShowsTheBytesRead) {
  const ChildOutput out = run_in_child(true, DRAWING, [] {
    TestClock clock;
    ProgressBar bar(std::nullopt, SCAN_TEMPLATE, "#>-", clock.reader());
    bar.inc(1536);
    bar.inc(1536);
    bar.finish();
    if (bar.position() != 3072) ::_exit(3);
  });
  const auto drawn = frames(out.err);
  ASSERT_EQ(drawn.size(), 2u) << out.err;
  EXPECT_EQ(drawn.front(), "⠁ [00:00:00] 0 B Parsing SQL...");
  EXPECT_EQ(drawn.back(), "⠁ [00:00:00] 3.00 KiB Parsing SQL...\r\n");
}

void end_line_on_signal(int) { end_progress_line_after_signal(); }

TEST(ProgressBarOnATerminal, TheSignalHookEndsOnlyALineLeftOpen) {
  // Each body marks its end with "|" and leaves without running destructors,
  // as a program stopped by a signal would.
  const auto mark_and_leave = [] { ::_exit(::write(STDERR_FILENO, "|", 1) == 1 ? 0 : 5); };
  const struct {
    const char* what;
    bool terminal;
    std::function<void()> body;
    const char* ends_with;
    long line_ends;
  } cases[] = {
      {"a bar on screen", true,
       [&] {
         ProgressBar bar(100, SCAN_TEMPLATE, "#>-");
         end_progress_line_after_signal();
         mark_and_leave();
       },
       "Parsing SQL...\r\n|", 1},
      {"called twice", true,
       [&] {
         ProgressBar bar(100, SCAN_TEMPLATE, "#>-");
         end_progress_line_after_signal();
         end_progress_line_after_signal();
         mark_and_leave();
       },
       "Parsing SQL...\r\n|", 1},
      {"from a signal handler", true,
       [&] {
         ProgressBar bar(100, SCAN_TEMPLATE, "#>-");
         std::signal(SIGUSR1, end_line_on_signal);
         std::raise(SIGUSR1);
         mark_and_leave();
       },
       "Parsing SQL...\r\n|", 1},
      {"a finished bar", true,
       [&] {
         ProgressBar bar(100, SCAN_TEMPLATE, "#>-");
         bar.finish();
         end_progress_line_after_signal();
         mark_and_leave();
       },
       "Parsing SQL...\r\n|", 1},
      {"a dropped bar", true,
       [&] {
         { ProgressBar bar(100, SCAN_TEMPLATE, "#>-"); }
         end_progress_line_after_signal();
         mark_and_leave();
       },
       "Parsing SQL...\r\n|", 1},
      {"no bar", true,
       [&] {
         end_progress_line_after_signal();
         mark_and_leave();
       },
       "|", 0},
      {"a hidden bar", false,
       [&] {
         ProgressBar bar(100, SCAN_TEMPLATE, "#>-");
         end_progress_line_after_signal();
         mark_and_leave();
       },
       "|", 0},
  };
  for (const auto& c : cases) {
    const ChildOutput out = run_in_child(c.terminal, DRAWING, c.body);
    EXPECT_TRUE(out.err.ends_with(c.ends_with)) << c.what << ": " << out.err;
    EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), c.line_ends) << c.what;
    if (c.line_ends == 0) {
      EXPECT_EQ(out.err, "|") << c.what;
    }
  }
}

TEST(ProgressBar, StaysHiddenUnlessStandardErrorIsAColourTerminal) {
  const struct {
    const char* what;
    bool terminal;
    Environment env;
  } cases[] = {
      {"a pipe", false, DRAWING},
      {"NO_COLOR set", true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}},
      {"NO_COLOR set but empty", true, {{"TERM", "xterm"}, {"NO_COLOR", ""}}},
      {"TERM dumb", true, {{"TERM", "dumb"}, {"NO_COLOR", std::nullopt}}},
      {"TERM unset", true, {{"TERM", std::nullopt}, {"NO_COLOR", std::nullopt}}},
  };
  for (const auto& c : cases) {
    const ChildOutput out = run_in_child(c.terminal, c.env, [] {
      ProgressBar bar(100, SCAN_TEMPLATE, "#>-");
      bar.inc(60);
      if (bar.position() != 60) ::_exit(3);
      bar.finish();
      if (bar.position() != 100) ::_exit(4);
    });
    EXPECT_EQ(out.err, "") << c.what;
  }
}

}  // namespace
}  // namespace vexmark
