#pragma once
// Random-access byte sources that the ZIP reader parses from, such as an open
// file.

#include <cstddef>
#include <cstdint>

#include "platform/core/error.h"
#include "platform/fs/file.h"

namespace vexmark {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The number of bytes the source holds.
  virtual std::uint64_t size() const = 0;
  // Reads up to `size` bytes at `offset`; fewer only at the end of the source.
  virtual Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) = 0;
  // Reads exactly `size` bytes at `offset`, or fails with an error for a truncated archive.
  Status read_exact(void* buffer, std::size_t size, std::uint64_t offset);
};

// A source over an open file; the file must outlive the source.
class FileByteSource : public ByteSource {
 public:
  // Takes the file's size once, so that a file growing under the reader changes nothing.
  // Refuses a file that cannot be seeked (a pipe, a FIFO, a socket, a terminal):
  // an archive must be a seekable file.
  static Result<FileByteSource> open(File& file);
  std::uint64_t size() const override { return size_; }
  Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) override;

 private:
  FileByteSource(File& file, std::uint64_t size) : file_(&file), size_(size) {}
  File* file_;
  std::uint64_t size_;
};

}  // namespace vexmark
