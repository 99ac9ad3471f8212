#pragma once
// The text of a progress bar as a pure function of its state: the template,
// its fields and their colours, with nothing read from the terminal or clock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexmark {

enum class ProgressField { spinner, elapsed_precise, wide_bar, bytes, total_bytes, eta, percent };

// A foreground colour as an ANSI SGR code; 0 is no colour.
using AnsiColour = int;

// One piece of a template: literal text, or a field with its colours.
struct ProgressPiece {
  bool is_field = false;
  std::string text;  // literal text, or the whole "{...}" of an unknown field
  ProgressField field = ProgressField::spinner;
  AnsiColour colour = 0;      // the field's colour; for the bar, its done part
  AnsiColour alt_colour = 0;  // the bar's part still to come
};

using ProgressTemplate = std::vector<ProgressPiece>;

// Splits a template into pieces. Fields are "{name}", "{name:.colour}" and
// "{name:.colour/colour}"; an unknown field stays as literal text.
ProgressTemplate parse_progress_template(std::string_view text);

// The template for a bar whose total is unknown: the stretch from the first to
// the last field that needs a total ({wide_bar}, {percent}, {total_bytes},
// {eta}), with the bracket that opens it and the marks that close it ("%",
// ")", "]"), becomes {bytes} in the first such field's colour.
// "[{wide_bar}] {percent}% Parsing" thus reads "{bytes} Parsing".
ProgressTemplate without_total(const ProgressTemplate& pieces);

// What a bar shows at one moment.
struct ProgressView {
  std::uint64_t position = 0;
  std::uint64_t total = 0;
  double elapsed_seconds = 0;
  double eta_seconds = 0;
  std::size_t spinner_tick = 0;  // how many times the bar has been drawn before
};

// The line for `view`, `width` columns wide: the bar takes the columns the
// other fields leave; when they leave none, the line is cut after `width`
// columns, so that it never wraps. A code point counts one column, an escape
// sequence none, and neither is ever split. `progress_chars` holds the done,
// head and to-come characters. Colours are ANSI escapes, written only when
// `colour` is true.
std::string render_progress_line(const ProgressTemplate& pieces, std::string_view progress_chars,
                                 const ProgressView& view, std::size_t width, bool colour);

// The spinner frame for a tick; the frames repeat.
std::string_view spinner_frame(std::size_t tick);
// Hours, minutes and seconds of two digits each: "01:02:03".
std::string format_elapsed_precise(double seconds);
// Bytes below 1024 as "N B", larger counts in binary units with two decimals: "1.50 KiB".
std::string format_binary_bytes(std::uint64_t bytes);
// A whole number and a unit letter (s, m, h, d, w, y): the largest unit the
// time holds one and a half times, rounded, at least 2 in units above seconds.
std::string format_eta(double seconds);
// The share done as a whole percentage, rounded down; 100 for an empty total.
std::uint64_t whole_percent(std::uint64_t position, std::uint64_t total);
// The time left at the average rate so far; 0 before the first progress and at the end.
double estimate_eta_seconds(std::uint64_t position, std::uint64_t total, double elapsed_seconds);

// Lets through at most one redraw per interval, by the times it is asked at.
class RedrawLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RedrawLimiter(Clock::duration interval) : interval_(interval) {}

  // True when a redraw at `now` keeps within the rate; it then counts as done.
  bool allow(Clock::time_point now);

 private:
  Clock::duration interval_;
  Clock::time_point last_{};
  bool drawn_ = false;
};

}  // namespace vexmark
