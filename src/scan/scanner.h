#pragma once
// The SQL dump scanner stage.

#include <filesystem>

#include "platform/error.h"
#include "scan/creature.h"

namespace vexmark {

// Prints "Parsing SQL file: {path}", reads the dump line by line with a progress
// bar by bytes read, and returns every creature found with its creature type and
// resists. Fails with the operating system's error when the file cannot be opened
// or read, with an error naming the line when a line is not valid UTF-8, and with
// the integer parse error when a number of a matched row does not convert.
Result<CreatureTable> parse_sql_file(const std::filesystem::path& path);

}  // namespace vexmark
