#pragma once
// Compressed files made at test time by the formats' own libraries, with the
// settings their command-line tools use, so that no compressor is needed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codec/decompressing_stream.h"

namespace vexmark::testing {

// `content` compressed as `format`, cut into `parts` pieces of about the same
// size, each compressed on its own and the results concatenated: one gzip
// member, Zstandard frame, XZ or bzip2 stream per piece, as `cat a.gz b.gz`
// or pigz, zstd -T, pixz and pbzip2 write them. Empty content makes one empty
// part, as compressing an empty file does.
std::string compress(Compression format, std::string_view content, std::size_t parts = 1);

// A Zstandard skippable frame of frame type `type` (0 to 15) holding `payload`,
// as zstd's --patch-from or a seekable-format index writes them.
std::string zstd_skippable_frame(std::string_view payload, unsigned type = 0);

// The beginning of an XZ file whose first block asks for a dictionary of
// `dictionary_size` bytes: the stream header, the block header and a few bytes
// of data, as far as a decoder reads before it sets up the block's dictionary.
std::string xz_head_with_dictionary(std::uint32_t dictionary_size);

// LZMA data as a ZIP entry holds it: the entry's LZMA header (version,
// properties size, properties), whose properties claim a dictionary of
// `claimed_dictionary` bytes, then `content` as a raw LZMA stream with an end
// marker, encoded with a dictionary of its own preset's size.
std::string zip_lzma(std::string_view content, std::uint32_t claimed_dictionary);

// The name of `format` as its errors give it, such as "Zstandard".
std::string_view format_name(Compression format);

// The file name suffix of `format`, such as ".gz".
std::string_view suffix(Compression format);

}  // namespace vexmark::testing
