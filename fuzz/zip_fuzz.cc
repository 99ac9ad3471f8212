// Arbitrary bytes as a ZIP archive in memory: the container reader opens it,
// and every entry is read to its end through its decoder. No input may crash,
// hang, or make the reader hold more than a bounded amount of memory; the
// entry reader's size and checksum checks are exercised on every entry.
//
// Input layout: the archive's bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "support/zip_read_all.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Errors are the expected outcome for almost every input; only their absence
  // of crashes and leaks is checked here.
  (void)vexmark::testing::read_all_entries(std::span<const std::uint8_t>(data, size));
  return 0;
}
