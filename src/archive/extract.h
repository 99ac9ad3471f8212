#pragma once
// The SQL extraction stage.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/fs/file.h"

namespace vexmark {

class ByteStream;
class OutputFile;
struct LocalEntry;

// The first SQL entry of an archive, found and opened: what is left is to
// decode it, to a file, to a reader on another thread, or to both at once.
class SqlEntry {
 public:
  SqlEntry(SqlEntry&&) noexcept;
  SqlEntry& operator=(SqlEntry&&) noexcept;
  // Ends a decoding started and not finished, as finish_stream() does.
  ~SqlEntry();

  // Where the dump is written (or would be): the directory joined with the name.
  const std::filesystem::path& path() const;
  // The entry's size once decoded, as the archive declares it.
  std::uint64_t size() const;
  // The entry as the central directory describes it, its local header's
  // offset taken in the archive file: what an entry read ahead from its local
  // header must equal to be this one.
  const LocalEntry& directory_record() const;

  // Decodes the entry to its end, writing it to path() when it was opened to
  // be written. The file appears under its name only once the whole entry is
  // written and its sizes and CRC-32 are checked. Fails with the reader's or
  // the operating system's error.
  Status decode();

  // Starts decoding the entry on a thread of its own, straight into chunks
  // that the dump's writer writes from and stream() reads where they lie, a
  // chunk filled again once both are done with it; the stream ends only once
  // the dump is written, with the writer's error if it failed. False, starting
  // nothing, when no thread can be had: stream() then decodes as it is read.
  bool start_decoding();

  // The entry as a stream, the same at every call: the decoder's chunks once
  // start_decoding() has started it, otherwise decoded (and written) on the
  // calling thread as it is read, for a run that has no thread to spare for
  // the decoder. After an error, every read gives it.
  ByteStream& stream();
  // Ends what stream() began, once its reader is done: decodes the rest to its
  // end, so that its own errors are found, and makes the file appear. Fails
  // with the reader's or the operating system's error.
  Status finish_stream();

  // In place of decode(): makes `decoded`, a complete file of this entry's
  // content made beforehand in the same file system, appear at path(), as
  // decode() makes its own; an entry opened not to be written ignores it.
  Status commit_decoded(OutputFile& decoded);

  struct State;

 private:
  explicit SqlEntry(std::unique_ptr<State> state);
  // Makes the written dump appear under its name.
  Status commit();
  friend Result<SqlEntry> open_sql_entry(File, const std::filesystem::path&, const std::filesystem::path&,
                                         const std::function<Status(const std::string&)>&, bool);
  std::unique_ptr<State> state_;
};

// Whether an entry named `name` is a dump: its name ends in ".sql".
bool is_sql_name(std::string_view name);

// Prints "Extracting {archive}...", finds the first entry whose name ends in
// ".sql", checks that the name stays inside `directory` (no "..", not
// absolute, no link on the way), hands it to `accept_name`, whose error ends
// the stage, and opens the entry; when `write_file`, also makes the temporary
// file the dump goes to, beside its name in `directory`. Nothing appears under
// a final name yet. Fails with the reader's or the operating system's error,
// or "No SQL file found in zip".
Result<SqlEntry> open_sql_entry(const std::filesystem::path& archive, const std::filesystem::path& directory,
                                const std::function<Status(const std::string& name)>& accept_name,
                                bool write_file);

// The same with the archive already open as `archive_file`: the one `archive`
// names, which the status line shows.
Result<SqlEntry> open_sql_entry(File archive_file, const std::filesystem::path& archive,
                                const std::filesystem::path& directory,
                                const std::function<Status(const std::string& name)>& accept_name,
                                bool write_file);

}  // namespace vexmark
