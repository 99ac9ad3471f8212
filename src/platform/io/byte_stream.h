#pragma once
// Bytes read in order from a source that cannot seek: a file, or the output of a
// decoder handed over from another thread.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/core/error.h"
#include "platform/fs/file.h"

namespace vexmark {

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // Reads up to `size` bytes into `buffer`; 0 at the end of the stream, which stays
  // ended. A read blocks until at least one byte, the end or an error is there.
  virtual Result<std::size_t> read(void* buffer, std::size_t size) = 0;
};

// The stream of a file's bytes from its current position.
class FileStream final : public ByteStream {
 public:
  // Reads `file`, which must outlive the stream.
  explicit FileStream(File& file) : file_(file) {}

  Result<std::size_t> read(void* buffer, std::size_t size) override { return file_.read(buffer, size); }

 private:
  File& file_;
};

// The stream of bytes held in memory.
class MemoryStream final : public ByteStream {
 public:
  // Reads `bytes`, which must outlive the stream.
  explicit MemoryStream(std::string_view bytes) : bytes_(bytes) {}

  Result<std::size_t> read(void* buffer, std::size_t size) override {
    const std::size_t count = std::min(size, bytes_.size());
    if (count == 0) return count;  // no copy: an empty view may hold no pointer
    std::memcpy(buffer, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view bytes_;
};

}  // namespace vexmark
