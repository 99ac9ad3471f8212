#pragma once
// The input stage: the dump a run reads, from -i or the downloaded archive,
// opened as one byte stream with the length its bar takes and the path its
// status lines show. A plain file is read as it is, a compressed one decoded
// as it is read, an archive's dump decoded on a thread of its own (and written
// beside its name when asked) while the stream is read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/fs/file.h"
#include "platform/io/byte_stream.h"

namespace vexmark {

// True when a local input is to be extracted by its name: the extension of its
// final component is exactly "zip". A component that begins with its only "."
// has none. Any other input is extracted when its first bytes are a ZIP
// signature.
bool is_zip_input(const std::filesystem::path& input);

// The bytes that tell a ZIP archive from its start.
inline constexpr std::size_t ZIP_SIGNATURE_SIZE = 4;

// True when `head`, the first bytes of an input, begins with a signature of a
// ZIP archive: a local file header ("PK\3\4"), the end record of an empty
// archive ("PK\5\6"), or the marker of a split archive ("PK\7\8"). No text
// begins so: these are control characters.
bool begins_with_zip_signature(std::string_view head);

// The check an archive's dump name passes before anything is made: its error
// ends the opening.
using DumpNameCheck = std::function<Status(const std::string& name)>;

class Input;
class SqlEntry;

// -i looked at, not yet opened as what it is: an archive by its name, or by
// its first bytes when it opens; otherwise a dump. Those bytes are looked at
// through the stream the dump is then read from, so that a pipe loses none.
class LocalInput {
 public:
  struct Opened;

  // Never fails: an input that cannot be opened is a dump whose open failed,
  // reported when it is opened as one, after its status line.
  static LocalInput examine(const std::filesystem::path& path);

  LocalInput(LocalInput&&) noexcept;
  LocalInput& operator=(LocalInput&&) noexcept;
  ~LocalInput();

  bool is_archive() const { return archive_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  LocalInput(std::filesystem::path path, bool archive, std::unique_ptr<Opened> opened, Status open_failure);

  friend Result<Input> open_dump(LocalInput local);
  friend Result<Input> open_archive(LocalInput local, const std::filesystem::path& directory,
                                    const DumpNameCheck& accept_name, bool write_dump);
  std::filesystem::path path_;
  bool archive_ = false;
  std::unique_ptr<Opened> opened_;  // the file and its looked-at head, when it opened
  Status open_failure_;             // why it did not, when it did not
};

// The dump of a run, open.
class Input {
 public:
  // What stands behind the stream; made only by the open functions below.
  class Source;
  explicit Input(std::unique_ptr<Source> source);

  Input(Input&&) noexcept;
  Input& operator=(Input&&) noexcept;
  ~Input();

  // The dump's bytes, from its first.
  ByteStream& stream();
  // The dump as status lines and warnings show it: the path -i gave, or where
  // an archive's dump is (or would be) extracted.
  const std::filesystem::path& shown_path() const;
  // The length of the bar: the size of a regular file (a compressed one's
  // own), or the size an archive declares for its dump; none for a pipe.
  std::optional<std::uint64_t> size() const;
  // How far the reading stands in size() when that is not the bytes read from
  // stream(): for a compressed file, its own bytes decoded so far. Empty
  // otherwise.
  std::function<std::uint64_t()> position() const;

  // A plain regular file that is read as it is: the file, for reads at offsets
  // of their own, and the offset in it of the stream's next byte (the bytes
  // before it were given by stream()). Null for any other input.
  File* plain_file();
  std::uint64_t plain_file_offset() const;

  // Ends the reading once the reader of stream() is done, `reader_failed` when
  // it stopped at an error of its own. The input's own error wins over the
  // reader's, even one the reader met first in bytes that a damaged block gave
  // before its check failed: a compressed file's decoder error, or the errors
  // of decoding and writing an archive's dump, which is decoded to its end.
  // An archive's dump that is written appears under its name once this
  // succeeds. Call once.
  Status finish(bool reader_failed);

 private:
  std::unique_ptr<Source> source_;
};

// Opens `local` as the dump it is: prints "Parsing SQL file: {path}", also
// when the open then fails, and decodes a file that begins with the magic of
// gzip, Zstandard, XZ or bzip2 as it is read. Fails with the operating
// system's error when the file cannot be opened, measured or read.
Result<Input> open_dump(LocalInput local);

// Opens the dump of the archive `local` (open_sql_entry), then prints "Parsing
// SQL file: {dump path}" and starts its decoding.
Result<Input> open_archive(LocalInput local, const std::filesystem::path& directory,
                           const DumpNameCheck& accept_name, bool write_dump);

// The same for the archive at `archive`, such as a downloaded one.
Result<Input> open_archive(const std::filesystem::path& archive, const std::filesystem::path& directory,
                           const DumpNameCheck& accept_name, bool write_dump);

// The same for an archive's dump already found and opened by open_sql_entry.
Input open_archive(SqlEntry entry);

// Prints "Parsing SQL file: {shown_path}", the status line that comes before
// the dump's bytes, whatever the route.
void print_scan_line(const std::filesystem::path& shown_path);

}  // namespace vexmark
