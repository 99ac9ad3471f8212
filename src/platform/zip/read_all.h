#pragma once
// The whole of the ZIP reader exercised on bytes in memory, for fuzzing.

#include <cstdint>
#include <span>

#include "platform/error.h"

namespace vexmark {

// Opens `bytes` as an archive, then opens every entry and reads it to its end, or
// to `max_bytes_per_entry` bytes of content, going on past entries that fail;
// returns the first error met, if any. The limit keeps a fuzzer from spending its
// time on a small entry that declares gigabytes and inflates to them.
Status read_all_entries(std::span<const std::uint8_t> bytes, std::uint64_t max_bytes_per_entry = 64ull << 20);

}  // namespace vexmark
