/*
 * Drains each entry through one shared buffer, discarding the content so that only failures
 * matter; an archive that does not open returns its error at once.
 */
#include "platform/zip/read_all.h"

#include <array>
#include <optional>

#include "platform/zip/zip_reader.h"

namespace vexmark {

Status read_all_entries(std::span<const std::uint8_t> bytes, std::uint64_t max_bytes_per_entry) {
  // Declared before the archive, which keeps a pointer to it.
  MemoryByteSource source(bytes);
  TRY_ASSIGN(ZipArchive archive, ZipArchive::open(source));
  std::optional<Error> first_error;
  std::array<std::uint8_t, 8192> buffer{};
  for (std::size_t i = 0; i < archive.entry_count(); ++i) {
    auto reader = archive.open_entry(i);
    if (!reader) {
      if (!first_error) first_error = std::move(reader).error();
      continue;
    }
    // The `<=` gives an entry of exactly the limit one more read, where its size and CRC-32 are
    // checked: at a limit of 8192, a total of 8192 still reads again.
    for (std::uint64_t total = 0; total <= max_bytes_per_entry;) {
      auto n = reader.value().read(buffer.data(), buffer.size());
      if (!n) {
        if (!first_error) first_error = std::move(n).error();
        break;
      }
      if (n.value() == 0) break;
      total += n.value();
    }
  }
  if (first_error) return *std::move(first_error);
  return {};
}

}  // namespace vexmark
