#pragma once
// The run driver: the stages in order, and the files it removes.

#include <filesystem>

#include "bin/vexmark/args.h"
#include "platform/error.h"

namespace vexmark {

// True when a local input is to be extracted: the extension of its final
// component is exactly "zip". A component that begins with its only "." has none.
bool is_zip_input(const std::filesystem::path& input);

// Runs the whole job once: select the SQL dump (download and extract, extract a
// local archive, or take a local dump), scan, finish, write, clean up, and print
// the closing line. Stops at the first failure, removing nothing.
Status run(const Args& args);

}  // namespace vexmark
