#include "platform/fs/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <optional>
#include <utility>

#include "platform/core/random_name.h"
#include "platform/core/utf8.h"

namespace vexmark {

namespace {

constexpr std::string_view TEMP_MARK = ".vexmark-";
// ".", the final name cut to this, TEMP_MARK and the random part fit in NAME_MAX.
constexpr std::size_t NAME_PART_MAX = NAME_MAX - 1 - TEMP_MARK.size() - RANDOM_NAME_LENGTH;
// Links followed in a row before the path counts as a loop, as the kernel counts them.
constexpr int MAX_LINK_HOPS = 40;
constexpr int CREATE_ATTEMPTS = 100;

// The file that a user's path finally names once links at its last component
// are followed, or nothing when the path leads into /proc or /dev/fd: such a
// path names an open descriptor (standard output through /dev/stdout), which
// is written, not replaced.
Result<std::optional<std::filesystem::path>> follow_links(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::optional(target);
    if (hops == MAX_LINK_HOPS)
      return Error::from_errno(ELOOP, "Cannot follow the links at " + display_path(path));
    std::string link(PATH_MAX, '\0');
    const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
    if (length < 0) return Error::from_errno(errno, "Cannot read the link " + display_path(target));
    link.resize(static_cast<std::size_t>(length));
    if (link.starts_with("/proc/") || link.starts_with("/dev/fd/"))
      return std::optional<std::filesystem::path>();
    std::filesystem::path next(link);
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
}

bool is_plain_component(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

// Where replace_user_path writes `path`: the file it leads to when that is
// replaced through a temporary file beside it, nothing when it is written
// directly (no regular file, or a name that ends in "/", "." or "..").
Result<std::optional<std::filesystem::path>> replaced_file(const std::filesystem::path& path,
                                                           const struct stat* existing) {
  TRY_ASSIGN(std::optional<std::filesystem::path> target, follow_links(path));
  if ((existing != nullptr && !S_ISREG(existing->st_mode)) || !target ||
      !is_plain_component(target->filename().string())) {
    return std::optional<std::filesystem::path>();
  }
  return target;
}

std::filesystem::path directory_of(const std::filesystem::path& file) {
  std::filesystem::path parent = file.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// The directory that the user's `shown` is made in, open; a failure is that
// of making `shown`, as the check before the run reports it.
Result<File> open_directory_for(const std::filesystem::path& directory, const std::filesystem::path& shown) {
  int fd;
  do {
    fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Error::from_errno(errno, "Cannot create " + display_path(shown));
  return File::adopt(fd, display_path(directory));
}

}  // namespace

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      directory_(std::move(other.directory_)),
      final_name_(std::move(other.final_name_)),
      temp_name_(std::exchange(other.temp_name_, {})),
      file_(std::move(other.file_)),
      cleanup_(std::move(other.cleanup_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    directory_ = std::move(other.directory_);
    final_name_ = std::move(other.final_name_);
    temp_name_ = std::exchange(other.temp_name_, {});
    file_ = std::move(other.file_);
    cleanup_ = std::move(other.cleanup_);
  }
  return *this;
}

Result<OutputFile> OutputFile::replace_user_path(const std::filesystem::path& path) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  TRY_ASSIGN(std::optional<std::filesystem::path> target, replaced_file(path, exists ? &st : nullptr));
  if (!target) {
    // Nothing to replace: a device, a FIFO, a directory (whose error the
    // plain create gives), or a name that ends in "/", "." or "..".
    OutputFile direct;
    direct.path_ = path;
    TRY_ASSIGN(direct.file_, File::create(path));
    return direct;
  }
  TRY_ASSIGN(File directory, open_directory_for(directory_of(*target), path));
  return create_in(std::move(directory), target->filename().string(), path);
}

Status OutputFile::check_user_path(const std::filesystem::path& path) {
  const std::string what = "Cannot create " + display_path(path);
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Error::from_errno(EISDIR, what);
  TRY_ASSIGN(std::optional<std::filesystem::path> target, replaced_file(path, exists ? &st : nullptr));
  // AT_EACCESS: the rights the run will write with. A read-only file system
  // fails here too (EROFS), also for root.
  if (target) {
    const std::filesystem::path directory = directory_of(*target);
    struct stat dir {};
    if (::stat(directory.c_str(), &dir) != 0) return Error::from_errno(errno, what);
    if (!S_ISDIR(dir.st_mode)) return Error::from_errno(ENOTDIR, what);
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      return Error::from_errno(errno, what);
  } else if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return Error::from_errno(errno, "Cannot write to " + display_path(path));
  }
  // A name such as "missing/" that names nothing yet fails where it is created.
  return {};
}

Result<OutputFile> OutputFile::create_beneath(const std::filesystem::path& directory, std::string_view name) {
  TRY_ASSIGN(File current, File::open_directory(directory));
  std::size_t start = 0;
  for (std::size_t slash; (slash = name.find('/', start)) != std::string_view::npos; start = slash + 1) {
    const std::string component(name.substr(start, slash - start));
    if (component.empty() || component == ".") continue;
    int fd;
    do {
      fd = ::openat(current.fd(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const std::string shown =
        display_path(directory / std::filesystem::path(std::string(name.substr(0, slash))));
    if (fd < 0) return Error::from_errno(errno, "Cannot open the directory " + shown);
    current = File::adopt(fd, shown);
  }
  const std::string final_name(name.substr(start));
  std::filesystem::path shown = directory / std::filesystem::path(std::string(name));
  if (!is_plain_component(final_name))
    return Error::from_errno(EISDIR, "Cannot create " + display_path(shown));
  return create_in(std::move(current), final_name, std::move(shown));
}

Result<OutputFile> OutputFile::create_in(File directory, std::string final_name,
                                         std::filesystem::path shown) {
  OutputFile out;
  out.path_ = std::move(shown);
  out.directory_ = std::move(directory);
  out.final_name_ = std::move(final_name);
  std::string stem = ".";
  stem.append(out.final_name_, 0, NAME_PART_MAX);
  stem.append(TEMP_MARK);
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    std::string temp = stem + random_name_suffix();
    // Listed before it is made, so that a signal finds the file listed from the
    // moment it exists; the name is taken off the list again when it is not made.
    SignalCleanup cleanup(out.directory_.fd(), temp, SignalCleanup::Kind::file);
    const int fd = ::openat(out.directory_.fd(), temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.file_ = File::adopt(fd, display_path(out.path_));
      out.cleanup_ = std::move(cleanup);
      out.temp_name_ = std::move(temp);
      return out;
    }
    const int error = errno;
    if (error != EEXIST && error != EINTR)
      return Error::from_errno(error, "Cannot create " + display_path(out.path_));
  }
  return Error::from_errno(EEXIST, "Cannot create " + display_path(out.path_));
}

Status OutputFile::commit(Durability durability) {
  if (temp_name_.empty()) {
    file_.close();
    return {};
  }
  if (durability == Durability::synced && ::fsync(file_.fd()) != 0)
    return Error::from_errno(errno, "Cannot flush " + display_path(path_) + " to the disk");
  file_.close();
  if (::renameat(directory_.fd(), temp_name_.c_str(), directory_.fd(), final_name_.c_str()) != 0) {
    return Error::from_errno(errno, "Cannot rename a temporary file to " + display_path(path_));
  }
  temp_name_.clear();
  cleanup_.release();
  // The rename itself reaches the disk with the directory; a failure here
  // leaves a complete file under its name, so it is not reported.
  if (durability == Durability::synced) ::fsync(directory_.fd());
  return {};
}

Status OutputFile::take_bytes_of(OutputFile& other) {
  if (temp_name_.empty() || other.temp_name_.empty())
    return Error("Cannot rename a temporary file to " + display_path(path_) + ": one is written directly");
  // This one's own file goes first, so that the rename replaces nothing: a
  // rename over a file makes some file systems (ext4) write the whole of the
  // renamed file out before they return.
  file_.close();
  ::unlinkat(directory_.fd(), temp_name_.c_str(), 0);
  if (::renameat(other.directory_.fd(), other.temp_name_.c_str(), directory_.fd(), temp_name_.c_str()) != 0) {
    const int error = errno;
    temp_name_.clear();
    cleanup_.release();
    return Error::from_errno(error, "Cannot rename a temporary file to " + display_path(path_));
  }
  file_ = std::move(other.file_);
  other.temp_name_.clear();
  other.cleanup_.release();
  return {};
}

void OutputFile::discard() {
  if (temp_name_.empty()) return;
  file_.close();
  ::unlinkat(directory_.fd(), temp_name_.c_str(), 0);
  temp_name_.clear();
  cleanup_.release();
}

}  // namespace vexmark
