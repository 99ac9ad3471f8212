#pragma once
// The CRC-32 that ZIP entries carry (the reflected polynomial 0xEDB88320).

#include <cstddef>
#include <cstdint>

namespace vexmark {

// Continues `crc` (0 for a fresh start) over `size` bytes.
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace vexmark
