#pragma once
// Files as the operating system gives them: an owned descriptor with reads and
// writes that retry on interruption, and the few path operations the stages need.
// Every error of the operating system about a file says which file it was
// ("Cannot write to out.json: No space left on device").

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/error.h"

namespace vexmark {

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // Opens an existing file for reading.
  static Result<File> open_read(const std::filesystem::path& path);
  // Creates a file for writing, or truncates it when present; mode 0666 before the umask.
  static Result<File> create(const std::filesystem::path& path);
  // Standard output, written through but never closed by this object; when it
  // was closed at start, every write fails with "Bad file descriptor".
  static File standard_output();
  // Opens a directory, following links, as a base for the *at() calls.
  static Result<File> open_directory(const std::filesystem::path& path);
  // Takes ownership of an open descriptor, shown in errors as `name`.
  static File adopt(int fd, std::string name) { return File(fd, true, std::move(name)); }

  // Reads up to `size` bytes; 0 at the end of the file.
  Result<std::size_t> read(void* buffer, std::size_t size);
  // Reads up to `size` bytes at `offset` without moving the file position.
  Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) const;
  // Writes the whole buffer, or fails.
  Status write_all(const void* buffer, std::size_t size);
  Status write_all(std::string_view text) { return write_all(text.data(), text.size()); }
  // Gives an empty file `size` bytes, on the disk, up front, so that its
  // writes find the room made and the disk is not fragmented. It never fails:
  // the size comes from outside (an archive's directory), and a size the disk
  // has no room for, or a file system that cannot do it, leaves the file as it
  // was, for the writes to find out as they always have. So an archive that
  // claims more than the disk holds neither fills the disk nor changes the
  // error that its entry gives.
  void reserve(std::uint64_t size);
  // The file's size in bytes, as the file system reports it.
  Result<std::uint64_t> size() const;
  // True when the descriptor stands for a regular file (not a pipe, a terminal
  // or a device).
  bool is_regular() const;
  // True when `path` names this very file (the same device and inode).
  bool is_same_file_as(const std::filesystem::path& path) const;
  // Closes the descriptor; an error from closing is not reported.
  void close();

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // The file as its errors show it: its path as text, or "standard output".
  const std::string& name() const { return name_; }

 private:
  File(int fd, bool owned, std::string name) : fd_(fd), owned_(owned), name_(std::move(name)) {}
  int fd_ = -1;
  bool owned_ = false;
  std::string name_;
};

// Writes the whole of `bytes` to descriptor `fd`, retrying after an
// interruption or a short write; fails with the operating system's error.
Status write_all(int fd, std::string_view bytes);

// True when `path`, as the user gave it for a table, names standard output:
// "-", and nothing else, so that "./-" is a file.
inline bool names_standard_output(std::string_view path) { return path == "-"; }

// The process's current working directory.
Result<std::filesystem::path> current_directory();

// `path` made absolute, with its links and dot components resolved as far as
// it exists; nothing when the working directory cannot be read.
std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path);

// Removes a file, ignoring every failure.
void remove_quietly(const std::filesystem::path& path);

}  // namespace vexmark
