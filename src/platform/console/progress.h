#pragma once
// Terminal progress bars driven by a template string.
//
// A bar is drawn on standard error only when standard error is a terminal,
// NO_COLOR is not set and TERM is set to something other than "dumb"; otherwise
// it is hidden and prints nothing. It is redrawn at most 20 times a second, only
// from the caller's own calls (no background thread).
//
// Template fields: {spinner}, {elapsed_precise}, {wide_bar}, {bytes},
// {total_bytes}, {eta}, {percent}, each optionally coloured as {field:.colour};
// the bar takes two, {wide_bar:.done/rest}. Their rendering is in progress_format.h.
//
// The line never wraps: it is fitted to the terminal's width at every redraw.
// The bar never hides the cursor.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexmark {

// Where a bar reads the time, for its redraw rate, elapsed time and estimate.
// The program's bars read the steady clock; a test gives a clock it moves
// itself, so that which frames are drawn depends on no real time.
using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

class ProgressBar {
 public:
  // A bar with `total` as its length, drawn with `template_text` and the three
  // progress characters (done, head, to come), for example "#>-". Without a
  // total (std::nullopt, for a pipe, say) it shows the bytes counted in place
  // of the fields that need one, as without_total() in progress_format.h says.
  ProgressBar(
      std::optional<std::uint64_t> total, std::string_view template_text, std::string_view progress_chars,
      ProgressClock clock = [] { return std::chrono::steady_clock::now(); });
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  // An unfinished bar, as after a failure, is drawn once more at the position
  // it reached, and its line is ended.
  ~ProgressBar();

  // Advances the position by `delta`, redrawing when the last draw is 50 ms old.
  void inc(std::uint64_t delta);
  // Sets the position to the total, if known, draws once more and leaves the
  // bar on the terminal, its line ended.
  void finish();
  // Prints `line`, which ends in "\n", on standard error. A bar drawn and not
  // finished is cleared first and drawn again below it, so that the line
  // stands whole above the bar.
  void print_line(std::string_view line);

  std::uint64_t position() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Ends the line of a bar that is on the terminal with its line still open, by
// writing "\n" to standard error; otherwise writes nothing. Safe to call from a
// signal handler: it only reads and clears a lock-free flag and calls write(2).
// The cursor needs no restoring, since no bar hides it.
void end_progress_line_after_signal() noexcept;

}  // namespace vexmark
