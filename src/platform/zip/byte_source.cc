#include "platform/zip/byte_source.h"

#include <algorithm>
#include <cstring>

namespace vexmark {

Status ByteSource::read_exact(void* buffer, std::size_t size, std::uint64_t offset) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    TRY_ASSIGN(std::size_t n, read_at(out, size, offset));
    if (n == 0) return Error("invalid ZIP archive: unexpected end of file");
    out += n;
    size -= n;
    offset += n;
  }
  return {};
}

Result<FileByteSource> FileByteSource::open(File& file) {
  TRY_ASSIGN(std::uint64_t size, file.size());
  return FileByteSource(file, size);
}

Result<std::size_t> FileByteSource::read_at(void* buffer, std::size_t size, std::uint64_t offset) {
  if (offset >= size_) return std::size_t{0};
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
  return file_->read_at(buffer, size, offset);
}

Result<std::size_t> MemoryByteSource::read_at(void* buffer, std::size_t size, std::uint64_t offset) {
  if (offset >= bytes_.size()) return std::size_t{0};
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
  if (size > 0) std::memcpy(buffer, bytes_.data() + offset, size);
  return size;
}

}  // namespace vexmark
