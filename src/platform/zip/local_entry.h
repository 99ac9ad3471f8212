#pragma once
// An entry read from its local header alone, before the central directory is
// there to say which entry counts and what it holds: for reading ahead of the
// end of an archive that is still arriving. What it gives is a guess until the
// directory, once read, names the same entry with the same sizes and CRC-32.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/zip/byte_source.h"
#include "platform/zip/zip_reader.h"

namespace vexmark {

// What a local header says of its entry, in the terms of the central
// directory's ZipEntry, so that the two can be compared field by field.
struct LocalEntry {
  std::uint64_t header_offset = 0;  // in the source, where the header begins
  std::string raw_name;             // the name's bytes as stored
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;

  bool operator==(const LocalEntry&) const = default;
};

// The entry of a local header and a reader of its content, which checks the
// header's sizes and CRC-32 as ZipArchive's readers check the directory's.
struct OpenedLocalEntry {
  LocalEntry entry;
  ZipEntryReader reader;
};

// Reads the local header at `offset` of `source` and opens its content with
// the decoder of its method. Refuses what a local header alone cannot tell:
// an entry whose sizes and CRC-32 follow its data, an encrypted one, one of a
// method without a decoder, a stored one of two sizes.
Result<OpenedLocalEntry> open_local_entry(ByteSource& source, std::uint64_t offset);

}  // namespace vexmark
