#include "bin/vexmark/args.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "platform/process.h"

namespace vexmark {

namespace {

enum OptionIndex : std::size_t { OUTPUT, BINARY, INPUT, KEEP };

void write_stdout(const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

const cli::Command& command() {
  static const cli::Command COMMAND{
      "tarnwick-tools",
      "0.1.0",
      {
          {"output", 'o', "output", "OUTPUT", cli::ValueKind::text, "Output JSON file path. Use '-' for stdout",
           "creature_resists.json"},
          {"binary", 'b', "binary", "BINARY", cli::ValueKind::text,
           "Optional binary output file path (.bin). Use '-' for stdout", std::nullopt},
          {"input", 'i', "input", "INPUT", cli::ValueKind::path, "Skip downloading and use a local zip or sql file",
           std::nullopt},
          {"keep", 'k', "keep", "", cli::ValueKind::flag, "Keep the downloaded files", std::nullopt},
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
  if (outcome.matches) return args_from_matches(*outcome.matches);
  write_stdout(outcome.standard_output);
  print_status(outcome.standard_error);
  std::exit(outcome.exit_status);
}

}  // namespace vexmark
