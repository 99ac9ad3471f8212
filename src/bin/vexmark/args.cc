#include "bin/vexmark/args.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/console/status_line.h"
#include "platform/fs/file.h"

namespace vexmark {

namespace {

enum OptionIndex : std::size_t { OUTPUT, BINARY, INPUT, KEEP };

// Where a table given as `path` goes: the file it names now (links followed),
// or, when there is none yet, the path it will be made at.
struct Destination {
  bool exists = false;
  struct stat st {};
  std::filesystem::path where;
};

Destination destination(const std::string& path) {
  Destination d;
  d.exists = ::stat(path.c_str(), &d.st) == 0;
  d.where = resolved_path(path).value_or(std::filesystem::path(path).lexically_normal());
  return d;
}

// Two tables sent to one device or pipe (/dev/null, /dev/stdout) follow each
// other there, as with "-": only a file can be destroyed by the second.
bool same_destination(const Destination& a, const Destination& b) {
  if (a.exists && b.exists) {
    return S_ISREG(a.st.st_mode) && a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
  }
  return !a.exists && !b.exists && a.where == b.where;
}

// Standard streams that the command line cannot mean: "-" reads no standard
// input (a file of that name is "./-"), and the binary table's bytes come from
// the dump, so on a terminal they could retitle it or move its cursor, as gzip
// and zstd refuse to write theirs there.
std::optional<std::string> check_standard_streams(const Args& args) {
  const std::vector<cli::OptionSpec>& options = command().options;
  if (args.input && args.input->native() == "-") {
    return fmt::format("the argument '{}' cannot be '-': to read standard input, use '--input /dev/stdin'",
                       cli::option_display_name(options[INPUT]));
  }
  if (args.binary && names_standard_output(*args.binary) && ::isatty(STDOUT_FILENO) == 1) {
    return fmt::format(
        "the argument '{}' would write binary data to a terminal: redirect standard output to a file or a "
        "pipe, or name a file ('--binary table.bin')",
        cli::option_display_name(options[BINARY]));
  }
  return std::nullopt;
}

// A table written over the input, or both tables over one file, would leave
// the user with less than they had: refused before any work is done.
std::optional<std::string> check_destinations(const Args& args) {
  const std::vector<cli::OptionSpec>& options = command().options;
  if (args.input) {
    struct stat input {};
    if (::stat(args.input->c_str(), &input) == 0) {
      auto is_input = [&](const std::string& table) {
        struct stat st {};
        return !names_standard_output(table) && ::stat(table.c_str(), &st) == 0 &&
               st.st_dev == input.st_dev && st.st_ino == input.st_ino;
      };
      for (OptionIndex index : {OUTPUT, BINARY}) {
        const std::optional<std::string> table = index == OUTPUT ? std::optional(args.output) : args.binary;
        if (table && is_input(*table)) {
          return fmt::format("the argument '{}' names the same file as '{}'",
                             cli::option_display_name(options[index]),
                             cli::option_display_name(options[INPUT]));
        }
      }
    }
  }
  if (args.binary && !names_standard_output(args.output) && !names_standard_output(*args.binary) &&
      same_destination(destination(args.output), destination(*args.binary))) {
    return fmt::format("the arguments '{}' and '{}' name the same file",
                       cli::option_display_name(options[OUTPUT]), cli::option_display_name(options[BINARY]));
  }
  return std::nullopt;
}

[[noreturn]] void finish(const cli::Outcome& outcome) {
  // Text that cannot be written is dropped: the exit status is the parse's.
  (void)write_all(STDOUT_FILENO, outcome.standard_output);
  print_status(outcome.standard_error);
  std::exit(outcome.exit_status);
}

}  // namespace

const cli::Command& command() {
  static const cli::Command COMMAND{
      "tarnwick-tools",
      "0.1.0",
      {
          {'o', "output", "OUTPUT", cli::ValueKind::text, "Output JSON file path. Use '-' for stdout",
           "creature_resists.json"},
          {'b', "binary", "BINARY", cli::ValueKind::text,
           "Optional binary output file path (.bin). Use '-' for stdout", std::nullopt},
          {'i', "input", "INPUT", cli::ValueKind::path, "Skip downloading and use a local zip or sql file",
           std::nullopt},
          {'k', "keep", "", cli::ValueKind::flag, "Keep the downloaded files", std::nullopt},
      },
  };
  return COMMAND;
}

Args args_from_matches(const cli::Matches& matches) {
  Args args;
  args.output = matches.values[OUTPUT].value_or("");
  args.binary = matches.values[BINARY];
  if (matches.values[INPUT]) args.input = std::filesystem::path(*matches.values[INPUT]);
  args.keep = matches.present[KEEP];
  return args;
}

Args parse_args(int argc, char** argv) {
  std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "tarnwick-tools";
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  cli::Outcome outcome = cli::parse(command(), program, arguments);
  if (!outcome.matches) finish(outcome);
  Args args = args_from_matches(*outcome.matches);
  for (auto check : {check_standard_streams, check_destinations}) {
    if (std::optional<std::string> problem = check(args)) finish(cli::usage_error(program, *problem));
  }
  return args;
}

}  // namespace vexmark
