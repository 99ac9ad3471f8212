#include "release/kept_archive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/format/sha256.h"
#include "platform/fs/file.h"

namespace vexmark {

namespace {

constexpr std::size_t READ_SIZE = 1 << 16;

int open_at(int directory, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(directory, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The regular file `name` in `directory`, opened for reading; never through a
// link, and never a FIFO or a device, whose opening alone may block or act.
std::optional<File> open_regular(const std::filesystem::path& directory, const std::string& name) {
  Result<File> directory_file = File::open_directory(directory);
  if (!directory_file) return std::nullopt;
  const File& dir = directory_file.value();
  struct stat before {};
  if (::fstatat(dir.fd(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)) {
    return std::nullopt;
  }
  const int fd = open_at(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  File file = File::adopt(fd, (directory / name).native());
  // What was opened must be what was looked at, not a file put there since.
  struct stat opened {};
  if (::fstat(file.fd(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
      opened.st_ino != before.st_ino) {
    return std::nullopt;
  }
  return file;
}

}  // namespace

KeptArchive check_kept_archive(const std::filesystem::path& directory, const std::string& name,
                               const std::string& sha256, std::optional<std::uint64_t> size) {
  std::optional<File> file = open_regular(directory, name);
  if (!file) return KeptArchive::none;
  if (size) {
    Result<std::uint64_t> length = file->size();
    if (!length) return KeptArchive::none;
    if (length.value() != *size) return KeptArchive::differs;
  }
  Sha256 hash;
  std::vector<char> buffer(READ_SIZE);
  while (true) {
    Result<std::size_t> count = file->read(buffer.data(), buffer.size());
    if (!count) return KeptArchive::none;
    if (count.value() == 0) break;
    hash.update(buffer.data(), count.value());
  }
  return hash.hex_digest() == sha256 ? KeptArchive::matches : KeptArchive::differs;
}

}  // namespace vexmark
