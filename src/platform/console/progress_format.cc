/*
 * Turns a template string into pieces and, at each redraw, those pieces and a view of the counts
 * into one line of terminal text. Parsing comes first, and without_total() may then rewrite the
 * pieces for a bar of unknown length. render_progress_line() formats the fields other than the
 * bar, measures them, shares the columns left among the bars and cuts the result to the width. The
 * measuring and the cutting step through text by the same escape and code point helpers, so their
 * counts agree. The functions keep no state between calls; RedrawLimiter alone remembers
 * something, the time of the last redraw it let through.
 */
#include "platform/console/progress_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace vexmark {

namespace {

// Each frame is one braille character of three UTF-8 bytes.
constexpr std::string_view SPINNER_FRAMES =
    "\u2801\u2801\u2809\u2819\u281a\u2812\u2802\u2802\u2812\u2832\u2834\u2824\u2804\u2804\u2824"
    "\u2820\u2820\u2824\u2826\u2816\u2812\u2810\u2810\u2812\u2813\u280b\u2809\u2808\u2808";
constexpr std::size_t SPINNER_FRAME_BYTES = 3;
// Derived from the string, so frames can be added without a count to update, as long as each stays
// three bytes long. A frame listed twice in a row stays up for two ticks.
constexpr std::size_t SPINNER_FRAME_COUNT = SPINNER_FRAMES.size() / SPINNER_FRAME_BYTES;

struct NamedField {
  std::string_view name;
  ProgressField field;
};
// Names match exactly, case included. A field added here also needs a case in field_text(), or it
// renders as nothing, and one in needs_total() if it depends on the total.
constexpr std::array<NamedField, 7> FIELD_NAMES{{
    {"spinner", ProgressField::spinner},
    {"elapsed_precise", ProgressField::elapsed_precise},
    {"wide_bar", ProgressField::wide_bar},
    {"bytes", ProgressField::bytes},
    {"total_bytes", ProgressField::total_bytes},
    {"eta", ProgressField::eta},
    {"percent", ProgressField::percent},
}};

struct NamedColour {
  std::string_view name;
  AnsiColour code;
};
constexpr std::array<NamedColour, 8> COLOUR_NAMES{{
    {"black", 30},
    {"red", 31},
    {"green", 32},
    {"yellow", 33},
    {"blue", 34},
    {"magenta", 35},
    {"cyan", 36},
    {"white", 37},
}};

// The colour of a style such as "green" or "bold.green"; 0 when it names none.
AnsiColour parse_colour(std::string_view style) {
  // Tries the dot-separated words from the left, and the first that names a colour wins:
  // "bold.green" passes over "bold" and gives 32.
  while (!style.empty()) {
    const std::size_t dot = style.find('.');
    const std::string_view word = style.substr(0, dot);
    for (const auto& c : COLOUR_NAMES) {
      if (c.name == word) return c.code;
    }
    if (dot == std::string_view::npos) break;
    style.remove_prefix(dot + 1);
  }
  return 0;
}

// Fills in a field piece from the text between the braces, or returns false.
bool parse_field(std::string_view inside, ProgressPiece& piece) {
  const std::size_t colon = inside.find(':');
  const std::string_view name = inside.substr(0, colon);
  const auto named =
      std::find_if(FIELD_NAMES.begin(), FIELD_NAMES.end(), [&](const auto& f) { return f.name == name; });
  if (named == FIELD_NAMES.end()) return false;
  piece.is_field = true;
  piece.field = named->field;
  if (colon == std::string_view::npos) return true;
  std::string_view style = inside.substr(colon + 1);
  // Whatever stands between the colon and the first dot is ignored, and a style without a dot sets
  // no colour. For "wide_bar:.cyan/blue" the rest is "cyan/blue", which gives colour 36 and
  // alt_colour 34.
  const std::size_t dot = style.find('.');
  if (dot == std::string_view::npos) return true;
  style.remove_prefix(dot + 1);
  const std::size_t slash = style.find('/');
  piece.colour = parse_colour(style.substr(0, slash));
  if (slash != std::string_view::npos) piece.alt_colour = parse_colour(style.substr(slash + 1));
  return true;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the escape sequence that starts `text`, 0 when none does. A
// control sequence ("\x1b[" ...) runs to its final byte; any other escape is
// two bytes.
std::size_t escape_length(std::string_view text) {
  if (text.empty() || text[0] != '\x1b') return 0;
  if (text.size() < 2 || text[1] != '[') return std::min<std::size_t>(2, text.size());
  // The scan starts after the "[", which itself lies in the range of final bytes and would end the
  // sequence at once. In "\x1b[32m" the "m" at index 4 gives a length of 5.
  for (std::size_t i = 2; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
  }
  // A sequence with no final byte takes up the rest of the text, so none of it is counted as
  // columns.
  return text.size();
}

// Needs a non-empty text. The count starts at one whatever the first byte is, so the loops that
// remove this many bytes move on even at a stray continuation byte.
std::size_t code_point_length(std::string_view text) {
  std::size_t n = 1;
  while (n < text.size() && is_continuation_byte(text[n])) ++n;
  return n;
}

// The text with its code points past `budget` columns left out, the columns
// kept taken from `budget`. A code point counts one column, which holds for
// the characters bars are made of; escape sequences count none and are all
// kept, so that a colour set before the cut is still reset after it.
std::string fit_columns(std::string_view text, std::size_t& budget) {
  std::string kept;
  while (!text.empty()) {
    const std::size_t escape = escape_length(text);
    const std::size_t length = escape > 0 ? escape : code_point_length(text);
    if (escape > 0) {
      kept.append(text.substr(0, length));
    } else if (budget > 0) {
      kept.append(text.substr(0, length));
      --budget;
    }
    text.remove_prefix(length);
  }
  return kept;
}

// The columns `text` takes up, counted by the same rules as fit_columns(); if the two differed,
// the bar's share of the width would be wrong.
std::size_t columns(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    const std::size_t escape = escape_length(text);
    if (escape == 0) ++count;
    text.remove_prefix(escape > 0 ? escape : code_point_length(text));
  }
  return count;
}

// The fields that mean nothing without a total.
bool needs_total(const ProgressPiece& piece) {
  if (!piece.is_field) return false;
  switch (piece.field) {
    case ProgressField::wide_bar:
    case ProgressField::percent:
    case ProgressField::total_bytes:
    case ProgressField::eta:
      return true;
    default:
      return false;
  }
}

// The views point into `text`, which must outlive them. An empty text gives an empty list. The
// loop runs one index past the last byte so that the final code point is closed too.
std::vector<std::string_view> split_code_points(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i == text.size() || !is_continuation_byte(text[i])) {
      out.push_back(text.substr(start, i - start));
      start = i;
    }
  }
  return out;
}

