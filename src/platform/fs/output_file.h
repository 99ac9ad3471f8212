#pragma once
// A file that appears under its final name only when it is complete.
//
// The bytes go to a new temporary file beside the final name, created
// exclusively and never through a link (mode 0666 before the umask, as a plain
// create gives), named ".NAME.vexmark-XXXXXX" so that whoever finds one left
// by a killed run knows whose it is. commit() renames it onto the final name;
// an object destroyed before that removes it, so a failed or interrupted run
// leaves the final name as it was. While it exists the temporary file is
// listed for removal on a signal (platform/signal_cleanup.h).

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/fs/file.h"
#include "platform/fs/signal_cleanup.h"

namespace vexmark {

class OutputFile {
 public:
  enum class Durability { none, synced };

  // For a path the user named (-o, -b). A symbolic link there is followed: the
  // file it leads to is replaced and the link stays. A path that leads to
  // something other than a regular file or nothing (standard output through
  // /dev/stdout, /dev/null, a FIFO, a terminal) is opened and written
  // directly, as there is no file to replace.
  static Result<OutputFile> replace_user_path(const std::filesystem::path& path);

  // Checks, before any work is done, that replace_user_path could make `path`
  // now: an existing output other than a directory that may be written, or a
  // directory to make the file in that exists and may be written. Fails as
  // making it would ("Cannot create x/out.json: No such file or directory").
  static Status check_user_path(const std::filesystem::path& path);

  // For a name that comes from outside (an archive entry, a release asset),
  // relative to `directory`. Its directory part must already exist and is
  // walked without following any link, so the name reaches nothing outside
  // `directory`; whatever stands at the final name, a link included, is
  // replaced, never written through.
  static Result<OutputFile> create_beneath(const std::filesystem::path& directory, std::string_view name);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // The descriptor the bytes are written to.
  File& file() { return file_; }
  // The final name, as given.
  const std::filesystem::path& path() const { return path_; }

  // Takes the bytes of `other`, a file not yet committed in the same file
  // system, in place of this one's own: its temporary file becomes this one's,
  // to be committed under this one's name; `other` is left with nothing.
  // Fails, changing nothing, when either is written directly; after a failed
  // rename this one is left with nothing, and `other` as it was.
  Status take_bytes_of(OutputFile& other);

  // Makes the file appear under its final name: flushes it to the disk first
  // when `durability` is synced, closes it and renames it into place. A file
  // written directly is only closed.
  Status commit(Durability durability);

 private:
  OutputFile() = default;
  static Result<OutputFile> create_in(File directory, std::string final_name, std::filesystem::path shown);
  // Removes the temporary file, unless it has been committed.
  void discard();

  std::filesystem::path path_;
  File directory_;          // where the temporary file and the final name are
  std::string final_name_;  // in directory_
  std::string temp_name_;   // in directory_; empty when written directly or done
  File file_;
  SignalCleanup cleanup_;
};

}  // namespace vexmark
