#include "platform/console/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/console/progress_format.h"
#include "platform/console/status_line.h"

namespace vexmark {

namespace {

using Clock = std::chrono::steady_clock;

// 20 redraws a second at most.
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(50);
// The clock is read after this many calls of inc(), or after a 4096th of the
// total, whichever comes first, so that a caller may report in pieces as small
// as it likes without paying for a clock read each time. Both come far more
// often than a redraw is due.
constexpr std::uint32_t CLOCK_CHECK_CALLS = 64;
constexpr std::uint64_t CLOCK_CHECK_PARTS = 4096;
// Without a total, the clock is read after this many bytes.
constexpr std::uint64_t CLOCK_CHECK_BYTES_WITHOUT_TOTAL = 64 * 1024;
// The width assumed when the terminal does not tell its own.
constexpr std::size_t FALLBACK_WIDTH = 80;

// Bars are for a person watching a terminal that understands the escapes;
// NO_COLOR and TERM=dumb ask for plain output, which a redrawn line is not.
bool stderr_wants_bars() {
  if (::isatty(STDERR_FILENO) != 1) return false;
  if (std::getenv("NO_COLOR") != nullptr) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && std::string_view(term) != "dumb";
}

// Asked at every redraw, so that a resized window gets a fitting bar.
std::size_t stderr_width() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return FALLBACK_WIDTH;
}

// True from the first byte of a drawn line until its "\n" is written, so that a
// signal that stops the program mid-line can end it. Set before the line is
// written and cleared after the "\n": a signal in between costs at most an
// empty line, never a prompt glued to the bar.
std::atomic<bool> line_open{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

}  // namespace

struct ProgressBar::State {
  std::optional<std::uint64_t> total;
  std::uint64_t position = 0;
  ProgressTemplate pieces;
  std::string progress_chars;
  bool drawn = false;  // decided once, when the bar is made
  bool finished = false;
  ProgressClock clock;
  Clock::time_point start;
  RedrawLimiter limiter{REDRAW_INTERVAL};
  std::size_t draws = 0;
  std::uint64_t check_step = 1;
  std::uint64_t checked_position = 0;
  std::uint32_t calls_unchecked = 0;

  // True when inc() is due to read the clock.
  bool clock_check_due() {
    if (++calls_unchecked < CLOCK_CHECK_CALLS && position - checked_position < check_step) return false;
    calls_unchecked = 0;
    checked_position = position;
    return true;
  }

  void draw(Clock::time_point now) {
    ProgressView view;
    view.position = position;
    view.total = total.value_or(0);
    view.elapsed_seconds = std::chrono::duration<double>(now - start).count();
    view.eta_seconds = estimate_eta_seconds(position, view.total, view.elapsed_seconds);
    view.spinner_tick = draws++;
    // Clearing before drawing, not after: a line as wide as the terminal leaves
    // the cursor on its last column, where clearing would erase that column.
    const std::string line =
        "\r\x1b[K" + render_progress_line(pieces, progress_chars, view, stderr_width(), true);
    line_open.store(true);
    print_status(line);
  }

  void end_line() {
    print_status("\n");
    line_open.store(false);
  }
};

ProgressBar::ProgressBar(std::optional<std::uint64_t> total, std::string_view template_text,
                         std::string_view progress_chars, ProgressClock clock)
    : state_(std::make_unique<State>()) {
  state_->clock = std::move(clock);
  state_->start = state_->clock();
  state_->total = total;
  state_->check_step =
      total ? std::max<std::uint64_t>(1, *total / CLOCK_CHECK_PARTS) : CLOCK_CHECK_BYTES_WITHOUT_TOTAL;
  state_->pieces = parse_progress_template(template_text);
  if (!total) state_->pieces = without_total(state_->pieces);
  state_->progress_chars = progress_chars;
  state_->drawn = stderr_wants_bars();
  if (state_->drawn && state_->limiter.allow(state_->start)) state_->draw(state_->start);
}

ProgressBar::~ProgressBar() {
  if (!state_->drawn || state_->finished) return;
  // The last frame drawn may be up to 50 ms and many bytes old; what stays on
  // the screen after a failure is how far the work got.
  try {
    state_->draw(state_->clock());
  } catch (const std::bad_alloc&) {
    // Out of memory: the line is still ended below, before the report.
  }
  state_->end_line();
}

void ProgressBar::inc(std::uint64_t delta) {
  state_->position += delta;
  if (!state_->drawn || !state_->clock_check_due()) return;
  const auto now = state_->clock();
  if (state_->limiter.allow(now)) state_->draw(now);
}

void ProgressBar::finish() {
  if (state_->finished) return;
  state_->finished = true;
  if (state_->total) state_->position = *state_->total;
  if (!state_->drawn) return;
  state_->draw(state_->clock());
  state_->end_line();
}

void ProgressBar::print_line(std::string_view line) {
  if (!state_->drawn || state_->finished) {
    print_status(line);
    return;
  }
  print_status("\r\x1b[K" + std::string(line));
  line_open.store(false);
  state_->draw(state_->clock());
}

std::uint64_t ProgressBar::position() const { return state_->position; }

void end_progress_line_after_signal() noexcept {
  if (!line_open.exchange(false)) return;
  const int saved_errno = errno;  // the interrupted code may be about to read it
  while (::write(STDERR_FILENO, "\n", 1) < 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

}  // namespace vexmark