void append_coloured(std::string& out, std::string_view text, AnsiColour colour, bool use_colour) {
  // Without this, empty text, such as a field cut away entirely, would still leave a colour and a
  // reset sequence in the line.
  if (text.empty()) return;
  if (!use_colour || colour == 0) {
    out.append(text);
    return;
  }
  out.append(fmt::format("\x1b[{}m", colour));
  out.append(text);
  out.append("\x1b[0m");
}

// position / total of `scale`, rounded down, without overflow for any count.
std::uint64_t scaled_share(std::uint64_t position, std::uint64_t total, std::uint64_t scale) {
  // An empty total counts as complete, which also keeps zero out of the divisions below. A
  // position past the total is held at the full scale.
  if (total == 0 || position >= total) return scale;
  if (scale == 0) return 0;
  // The test asks whether position * scale fits in 64 bits before multiplying; the zero check
  // above protects its division. With 3 of 8 and a scale of 20 this is 60 / 8, so 7.
  if (position <= std::numeric_limits<std::uint64_t>::max() / scale) return position * scale / total;
  return static_cast<std::uint64_t>(static_cast<long double>(position) * scale / total);
}

// Appends exactly `cells` characters: done ones, at most one head, then the rest. With 20 cells
// and 3 of 8 done, that is 7 done, 1 head and 12 to come. The head takes the done part's colour.
void append_bar(std::string& out, const ProgressPiece& piece, std::string_view progress_chars,
                const ProgressView& view, std::size_t cells, bool use_colour) {
  const auto chars = split_code_points(progress_chars);
  // With no characters given, "#" and "-" stand in. With fewer than three there is no separate
  // head, and the done character is used in its place.
  const std::string_view done_char = chars.empty() ? "#" : chars.front();
  const std::string_view rest_char = chars.empty() ? "-" : chars.back();
  const std::string_view head_char = chars.size() >= 3 ? chars[1] : done_char;
  const std::size_t done = static_cast<std::size_t>(scaled_share(view.position, view.total, cells));
  // No head before anything is done, and none once the bar is full.
  const std::size_t head = (done < cells && view.position > 0) ? 1 : 0;
  std::string done_part;
  for (std::size_t i = 0; i < done; ++i) done_part.append(done_char);
  if (head == 1) done_part.append(head_char);
  std::string rest_part;
  for (std::size_t i = done + head; i < cells; ++i) rest_part.append(rest_char);
  append_coloured(out, done_part, piece.colour, use_colour);
  append_coloured(out, rest_part, piece.alt_colour, use_colour);
}

