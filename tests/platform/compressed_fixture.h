#pragma once
// Compressed files made at test time by the formats' own libraries, with the
// settings their command-line tools use, so that no compressor is needed.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/decompressing_stream.h"

namespace vexmark::testing {

// `content` compressed as `format`, cut into `parts` pieces of about the same
// size, each compressed on its own and the results concatenated: one gzip
// member, Zstandard frame, XZ or bzip2 stream per piece, as `cat a.gz b.gz`
// or pigz, zstd -T, pixz and pbzip2 write them.
std::string compress(Compression format, std::string_view content, std::size_t parts = 1);

// The file name suffix of `format`, such as ".gz".
std::string_view suffix(Compression format);

}  // namespace vexmark::testing
