#pragma once
// The command line: the options table and the record the parsed values land in.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/cli.h"

namespace vexmark {

struct Args {
  std::string output;                          // JSON destination; "-" is standard output
  std::optional<std::string> binary;           // binary destination, when requested
  std::optional<std::filesystem::path> input;  // a local ZIP archive or SQL dump
  bool keep = false;                           // keep downloaded and extracted files
};

// The command given to the parser.
const cli::Command& command();

// Parses the process's arguments; help, version and usage errors print their
// output and end the process here.
Args parse_args(int argc, char** argv);

// Moves parser matches into Args.
Args args_from_matches(const cli::Matches& matches);

}  // namespace vexmark