std::string field_text(ProgressField field, const ProgressView& view) {
  switch (field) {
    case ProgressField::spinner:
      return std::string(spinner_frame(view.spinner_tick));
    case ProgressField::elapsed_precise:
      return format_elapsed_precise(view.elapsed_seconds);
    case ProgressField::bytes:
      return format_binary_bytes(view.position);
    case ProgressField::total_bytes:
      return format_binary_bytes(view.total);
    case ProgressField::eta:
      return format_eta(view.eta_seconds);
    case ProgressField::percent:
      return std::to_string(whole_percent(view.position, view.total));
    // The bar's size depends on the other fields, so it has no text of its own here; append_bar()
    // draws it.
    case ProgressField::wide_bar:
      break;
  }
  return {};
}

}  // namespace

ProgressTemplate parse_progress_template(std::string_view text) {
  ProgressTemplate pieces;
  // Joins neighbouring literals into one piece, so an unknown field merges with the text around it
  // and no two literal pieces stand side by side. without_total() relies on this when it trims
  // only the one piece on either side.
  auto add_literal = [&](std::string_view literal) {
    if (literal.empty()) return;
    if (pieces.empty() || pieces.back().is_field) pieces.emplace_back();
    pieces.back().text.append(literal);
  };
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    // Carries npos over when there is no "{", so the one test below covers both a missing and an
    // unclosed brace; the remaining text is then literal.
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      add_literal(text);
      break;
    }
    add_literal(text.substr(0, open));
    ProgressPiece piece;
    if (parse_field(text.substr(open + 1, close - open - 1), piece)) {
      pieces.push_back(piece);
    } else {
      add_literal(text.substr(open, close - open + 1));
    }
    text.remove_prefix(close + 1);
  }
  return pieces;
}

ProgressTemplate without_total(const ProgressTemplate& pieces) {
  const auto first = std::find_if(pieces.begin(), pieces.end(), needs_total);
  if (first == pieces.end()) return pieces;
  // base() turns the reverse match into the position just after the last such field, so [first,
  // last) is the stretch replaced, including literals and other fields inside it.
  const auto last = std::find_if(pieces.rbegin(), pieces.rend(), needs_total).base();
  ProgressTemplate out(pieces.begin(), first);
  if (!out.empty() && !out.back().is_field) {
    std::string& before = out.back().text;
    if (before.ends_with('[') || before.ends_with('(')) before.pop_back();
    // An empty piece is dropped. In "[{wide_bar}] {percent}% Parsing" the leading "[" goes
    // entirely, and "% Parsing" becomes " Parsing" below.
    if (before.empty()) out.pop_back();
  }
  ProgressPiece bytes;
  bytes.is_field = true;
  bytes.field = ProgressField::bytes;
  bytes.colour = first->colour;
  out.push_back(bytes);
  for (auto it = last; it != pieces.end(); ++it) {
    out.push_back(*it);
    // Only a literal directly after the stretch loses its closing marks; later pieces are copied
    // unchanged.
    if (it != last || it->is_field) continue;
    std::string& after = out.back().text;
    // When the text is nothing but marks the search returns npos, and min() turns that into
    // erasing all of it.
    after.erase(0, std::min(after.find_first_not_of("%)]"), after.size()));
    if (after.empty()) out.pop_back();
  }
  return out;
}

