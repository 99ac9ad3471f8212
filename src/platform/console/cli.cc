/*
 * Turns an argument list into either the values to run with or the text and status to exit with,
 * driven by a table of options. parse() builds a Parser for one run, whose loop hands each
 * argument to the long or the short handler; both record what they find by option index in the
 * shared Matches. A handler returns nothing to go on and an Outcome to stop, so the first error,
 * help or version request decides the result. Defaults are filled in only once the whole list is
 * accepted.
 */
#include "platform/console/cli.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/core/utf8.h"

namespace vexmark::cli {

namespace {

constexpr int USAGE_ERROR_STATUS = 2;

std::string left_column(const OptionSpec& o) {
  std::string s = fmt::format("  -{}, --{}", o.short_name, o.long_name);
  if (o.kind != ValueKind::flag) s += fmt::format(" <{}>", o.value_name);
  return s;
}

// Levenshtein distance in bytes, with one row kept instead of the whole table: after round i,
// row[j] is the distance between the first i bytes of `a` and the first j of `b`. "ouput" and
// "output" give 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] is the next column's diagonal, so it is saved before being overwritten.
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

Outcome usage_error(std::string_view program, const std::string& message, const std::string& tip) {
  Outcome out;
  out.standard_error = fmt::format("error: {}\n\n", message);
  if (!tip.empty()) out.standard_error += fmt::format("tip: {}\n\n", tip);
  out.standard_error += fmt::format("Usage: {} [OPTIONS]\n\nFor more information, try '--help'.\n", program);
  out.exit_status = USAGE_ERROR_STATUS;
  return out;
}

std::string option_display_name(const OptionSpec& o) {
  if (o.kind == ValueKind::flag) return fmt::format("--{}", o.long_name);
  return fmt::format("--{} <{}>", o.long_name, o.value_name);
}

namespace {

// The state of one parse. `command` is only referenced and must outlive it.
struct Parser {
  const Command& command;
  std::string_view program;
  Matches matches;

  // This member hides the free function of the same name, hence the qualified call.
  Outcome usage_error(const std::string& message, const std::string& tip = {}) const {
    return cli::usage_error(program, message, tip);
  }

  Outcome unexpected(const std::string& argument, bool is_long) const {
    std::string tip;
    if (is_long) {
      std::string_view name = std::string_view(argument).substr(2);
      name = name.substr(0, name.find('='));
      // A tip needs a distance of at most 2 and of at most a third of the option's length:
      // "output" allows 2, "key" 1, and a name under three bytes gets none. Of equally near
      // options the first in the table wins.
      std::size_t best = 3;
      for (const auto& o : command.options) {
        std::size_t d = edit_distance(name, o.long_name);
        if (d < best && d * 3 <= o.long_name.size()) {
          best = d;
          tip = fmt::format("a similar argument exists: '--{}'", o.long_name);
        }
      }
    }
    return usage_error(fmt::format("unexpected argument '{}' found", to_utf8_lossy(argument)), tip);
  }

  // Records a value option's value; an error outcome when it cannot be taken.
  std::optional<Outcome> take_value(std::size_t index, const std::string& value) {
    const OptionSpec& o = command.options[index];
    // Checked before the value itself, so a repeated option is reported as repeated even when its
    // second value is bad.
    if (matches.present[index]) {
      return usage_error(
          fmt::format("the argument '{}' cannot be used multiple times", option_display_name(o)));
    }
    // A path is let through with any bytes, as file names need not be UTF-8.
    if (o.kind == ValueKind::text && !is_valid_utf8(value)) {
      return usage_error("invalid UTF-8 was detected in one or more arguments");
    }
    // An empty value counts as none: `--output=` gives the same error as a bare `--output`.
    if (value.empty()) return missing_value(o);
    matches.present[index] = true;
    matches.values[index] = value;
    return std::nullopt;
  }

  std::optional<Outcome> set_flag(std::size_t index) {
    const OptionSpec& o = command.options[index];
    if (matches.present[index]) {
      return usage_error(
          fmt::format("the argument '{}' cannot be used multiple times", option_display_name(o)));
    }
    matches.present[index] = true;
    return std::nullopt;
  }

  Outcome missing_value(const OptionSpec& o) const {
    return usage_error(
        fmt::format("a value is required for '{}' but none was supplied", option_display_name(o)));
  }

  // A separate argument can be a value unless it looks like an option.
  static bool can_be_value(const std::string& arg) { return arg.size() <= 1 || arg[0] != '-'; }

  Outcome help() const {
    Outcome out;
    out.standard_output = help_text(command, program);
    return out;
  }

  Outcome version() const {
    Outcome out;
    out.standard_output = fmt::format("{} {}\n", command.name, command.version);
    return out;
  }

  std::optional<std::size_t> find_long(std::string_view name) const {
    for (std::size_t i = 0; i < command.options.size(); ++i) {
      if (command.options[i].long_name == name) return i;
    }
    return std::nullopt;
  }

