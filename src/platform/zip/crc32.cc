#include "platform/zip/crc32.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <climits>

namespace vexmark {

// ISA-L's folding CRC runs several times faster than zlib's on the large entries
// this program reads, where the checksum would otherwise cost as much as inflating.
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    auto chunk = std::min<std::size_t>(size, UINT_MAX);
    crc = crc32_gzip_refl(crc, bytes, chunk);
    bytes += chunk;
    size -= chunk;
  }
  return crc;
}

}  // namespace vexmark
