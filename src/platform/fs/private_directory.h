#pragma once
// A directory of the run's own, made fresh in another directory (mode 0700,
// named ".vexmark-XXXXXX"): what is written there cannot meet a file of the
// user's, whatever it is called. It is removed with all the files in it when
// the object is destroyed, and when a signal ends the run.

#include <filesystem>
#include <string>

#include "platform/core/error.h"
#include "platform/fs/file.h"
#include "platform/fs/signal_cleanup.h"

namespace vexmark {

class PrivateDirectory {
 public:
  // Makes the directory inside `parent`.
  static Result<PrivateDirectory> create_in(const std::filesystem::path& parent);

  PrivateDirectory(PrivateDirectory&&) noexcept = default;
  PrivateDirectory& operator=(PrivateDirectory&&) = delete;
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory();

  // The directory's path: the parent joined with its name.
  const std::filesystem::path& path() const { return path_; }

  // Moves the file `name` out of the directory into the parent, under the same
  // name, replacing what stands there (a link is replaced, not followed).
  Status move_to_parent(const std::string& name);

  // Fails when what stands at `name` in the parent is something
  // move_to_parent(name) could not replace: a directory, a mount point, or a
  // file of another user's in a sticky directory. Its message says which, in
  // words such as "a directory stands at that name".
  Status check_movable_to_parent(const std::string& name) const;

 private:
  PrivateDirectory() = default;
  std::filesystem::path path_;
  std::string name_;
  File parent_;
  File self_;
  SignalCleanup cleanup_;
};

}  // namespace vexmark
