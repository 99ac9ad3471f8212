#pragma once
// A random-access byte source over bytes in memory, for the ZIP reader's tests
// and its fuzz target.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/zip/byte_source.h"

namespace vexmark::testing {

// Reads `bytes`, which must outlive the source.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) override {
    if (offset >= bytes_.size()) return std::size_t{0};
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
    if (size > 0) std::memcpy(buffer, bytes_.data() + offset, size);
    return size;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace vexmark::testing
