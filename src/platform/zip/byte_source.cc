#include "platform/zip/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

namespace {

// A ZIP archive is read from its end, and its entries wherever the directory says:
// from a pipe it could only be read by guessing, so it is refused before any read,
// with a message about the input rather than about the archive.
Status check_seekable(const File& file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return Error::from_errno(errno, "Cannot read " + file.name());
  const char* kind = nullptr;
  if (S_ISFIFO(st.st_mode))
    kind = "a pipe";
  else if (S_ISSOCK(st.st_mode))
    kind = "a socket";
  else if (::lseek(file.fd(), 0, SEEK_CUR) < 0 && errno == ESPIPE)
    kind = "a stream";
  if (kind != nullptr)
    return Error(std::string("cannot read a ZIP archive from ") + kind + ": it must be a seekable file");
  return {};
}

}  // namespace

Result<FileByteSource> FileByteSource::open(File& file) {
  TRY(check_seekable(file));
  TRY_ASSIGN(std::uint64_t size, file.size());
  return FileByteSource(file, size);
}

Result<std::size_t> FileByteSource::read_at(void* buffer, std::size_t size, std::uint64_t offset) {
  if (offset >= size_) return std::size_t{0};
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
  return file_->read_at(buffer, size, offset);
}

}  // namespace vexmark