  std::optional<std::size_t> find_short(char c) const {
    for (std::size_t i = 0; i < command.options.size(); ++i) {
      if (command.options[i].short_name == c) return i;
    }
    return std::nullopt;
  }

  // Handles one long option argument; `i` moves past a separate value it consumes.
  std::optional<Outcome> long_option(const std::vector<std::string>& args, std::size_t& i) {
    const std::string& arg = args[i];
    std::string_view body = std::string_view(arg).substr(2);
    std::size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    std::optional<std::string> attached;
    // Optional, so that `--name=` (attached but empty) stays distinct from `--name`, which may
    // take the next argument.
    if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));
    // With a value attached, as in `--help=x`, the name is looked up in the table like any other.
    if (name == "help" && !attached) return help();
    if (name == "version" && !attached) return version();
    auto index = find_long(name);
    if (!index) return unexpected(arg, true);
    const OptionSpec& o = command.options[*index];
    if (o.kind == ValueKind::flag) {
      if (attached) {
        return usage_error(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                       to_utf8_lossy(*attached), option_display_name(o)));
      }
      return set_flag(*index);
    }
    if (attached) return take_value(*index, *attached);
    // Advancing `i` keeps run() from reading the value as an argument of its own. A lone "-" is
    // taken, but a longer value with a leading dash must be attached with '='.
    if (i + 1 < args.size() && can_be_value(args[i + 1])) return take_value(*index, args[++i]);
    return missing_value(o);
  }

  // Handles a cluster of short options such as -k, -ofile or -ko file.
  std::optional<Outcome> short_options(const std::vector<std::string>& args, std::size_t& i) {
    const std::string& arg = args[i];
    for (std::size_t k = 1; k < arg.size(); ++k) {
      char c = arg[k];
      // Tested before the table, so 'h' and 'V' cannot serve as short names there.
      if (c == 'h') return help();
      if (c == 'V') return version();
      auto index = find_short(c);
      if (!index) {
        return unexpected(fmt::format("-{}", to_utf8_lossy(arg.substr(k, 1))), false);
      }
      const OptionSpec& o = command.options[*index];
      if (o.kind == ValueKind::flag) {
        if (k + 1 < arg.size() && arg[k + 1] == '=') {
          return usage_error(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                         to_utf8_lossy(arg.substr(k + 2)), option_display_name(o)));
        }
        if (auto out = set_flag(*index)) return out;
        continue;
      }
      if (k + 1 < arg.size()) {
        std::string value = arg.substr(k + 1);
        // `-ofile` and `-o=file` both give "file". Just one '=' is dropped, so `-o==x` gives "=x".
        if (value[0] == '=') value.erase(0, 1);
        return take_value(*index, value);
      }
      if (i + 1 < args.size() && can_be_value(args[i + 1])) return take_value(*index, args[++i]);
      return missing_value(o);
    }
    return std::nullopt;
  }

  Outcome run(const std::vector<std::string>& args) {
    // Sized up front, because the handlers index both vectors without a check.
    matches.values.assign(command.options.size(), std::nullopt);
    matches.present.assign(command.options.size(), false);
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      std::optional<Outcome> out;
      // There are no positional arguments: an empty one, a lone "-" and whatever follows "--" are
      // refused.
      if (options_ended || arg.size() < 2 || arg[0] != '-') {
        return unexpected(arg, false);
      } else if (arg == "--") {
        options_ended = true;
      } else if (arg[1] == '-') {
        out = long_option(args, i);
      } else {
        out = short_options(args, i);
      }
      if (out) return std::move(*out);
    }
    // `present` stays false for a default, which tells it from a value the user gave. Defaults
    // skip the checks of take_value().
    for (std::size_t i = 0; i < command.options.size(); ++i) {
      const auto& def = command.options[i].default_value;
      if (!matches.values[i] && def) matches.values[i] = std::string(*def);
    }
    Outcome done;
    done.matches = std::move(matches);
    return done;
  }
};

}  // namespace

std::string help_text(const Command& command, std::string_view program) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& o : command.options) {
    std::string help(o.help);
    if (o.default_value) help += fmt::format(" [default: {}]", *o.default_value);
    lines.emplace_back(left_column(o), help);
  }
  lines.emplace_back("  -h, --help", "Print help");
  lines.emplace_back("  -V, --version", "Print version");
  // The widest left column sets the padding that lines up the help texts.
  std::size_t width = 0;
  for (const auto& line : lines) width = std::max(width, line.first.size());
  std::string out = fmt::format("Usage: {} [OPTIONS]\n\nOptions:\n", program);
  for (const auto& [left, help] : lines) {
    out += fmt::format("{:<{}}  {}\n", left, width, help);
  }
  return out;
}

Outcome parse(const Command& command, std::string_view program, const std::vector<std::string>& args) {
  Parser parser{command, program, {}};
  return parser.run(args);
}

}  // namespace vexmark::cli
