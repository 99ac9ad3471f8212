/*
 * Streams each entry of an in-memory archive through one fixed buffer, adding up length and
 * CRC-32. An entry's failure is remembered, not returned at once, so later entries still get
 * exercised.
 */
#include "support/zip_read_all.h"

#include <array>
#include <optional>

#include "platform/zip/crc32.h"
#include "platform/zip/zip_reader.h"
#include "support/memory_byte_source.h"

namespace vexmark::testing {

Result<std::vector<EntryDigest>> read_all_entries(std::span<const std::uint8_t> bytes,
                                                  std::uint64_t max_bytes_per_entry) {
  MemoryByteSource source(bytes);
  TRY_ASSIGN(ZipArchive archive, ZipArchive::open(source));
  std::optional<Error> first_error;
  std::vector<EntryDigest> digests;
  std::array<std::uint8_t, 8192> buffer{};
  for (std::size_t i = 0; i < archive.entry_count(); ++i) {
    auto reader = archive.open_entry(i);
    if (!reader) {
      if (!first_error) first_error = std::move(reader).error();
      continue;
    }
    EntryDigest digest;
    // Checked between reads, so the size can pass the limit by up to one buffer: with a limit of
    // 10, a first read of 8192 bytes counts whole.
    while (digest.size <= max_bytes_per_entry) {
      auto n = reader.value().read(buffer.data(), buffer.size());
      if (!n) {
        if (!first_error) first_error = std::move(n).error();
        break;
      }
      if (n.value() == 0) break;
      digest.size += n.value();
      digest.crc32 = crc32_update(digest.crc32, buffer.data(), n.value());
    }
    digests.push_back(digest);
  }
  // One failed entry discards every digest, partial ones included.
  if (first_error) return *std::move(first_error);
  return digests;
}

}  // namespace vexmark::testing