std::string render_progress_line(const ProgressTemplate& pieces, std::string_view progress_chars,
                                 const ProgressView& view, std::size_t width, bool colour) {
  std::vector<std::string> texts(pieces.size());
  std::size_t used = 0;
  std::size_t bars = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const ProgressPiece& piece = pieces[i];
    if (piece.is_field && piece.field == ProgressField::wide_bar) {
      ++bars;
      continue;
    }
    texts[i] = piece.is_field ? field_text(piece.field, view) : piece.text;
    used += columns(texts[i]);
  }
  // With a width of 80, 30 columns used and two bars, each gets 25 cells. A remainder of the
  // division is left unused at the end of the line. The first test also avoids dividing by zero
  // and a subtraction that would wrap.
  const std::size_t cells = bars == 0 || used >= width ? 0 : (width - used) / bars;

  // The bar gives up its cells first; what still does not fit is cut from
  // the end of the line.
  std::string line;
  std::size_t budget = width;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const ProgressPiece& piece = pieces[i];
    if (!piece.is_field) {
      line.append(fit_columns(texts[i], budget));
    } else if (piece.field == ProgressField::wide_bar) {
      const std::size_t bar_cells = std::min(cells, budget);
      append_bar(line, piece, progress_chars, view, bar_cells, colour);
      budget -= bar_cells;
    } else {
      // The text is cut before the colour is added, so the cut cannot separate a colour from its
      // reset.
      append_coloured(line, fit_columns(texts[i], budget), piece.colour, colour);
    }
  }
  return line;
}

std::string_view spinner_frame(std::size_t tick) {
  return SPINNER_FRAMES.substr((tick % SPINNER_FRAME_COUNT) * SPINNER_FRAME_BYTES, SPINNER_FRAME_BYTES);
}

std::string format_elapsed_precise(double seconds) {
  const auto whole = seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
  // Hours are not wrapped into days, and 02 is a minimum width: 3723.9 seconds read "01:02:03",
  // 360000 read "100:00:00".
  return fmt::format("{:02}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
}

std::string format_binary_bytes(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr std::array<std::string_view, 8> PREFIXES{"Ki", "Mi", "Gi", "Ti", "Pi", "Ei", "Zi", "Yi"};
  // The first division happens before the loop because the prefixes start at Ki. 1572864 becomes
  // 1536, then 1.5 with the prefix Mi, and reads "1.50 MiB".
  auto value = static_cast<double>(bytes) / 1024.0;
  std::size_t prefix = 0;
  while (value >= 1024.0 && prefix + 1 < PREFIXES.size()) {
    value /= 1024.0;
    ++prefix;
  }
  return fmt::format("{:.2f} {}B", value, PREFIXES[prefix]);
}

std::string format_eta(double seconds) {
  struct Unit {
    char letter;
    double seconds;
  };
  static constexpr std::array<Unit, 5> UNITS{{
      {'y', 365.0 * 86400},
      {'w', 7.0 * 86400},
      {'d', 86400},
      {'h', 3600},
      {'m', 60},
  }};
  if (!(seconds > 0)) seconds = 0;  // also NaN
  // The units must stay ordered from largest to smallest, since the first that fits is taken. 89
  // seconds stay "89s", while 90 reach one and a half minutes and round to "2m".
  for (const Unit& unit : UNITS) {
    if (seconds >= 1.5 * unit.seconds) {
      const double count = std::max(2.0, std::round(seconds / unit.seconds));
      return fmt::format("{}{}", static_cast<std::uint64_t>(count), unit.letter);
    }
  }
  return fmt::format("{}s", static_cast<std::uint64_t>(std::round(seconds)));
}

std::uint64_t whole_percent(std::uint64_t position, std::uint64_t total) {
  return scaled_share(position, total, 100);
}

double estimate_eta_seconds(std::uint64_t position, std::uint64_t total, double elapsed_seconds) {
  // Guards the division by position and the unsigned subtraction, which would wrap for a position
  // past the total. With 25 of 100 done in 10 seconds, the result is 10 * 75 / 25, so 30.
  if (position == 0 || position >= total) return 0;
  return elapsed_seconds * static_cast<double>(total - position) / static_cast<double>(position);
}

bool RedrawLimiter::allow(Clock::time_point now) {
  // The first call passes through drawn_, as last_ holds no real time yet. A refusal leaves last_
  // alone, so frequent calls cannot put off the next redraw: at a 50 ms interval, calls at 0, 30
  // and 60 ms give true, false, true.
  if (drawn_ && now - last_ < interval_) return false;
  drawn_ = true;
  last_ = now;
  return true;
}

}  // namespace vexmark
