#pragma once
// The whole of the ZIP reader exercised on bytes in memory, for fuzzing.

#include <cstdint>
#include <span>

#include "platform/error.h"

namespace vexmark {

// Opens `bytes` as an archive, then opens every entry and reads it to its end,
// going on past entries that fail; returns the first error met, if any.
Status read_all_entries(std::span<const std::uint8_t> bytes);

}  // namespace vexmark
