#pragma once
// Small ZIP archives built in memory for the fault tests, including ones whose
// headers lie about their content.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexmark::testing {

struct ZipEntry {
  std::string name;
  std::string data;                            // the uncompressed content
  bool deflate = false;                        // method 8 instead of stored
  std::optional<std::uint32_t> declared_size;  // uncompressed size written in the headers, when it lies
  std::optional<std::uint32_t> declared_crc;   // CRC-32 written in the headers, when it lies
};

// A stored entry.
ZipEntry stored_entry(std::string name, std::string data);
// A deflated entry whose headers may claim `declared_size` bytes instead of the real size.
ZipEntry deflated_entry(std::string name, std::string data, std::optional<std::uint32_t> declared_size = {});

// A complete archive holding `entries` in order, with correct CRC-32 values.
std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace vexmark::testing
