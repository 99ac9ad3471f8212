#pragma once
// The SQL extraction stage.

#include <filesystem>
#include <functional>
#include <string>

#include "platform/error.h"

namespace vexmark {

// Prints "Extracting {archive}...", writes the first entry whose name ends in
// ".sql" to that name under `directory` and returns its path. The name must stay
// inside `directory` (no "..", not absolute, no link on the way) and is handed
// to `accept_name`, whose error ends the stage before anything is written. The
// file appears under its name only once the whole entry is written and its
// sizes and CRC-32 are checked; a failed extraction leaves the name as it was.
// Fails with the reader's or the operating system's error, or "No SQL file
// found in zip".
Result<std::filesystem::path> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& directory,
                                          const std::function<Status(const std::string& name)>& accept_name);

}  // namespace vexmark
