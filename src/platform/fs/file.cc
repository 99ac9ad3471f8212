/*
 * Wraps a descriptor together with a flag that says whether to close it, so that standard output
 * can share one type with opened files. The factories retry an interrupted open and store the
 * display name that later reads, writes and size queries put into their errors. Both forms of
 * write_all share one loop and differ in whether the error names the file. The free functions at
 * the end work on paths and need no open file.
 */
#include "platform/fs/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>

#include <utility>

#include "platform/core/utf8.h"
#include "platform/fs/process.h"

namespace vexmark {

namespace {

// Writes the whole of `bytes` to `fd`; 0, or the errno of the write that failed.
int write_fully(int fd, std::string_view bytes) {
  // A short write drops what got through and goes round again: if 4 of 10 bytes are written, the
  // next call gets the other 6. Empty input makes no system call.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

// The source is left with -1 and no ownership, so the descriptor keeps exactly one owner.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      owned_(std::exchange(other.owned_, false)),
      name_(std::move(other.name_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor held so far, which would leak once fd_ is overwritten; on
    // self-assignment this would close the very one to be kept.
    close();
    fd_ = std::exchange(other.fd_, -1);
    owned_ = std::exchange(other.owned_, false);
    name_ = std::move(other.name_);
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  if (fd_ >= 0 && owned_) ::close(fd_);
  // Reset even when nothing was closed, so that a second call or the destructor cannot close a
  // number the system has since given to another file.
  fd_ = -1;
  owned_ = false;
}

Result<File> File::open_read(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::from_errno(errno, "Cannot open " + display_path(path));
  return File(fd, true, display_path(path));
}

Result<File> File::create(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::from_errno(errno, "Cannot create " + display_path(path));
  return File(fd, true, display_path(path));
}

Result<File> File::open_directory(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::from_errno(errno, "Cannot open the directory " + display_path(path));
  return File(fd, true, display_path(path));
}

File File::standard_output() {
  // A standard output that was closed at start fails every write with EBADF,
  // as it would have without the /dev/null stand-in.
  return File(standard_stream_was_closed(STDOUT_FILENO) ? -1 : STDOUT_FILENO, false, "standard output");
}

Result<std::size_t> File::read(void* buffer, std::size_t size) {
  while (true) {
    ssize_t n = ::read(fd_, buffer, size);
    // A short count is returned as it is, so a caller that needs the whole buffer has to call
    // again until it is full or 0 comes back.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error::from_errno(errno, "Cannot read " + name_);
  }
}

Result<std::size_t> File::read_at(void* buffer, std::size_t size, std::uint64_t offset) const {
  while (true) {
    ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Error::from_errno(errno, "Cannot read " + name_);
  }
}

Status File::write_all(const void* buffer, std::size_t size) {
  const int error = write_fully(fd_, std::string_view(static_cast<const char*>(buffer), size));
  if (error != 0) return Error::from_errno(error, "Cannot write to " + name_);
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  const int error = write_fully(fd, bytes);
  if (error != 0) return Error::from_errno(error);
  return {};
}

void File::reserve(std::uint64_t size) {
  if (size == 0) return;
  struct statvfs disk {};
  if (::fstatvfs(fd_, &disk) != 0) return;
  // Blocks open to ordinary users times the fragment size: 1000 blocks of 4096 make 4,096,000
  // bytes, so a request for 5,000,000 stops here with the file untouched.
  if (size > static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize) return;
  // Mode 0 raises the file's length along with its blocks, which is why the file must start empty
  // and why truncating to 0 undoes a partial reservation.
  while (::fallocate(fd_, 0, 0, static_cast<off_t>(size)) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
      // Some of the room may have been taken before the disk, a quota or the
      // file-size limit said no: it is given back (should that fail too, the
      // writes find out).
      [[maybe_unused]] const int given_back = ::ftruncate(fd_, 0);
    }
    return;
  }
}

Result<std::uint64_t> File::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Error::from_errno(errno, "Cannot read the size of " + name_);
  return static_cast<std::uint64_t>(st.st_size);
}

bool File::is_regular() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

bool File::is_same_file_as(const std::filesystem::path& path) const {
  struct stat mine {};
  struct stat other {};
  if (::fstat(fd_, &mine) != 0 || ::stat(path.c_str(), &other) != 0) return false;
  // Inode numbers repeat across file systems, so the device must match too. stat follows links, so
  // a link to the open file counts as the same.
  return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

Result<std::filesystem::path> current_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return Error::from_errno(ec.value(), "Cannot read the current working directory");
  return cwd;
}

std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  std::error_code error;
  // Made absolute first, because weakly_canonical can leave a relative path relative when none of
  // it exists.
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  if (error) return std::nullopt;
  return canonical;
}

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace vexmark
