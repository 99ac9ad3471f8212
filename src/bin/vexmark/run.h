#pragma once
// The run driver: the stages in order, and the files it removes.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "bin/vexmark/args.h"
#include "platform/core/error.h"

namespace vexmark {

// True when a local input is to be extracted by its name: the extension of its
// final component is exactly "zip". A component that begins with its only "."
// has none. Any other input is extracted when its first bytes are a ZIP
// signature.
bool is_zip_input(const std::filesystem::path& input);

// The bytes that tell a ZIP archive from its start.
inline constexpr std::size_t ZIP_SIGNATURE_SIZE = 4;

// True when `head`, the first bytes of an input, begins with a signature of a
// ZIP archive: a local file header ("PK\3\4"), the end record of an empty
// archive ("PK\5\6"), or the marker of a split archive ("PK\7\8"). No text
// begins so: these are control characters.
bool begins_with_zip_signature(std::string_view head);

// Runs the whole job once: select the SQL dump (download and extract, extract a
// local archive, named so or known by its first bytes, or take a local dump), scan, finish, write, clean up,
// and print the closing line. Stops at the first failure, removing nothing.
Status run(const Args& args);

}  // namespace vexmark
