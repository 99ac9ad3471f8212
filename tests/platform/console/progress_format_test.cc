/*
 * Checks how progress numbers become a line of text, and how often that line may be redrawn,
 * without a terminal or a running clock. A template is parsed into pieces, passed through
 * without_total when the size is unknown, and rendered with a ProgressView, a width and a colour
 * switch. The first tests pin the formats of single fields, the later ones whole lines, cuts and
 * colours. Widths are compared in code points after the colour escapes are taken out, since
 * neither bytes nor escapes match what is seen.
 */
#include "platform/console/progress_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "platform/core/utf8.h"

namespace vexmark {
namespace {

// The wide bar gets the columns the other fields leave over. Its two colours are for the done part
// and for the rest.
constexpr std::string_view SCAN_TEMPLATE =
    "{spinner:.green} [{elapsed_precise}] [{wide_bar:.magenta/blue}] {percent}% Parsing SQL...";
constexpr std::string_view DOWNLOAD_TEMPLATE =
    "{spinner:.green} [{elapsed_precise}] [{wide_bar:.cyan/blue}] {bytes}/{total_bytes} ({eta})";

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. The
// three-byte "⠁" counts as one, and so does "💅", whatever width a terminal gives it.
std::size_t columns(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Removes complete colour escapes only, so one that was cut short stays in the text, where a
// search for \x1b finds it.
std::string without_colours(const std::string& line) {
  static const std::regex COLOUR("\x1b\\[[0-9;]*m");
  return std::regex_replace(line, COLOUR, "");
}

// 1023 is still plain bytes. The largest 64-bit count is just under 16 EiB and rounds up to
// "16.00".
TEST(ProgressFormat, ByteCountsUseBinaryUnitsWithTwoDecimals) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KiB"},
      {1536, "1.50 KiB"},
      {1048576, "1.00 MiB"},
      {315985167, "301.35 MiB"},
      {1099511627776, "1.00 TiB"},
      {std::numeric_limits<std::uint64_t>::max(), "16.00 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_binary_bytes(c.bytes), c.text) << c.bytes;
}

// Fractions of a second are dropped, 59.9 giving 59, and hours grow past two digits instead of
// wrapping into days.
TEST(ProgressFormat, ElapsedTimeIsHoursMinutesAndSecondsOfTwoDigits) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"}, {59.9, "00:00:59"}, {61, "00:01:01"}, {3661, "01:01:01"}, {360000, "100:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_elapsed_precise(c.seconds), c.text) << c.seconds;
}

// The unit is chosen before rounding: 89.6 s is below 1.5 minutes, so it stays in seconds and
// shows as "90s", while 90 s becomes "2m". 47304000 s is 547.5 days, 1.5 years of 365 days.
// Negative and NaN inputs give "0s".
TEST(ProgressFormat, RemainingTimeTakesTheLargestUnitItHoldsOneAndAHalfTimes) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0s"},        {1.4, "1s"},  {89, "89s"},          {89.6, "90s"}, {90, "2m"},  // 1.5 minutes
      {149, "2m"},      {150, "3m"},                                                    // 2.5 rounds up
      {5399, "90m"},    {5400, "2h"}, {129600, "2d"},                                   // 1.5 days
      {864000, "10d"},  // 10 days are under 1.5 weeks
      {950400, "2w"},   // 11 days
      {47304000, "2y"}, {-3, "0s"},   {std::nan(""), "0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_eta(c.seconds), c.text) << c.seconds;
}

TEST(ProgressFormat, PercentIsWholeAndRoundedDown) {
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  const struct {
    // The huge cases rule out shortcuts: position * 100 would overflow 64 bits, and as doubles
    // huge - 1 and huge are equal, which would give 100 instead of 99. An empty total counts as
    // done.
    std::uint64_t position, total, percent;
  } cases[] = {
      {0, 100, 0}, {99, 100, 99},        {100, 100, 100},      {1, 3, 33},        {2, 3, 66},
      {0, 0, 100}, {huge / 2, huge, 49}, {huge - 1, huge, 99}, {huge, huge, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(whole_percent(c.position, c.total), c.percent) << c.position;
}

// 25 of 100 in 10 s is 2.5 per second, so the 75 left take 30 s. With nothing done there is no
// rate, and the result is 0 instead of a division by zero.
TEST(ProgressFormat, RemainingTimeComesFromTheAverageRate) {
  EXPECT_DOUBLE_EQ(estimate_eta_seconds(50, 100, 10), 10);
  EXPECT_DOUBLE_EQ(estimate_eta_seconds(25, 100, 10), 30);
  EXPECT_DOUBLE_EQ(estimate_eta_seconds(0, 100, 10), 0);
  EXPECT_DOUBLE_EQ(estimate_eta_seconds(100, 100, 10), 0);
}

// There are 29 frames, some repeated in a row, so tick 31 wraps to 2, the third frame.
TEST(ProgressFormat, SpinnerStepsThroughItsFramesAndStartsOver) {
  std::string frames;
  for (std::size_t tick = 0; tick < 29; ++tick) frames.append(spinner_frame(tick));
  EXPECT_EQ(frames, "⠁⠁⠉⠙⠚⠒⠂⠂⠒⠲⠴⠤⠄⠄⠤⠠⠠⠤⠦⠖⠒⠐⠐⠒⠓⠋⠉⠈⠈");
  EXPECT_EQ(spinner_frame(29), spinner_frame(0));
  EXPECT_EQ(spinner_frame(31), "⠉");
}

TEST(ProgressFormat, RendersTheScanAndDownloadLines) {
  const struct {
    std::string_view templ;
    ProgressView view;
    std::size_t width;
    const char* line;
  } cases[] = {
      {SCAN_TEMPLATE,
       {50, 100, 3661, 0, 2},
       60,
       "⠉ [01:01:01] [#############>------------] 50% Parsing SQL..."},
      {SCAN_TEMPLATE, {0, 100, 0, 0, 0}, 45, "⠁ [00:00:00] [------------] 0% Parsing SQL..."},
      {SCAN_TEMPLATE, {100, 100, 5, 0, 3}, 45, "⠙ [00:00:05] [##########] 100% Parsing SQL..."},
      {SCAN_TEMPLATE, {0, 0, 0, 0, 0}, 45, "⠁ [00:00:00] [##########] 100% Parsing SQL..."},
      {DOWNLOAD_TEMPLATE,
       {1536, 1048576, 2, 1363.3, 0},
       50,
       "⠁ [00:00:02] [>----------] 1.50 KiB/1.00 MiB (23m)"},
      {"{msg} {percent}%", {1, 2, 0, 0, 0}, 80, "{msg} 50%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_progress_line(parse_progress_template(c.templ), "#>-", c.view, c.width, false), c.line);
  }
}

TEST(ProgressFormat, NarrowLinesLoseTheBarFirstThenTheirEnd) {
  // 13.5 MB of 25.86 MiB after 3 seconds.
  const ProgressView view{13500000, 27116175, 3, 4, 2};
  // At 49% the scan line needs 34 columns besides the bar: 35 leave one cell, which goes to the
  // head, 34 leave none, and 30 cut four characters off the end. The brackets are literal text, so
  // they outlast the bar.
  const struct {
    std::string_view templ;
    std::size_t width;
    const char* line;
  } cases[] = {
      {SCAN_TEMPLATE, 80, "⠉ [00:00:03] [######################>-----------------------] 49% Parsing SQL..."},
      {SCAN_TEMPLATE, 35, "⠉ [00:00:03] [>] 49% Parsing SQL..."},
      {SCAN_TEMPLATE, 34, "⠉ [00:00:03] [] 49% Parsing SQL..."},
      {SCAN_TEMPLATE, 30, "⠉ [00:00:03] [] 49% Parsing SQ"},
      {SCAN_TEMPLATE, 20, "⠉ [00:00:03] [] 49% "},
      {SCAN_TEMPLATE, 3, "⠉ ["},
      {SCAN_TEMPLATE, 0, ""},
      {DOWNLOAD_TEMPLATE, 80,
       "⠉ [00:00:03] [###################>--------------------] 12.87 MiB/25.86 MiB (4s)"},
      {DOWNLOAD_TEMPLATE, 41, "⠉ [00:00:03] [>] 12.87 MiB/25.86 MiB (4s)"},
      {DOWNLOAD_TEMPLATE, 30, "⠉ [00:00:03] [] 12.87 MiB/25.8"},
      {DOWNLOAD_TEMPLATE, 20, "⠉ [00:00:03] [] 12.8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_progress_line(parse_progress_template(c.templ), "#>-", view, c.width, false), c.line)
        << c.width;
  }
}

TEST(ProgressFormat, ACutKeepsWholeCodePointsAndWholeEscapes) {
  // Literal text of two-byte and four-byte characters, and an escape of its own.
  const std::string_view templates[] = {SCAN_TEMPLATE, DOWNLOAD_TEMPLATE,
                                        "{spinner:.red} é💅 \x1b[1mbold\x1b[0m {bytes:.yellow} ñ"};
  const ProgressView view{1536, 4096, 1, 2, 5};
  for (const std::string_view templ : templates) {
    const auto pieces = parse_progress_template(templ);
    // The reference is a line with ample room. With a bar it fills all 200 columns; the third
    // template has none and ends at 20, which is why the expected width below is a minimum.
    std::string wider = without_colours(render_progress_line(pieces, "#>-", view, 200, true));
    const std::size_t natural = columns(wider);
    for (std::size_t width = 60; width-- > 0;) {
      const std::string line = render_progress_line(pieces, "#>-", view, width, true);
      const std::string shown = without_colours(line);
      EXPECT_TRUE(is_valid_utf8(line)) << templ << " at " << width;
      EXPECT_EQ(shown.find('\x1b'), std::string::npos) << templ << " at " << width;  // no escape cut short
      EXPECT_EQ(columns(shown), std::min(width, natural)) << templ << " at " << width;
      // Once the bar is gone, one column less cuts one character off the end.
      if (wider.find("[]") != std::string::npos || templ.find("wide_bar") == std::string_view::npos) {
        EXPECT_TRUE(wider.starts_with(shown)) << shown << " after " << wider;
      }
      // Every colour set is reset: a line cut short leaves none behind.
      std::size_t sets = 0, resets = 0;
      // The bold escape written in the third template counts as a set too, so a cut inside "bold"
      // still needs a reset.
      for (std::size_t at = line.find("\x1b["); at != std::string::npos; at = line.find("\x1b[", at + 1)) {
        ++(line.compare(at, 4, "\x1b[0m") == 0 ? resets : sets);
      }
      EXPECT_EQ(sets, resets) << templ << " at " << width;
      // Each line is compared with the one a column wider, not with the 200-column line, whose bar
      // would differ.
      wider = shown;
    }
  }
}

TEST(ProgressFormat, WithoutATotalTheBytesReadStandInForTheBarAndTheShare) {
  const ProgressView view{1536, 0, 2, 0, 0};
  const struct {
    std::string_view templ;
    const char* line;
  } cases[] = {
      {SCAN_TEMPLATE, "⠁ [00:00:02] 1.50 KiB Parsing SQL..."},
      {DOWNLOAD_TEMPLATE, "⠁ [00:00:02] 1.50 KiB"},
      {"{percent}%", "1.50 KiB"},
      {"({eta}) left", "1.50 KiB left"},
      {"{spinner} {elapsed_precise}", "⠁ 00:00:02"},  // nothing that needs a total
  };
  for (const auto& c : cases) {
    const auto pieces = without_total(parse_progress_template(c.templ));
    EXPECT_EQ(render_progress_line(pieces, "#>-", view, 80, false), c.line) << c.templ;
  }
  // The bytes take the colour of the bar they replace.
  const auto scan = without_total(parse_progress_template(SCAN_TEMPLATE));
  EXPECT_EQ(render_progress_line(scan, "#>-", view, 80, true),
            "\x1b[32m⠁\x1b[0m [00:00:02] \x1b[35m1.50 KiB\x1b[0m Parsing SQL...");
}

// "0 B", "37 B" and "111 B" differ in length, so the bar has to give or take columns to keep the
// width. The position doubles as the tick, which runs the spinner past its last frame.
TEST(ProgressFormat, TheBarFillsTheLineToTheTerminalWidth) {
  const auto pieces = parse_progress_template(DOWNLOAD_TEMPLATE);
  for (std::size_t width : {60u, 80u, 133u, 240u}) {
    for (std::uint64_t position = 0; position <= 1000; position += 37) {
      const ProgressView view{position, 1000, 12, 7, position};
      const std::string line = render_progress_line(pieces, "#>-", view, width, false);
      ASSERT_EQ(columns(line), width) << line;
    }
  }
}

TEST(ProgressFormat, ColoursTheFieldsWithAnsiEscapes) {
  // Escapes take no columns: 40 less 34 of text leaves six cells. The head shares the colour of
  // the done part, and a full bar has no second colour at all.
  const auto pieces = parse_progress_template(SCAN_TEMPLATE);
  EXPECT_EQ(render_progress_line(pieces, "#>-", {50, 100, 0, 0, 0}, 40, true),
            "\x1b[32m⠁\x1b[0m [00:00:00] [\x1b[35m###>\x1b[0m\x1b[34m--\x1b[0m] 50% Parsing SQL...");
  EXPECT_EQ(render_progress_line(pieces, "#>-", {100, 100, 0, 0, 0}, 40, true),
            "\x1b[32m⠁\x1b[0m [00:00:00] [\x1b[35m#####\x1b[0m] 100% Parsing SQL...");
  const auto download = parse_progress_template(DOWNLOAD_TEMPLATE);
  // One percent of this bar is less than a cell, so the head stands alone in the first colour.
  EXPECT_NE(
      render_progress_line(download, "#>-", {1, 100, 0, 0, 0}, 80, true).find("\x1b[36m>\x1b[0m\x1b[34m-"),
      std::string::npos);
}

TEST(RedrawLimiter, LetsThroughOneRedrawPerInterval) {
  using namespace std::chrono_literals;
  // Times are passed in, so nothing sleeps. The interval runs from the last redraw let through:
  // the refusals at 10 and 49 ms do not push back the one at 50 ms, and 349 ms is still 1 ms short
  // after 300 ms.
  RedrawLimiter limiter(50ms);
  const RedrawLimiter::Clock::time_point start{1h};
  const struct {
    std::chrono::milliseconds at;
    bool allowed;
  } asks[] = {{0ms, true},   {10ms, false}, {49ms, false}, {50ms, true},
              {60ms, false}, {300ms, true}, {349ms, false}};
  for (const auto& ask : asks) EXPECT_EQ(limiter.allow(start + ask.at), ask.allowed) << ask.at.count();
}

}  // namespace
}  // namespace vexmark
