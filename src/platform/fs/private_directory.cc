#include "platform/fs/private_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <string_view>
#include <vector>

#include "platform/core/random_name.h"
#include "platform/core/utf8.h"

namespace vexmark {

namespace {

constexpr std::string_view NAME_MARK = ".vexmark-";
constexpr int CREATE_ATTEMPTS = 100;

// The names of the entries of the directory open as `fd`, "." and ".." aside.
std::vector<std::string> entry_names(int fd) {
  std::vector<std::string> names;
  const int copy = ::dup(fd);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace

Result<PrivateDirectory> PrivateDirectory::create_in(const std::filesystem::path& parent) {
  PrivateDirectory made;
  const std::string what = "Cannot create a private directory in " + display_path(parent);
  TRY_ASSIGN(made.parent_, File::open_directory(parent));
  for (int attempt = 0;; ++attempt) {
    if (attempt == CREATE_ATTEMPTS) return Error::from_errno(EEXIST, what);
    std::string name = std::string(NAME_MARK) + random_name_suffix();
    // Listed before it is made, so that a signal finds the directory listed
    // from the moment it exists; taken off the list again when it is not made.
    SignalCleanup cleanup(made.parent_.fd(), name, SignalCleanup::Kind::directory);
    if (::mkdirat(made.parent_.fd(), name.c_str(), 0700) == 0) {
      made.path_ = parent / name;
      made.name_ = std::move(name);
      made.cleanup_ = std::move(cleanup);
      break;
    }
    const int error = errno;
    if (error != EEXIST && error != EINTR) return Error::from_errno(error, what);
  }
  const int fd =
      ::openat(made.parent_.fd(), made.name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    ::unlinkat(made.parent_.fd(), made.name_.c_str(), AT_REMOVEDIR);
    return Error::from_errno(error, "Cannot open the directory " + display_path(made.path_));
  }
  made.self_ = File::adopt(fd, display_path(made.path_));
  return made;
}

PrivateDirectory::~PrivateDirectory() {
  if (!self_.is_open()) return;  // moved from
  for (const std::string& name : entry_names(self_.fd())) ::unlinkat(self_.fd(), name.c_str(), 0);
  ::unlinkat(parent_.fd(), name_.c_str(), AT_REMOVEDIR);
}

Status PrivateDirectory::check_movable_to_parent(const std::string& name) const {
  struct stat there {};
  if (::fstatat(parent_.fd(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return {};
  // rename(2) replaces any other kind of file, a link or a FIFO included, but
  // fails on these, and only once everything has been done.
  if (S_ISDIR(there.st_mode)) return Error("a directory stands at that name");
  struct stat parent {};
  if (::fstat(parent_.fd(), &parent) != 0) return {};
  if (there.st_dev != parent.st_dev) return Error("a mount point stands at that name");
  const uid_t user = ::geteuid();
  if ((parent.st_mode & S_ISVTX) != 0 && user != 0 && there.st_uid != user && parent.st_uid != user) {
    return Error("the file there belongs to another user, and the directory is sticky");
  }
  return {};
}

Status PrivateDirectory::move_to_parent(const std::string& name) {
  if (::renameat(self_.fd(), name.c_str(), parent_.fd(), name.c_str()) != 0) {
    return Error::from_errno(errno, "Cannot move " + display_text(name) + " into " + parent_.name());
  }
  return {};
}

}  // namespace vexmark
