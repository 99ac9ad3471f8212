#pragma once
// The memory that liblzma may take to decode XZ or LZMA data, for a compressed
// dump and for the XZ and LZMA entries of a ZIP archive alike.

#include <cstdint>
#include <string_view>

namespace vexmark {

// Enough for every preset of the xz tool (the largest needs 65 MiB), and a bound
// on what a damaged or hostile header can make the decoder allocate: it takes
// its whole dictionary at once.
inline constexpr std::uint64_t XZ_MEMORY_LIMIT = 1ull << 30;

// XZ_MEMORY_LIMIT as the errors that refuse more give it.
inline constexpr std::string_view XZ_MEMORY_LIMIT_TEXT = "1 GiB";

}  // namespace vexmark
