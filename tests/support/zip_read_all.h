#pragma once
// The whole of the ZIP reader exercised on bytes in memory, for its fuzz target
// and its tests.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/error.h"

namespace vexmark::testing {

// What came out of one entry read to its end: the content's length and CRC-32.
struct EntryDigest {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  bool operator==(const EntryDigest&) const = default;
};

// Opens `bytes` as an archive, then opens every entry and reads it to its end, or
// to `max_bytes_per_entry` bytes of content, going on past entries that fail;
// gives the digest of every entry in the directory's order, or the first error
// met. The limit keeps a fuzzer from spending its time on a small entry that
// declares gigabytes and inflates to them.
Result<std::vector<EntryDigest>> read_all_entries(std::span<const std::uint8_t> bytes,
                                                  std::uint64_t max_bytes_per_entry = 64ull << 20);

}  // namespace vexmark::testing
