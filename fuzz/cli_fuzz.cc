// Arbitrary argument vectors given to the program's own command: every one ends
// in exactly one of matches, help or version output (status 0), or a usage error
// (status 2), and the matches that come back obey the options' value kinds.
//
// Input layout: the arguments separated by NUL bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bin/vexmark/args.h"
#include "platform/console/cli.h"
#include "platform/core/utf8.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> split_arguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    std::size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return args;
}

void check_matches(const vexmark::cli::Command& command, const vexmark::cli::Matches& matches) {
  check(matches.values.size() == command.options.size());
  check(matches.present.size() == command.options.size());
  for (std::size_t i = 0; i < command.options.size(); ++i) {
    const vexmark::cli::OptionSpec& option = command.options[i];
    const auto& value = matches.values[i];
    switch (option.kind) {
      case vexmark::cli::ValueKind::flag:
        check(!value);
        break;
      case vexmark::cli::ValueKind::text:
        if (value) check(vexmark::is_valid_utf8(*value));
        if (option.default_value) check(value.has_value());
        break;
      case vexmark::cli::ValueKind::path:
        if (value) check(!value->empty());
        break;
    }
  }
  vexmark::Args args = vexmark::args_from_matches(matches);
  check(vexmark::is_valid_utf8(args.output));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vexmark::cli::Command& command = vexmark::command();
  std::vector<std::string> args = split_arguments(data, size);
  vexmark::cli::Outcome outcome = vexmark::cli::parse(command, "vexmark", args);
  if (outcome.matches) {
    check(outcome.exit_status == 0 && outcome.standard_output.empty() && outcome.standard_error.empty());
    check_matches(command, *outcome.matches);
  } else if (outcome.exit_status == 0) {
    // Help or version: on standard output only.
    check(!outcome.standard_output.empty() && outcome.standard_error.empty());
    check(outcome.standard_output.back() == '\n');
  } else {
    check(outcome.exit_status == 2);
    check(outcome.standard_output.empty());
    check(outcome.standard_error.rfind("error: ", 0) == 0);
    check(outcome.standard_error.find("For more information, try '--help'.\n") != std::string::npos);
  }
  return 0;
}
