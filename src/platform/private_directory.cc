/*
 * Makes a uniquely named directory inside a parent, lets files be renamed out of it into that
 * parent, and removes it with its remaining files when the object is destroyed. Once the directory
 * exists, the work goes through two open descriptors and bare names, so it still reaches the same
 * directories if a path above them is renamed.
 */
#include "platform/private_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <cerrno>

#include <string_view>
#include <vector>

namespace vexmark {

namespace {

constexpr std::string_view TEMPLATE = ".vexmark-XXXXXX";

// The names of the entries of the directory open as `fd`, "." and ".." aside.
std::vector<std::string> entry_names(int fd) {
  std::vector<std::string> names;
  // closedir also closes the descriptor given to fdopendir, so the listing uses a duplicate and
  // the caller's `fd` stays open.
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
  TRY_ASSIGN(made.parent_, File::open_directory(parent));
  std::string path = (parent / std::string(TEMPLATE)).native();
  // mkdtemp writes the chosen name over the X's in `path`, so the name is taken from it only
  // afterwards.
  if (::mkdtemp(path.data()) == nullptr) return Error::from_errno(errno);
  made.path_ = path;
  made.name_ = made.path_.filename().native();
  made.cleanup_ = SignalCleanup(made.parent_.fd(), made.name_, SignalCleanup::Kind::directory);
  const int fd =
      ::openat(made.parent_.fd(), made.name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, as unlinkat may overwrite errno. The directory is removed by hand because the
    // destructor does nothing while self_ is not open.
    const int error = errno;
    ::unlinkat(made.parent_.fd(), made.name_.c_str(), AT_REMOVEDIR);
    return Error::from_errno(error);
  }
  made.self_ = File::adopt(fd);
  return made;
}

PrivateDirectory::~PrivateDirectory() {
  if (!self_.is_open()) return;  // moved from
  // AT_REMOVEDIR works only on an empty directory, so the entries go first.
  for (const std::string& name : entry_names(self_.fd())) ::unlinkat(self_.fd(), name.c_str(), 0);
  ::unlinkat(parent_.fd(), name_.c_str(), AT_REMOVEDIR);
}

Status PrivateDirectory::move_to_parent(const std::string& name) {
  // A file of the same name in the parent is replaced in one step.
  if (::renameat(self_.fd(), name.c_str(), parent_.fd(), name.c_str()) != 0) return Error::from_errno(errno);
  return {};
}

}  // namespace vexmark
