#pragma once
// The SQL extraction stage.

#include <filesystem>

#include "platform/error.h"

namespace vexmark {

// Prints "Extracting {archive}...", writes the first entry whose name ends in
// ".sql" to that name under the current working directory and returns its path.
// Fails with the reader's or the operating system's error, or "No SQL file found
// in zip"; a partly written output file stays in place.
Result<std::filesystem::path> extract_zip(const std::filesystem::path& archive);

}  // namespace vexmark
