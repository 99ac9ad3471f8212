#pragma once
// A small table-driven command-line parser: short and long options, value
// names, defaults, help and version output, and usage errors with fixed texts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexmark::cli {

enum class ValueKind {
  flag,  // takes no value; presence sets true
  text,  // one value that must be valid UTF-8 and not empty
  path,  // one value of any bytes; must not be empty
};

struct OptionSpec {
  char short_name;
  std::string_view long_name;
  std::string_view value_name;  // empty for flags
  ValueKind kind;
  std::string_view help;
  std::optional<std::string_view> default_value;
};

struct Command {
  std::string_view name;
  std::string_view version;
  std::vector<OptionSpec> options;
};

// The values found for each option, by the option's position in Command::options.
struct Matches {
  std::vector<std::optional<std::string>> values;  // value options
  std::vector<bool> present;                       // every option
};

// What parsing ended in: matches to run with, or output to print and a status to exit with.
struct Outcome {
  std::optional<Matches> matches;
  std::string standard_output;
  std::string standard_error;
  int exit_status = 0;
};

// Parses `args` (without the program name); `program` is the name the program was
// invoked under, shown in the usage line.
Outcome parse(const Command& command, std::string_view program, const std::vector<std::string>& args);

// The outcome of a usage error with `message` (and a tip line when `tip` is not
// empty), in the parser's own format and with its exit status.
Outcome usage_error(std::string_view program, const std::string& message, const std::string& tip = {});

// How an option is named in an error: its long form and, for a value option,
// its value name ("--output <OUTPUT>").
std::string option_display_name(const OptionSpec& o);

// The help text, as printed for -h and --help.
std::string help_text(const Command& command, std::string_view program);

}  // namespace vexmark::cli
