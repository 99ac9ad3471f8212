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

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vexmark {

class ProgressBar {
 public:
  // A bar with `total` as its length, drawn with `template_text` and the three
  // progress characters (done, head, to come), for example "#>-".
  ProgressBar(std::uint64_t total, std::string_view template_text, std::string_view progress_chars);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();

  // Advances the position by `delta`, redrawing when the last draw is 50 ms old.
  void inc(std::uint64_t delta);
  // Sets the position to the total, draws once more and leaves the bar on the terminal.
  void finish();

  std::uint64_t position() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vexmark
