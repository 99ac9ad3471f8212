#include "archive/extract.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/status_line.h"
#include "platform/core/utf8.h"
#include "platform/fs/file.h"
#include "platform/fs/output_file.h"
#include "platform/io/byte_stream.h"
#include "platform/io/chunk_pipe.h"
#include "platform/io/thread.h"
#include "platform/zip/byte_source.h"
#include "platform/zip/local_entry.h"
#include "platform/zip/zip_reader.h"

namespace vexmark {
namespace {

// The size of the one buffer that the entry streams through: memory stays flat
// whatever the entry's size.
constexpr std::size_t CHUNK_SIZE = 8192;

bool is_sql_name(std::string_view name) { return name.size() >= 4 && name.substr(name.size() - 4) == ".sql"; }

// The entry's name becomes a path under the working directory, so it must not
// climb out of it. A NUL byte would cut the path short at the system call.
Status check_entry_name(std::string_view name) {
  bool safe = !name.empty() && name.front() != '/' && name.find('\0') == std::string_view::npos;
  for (std::size_t start = 0; safe && start <= name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") safe = false;
    start = end + 1;
  }
  if (!safe)
    return Error("refusing to extract entry " + display_text(name) +
                 ": its name leaves the working directory");
  return {};
}

// The name of the first entry, in central-directory order, whose name ends in
// ".sql"; every entry before it must open.
Result<std::string> select_sql_entry(const ZipArchive& archive) {
  for (std::size_t i = 0; i < archive.entry_count(); ++i) {
    TRY(archive.open_entry(i));
    const std::string& name = archive.entry(i).name;
    if (is_sql_name(name)) return name;
  }
  return Error("No SQL file found in zip");
}

}  // namespace

struct SqlEntry::State {
  File archive_file;
  std::unique_ptr<FileByteSource> source;
  std::unique_ptr<ZipArchive> archive;
  std::optional<ZipEntryReader> reader;
  std::uint64_t size = 0;
  LocalEntry record;
  std::filesystem::path path;
  std::optional<OutputFile> output;    // present when the dump is written
  std::unique_ptr<ByteStream> stream;  // an EntryStream, once stream() made it
};

SqlEntry::SqlEntry(std::unique_ptr<State> state) : state_(std::move(state)) {}
SqlEntry::SqlEntry(SqlEntry&&) noexcept = default;
SqlEntry& SqlEntry::operator=(SqlEntry&&) noexcept = default;
SqlEntry::~SqlEntry() = default;

const std::filesystem::path& SqlEntry::path() const { return state_->path; }
std::uint64_t SqlEntry::size() const { return state_->size; }
const LocalEntry& SqlEntry::directory_record() const { return state_->record; }

Status SqlEntry::commit_decoded(OutputFile& decoded) {
  if (!state_->output) return {};
  TRY(state_->output->take_bytes_of(decoded));
  return state_->output->commit(OutputFile::Durability::none);
}

namespace {

// Writes what arrives through `pipe` to `file`, on a thread of its own, so that
// the decoder does not wait for the file system. A failed write abandons the
// pipe, which stops the decoder at its next chunk. Without a thread to be had,
// each chunk is written as it is pushed.
class DumpWriter {
 public:
  explicit DumpWriter(File& file) : file_(file), thread_(Thread::start([this] { return copy(); })) {}
  DumpWriter(const DumpWriter&) = delete;
  DumpWriter& operator=(const DumpWriter&) = delete;
  ~DumpWriter() {
    if (!finished_) static_cast<void>(finish());
  }

  // Hands on the next chunk; false once writing has failed.
  bool push(const void* data, std::size_t size) {
    if (thread_) return pipe_.push(data, size);
    if (status_) status_ = file_.write_all(data, size);
    return status_.ok();
  }

  // Ends the stream after the chunks pushed so far and waits for the writer;
  // gives its error, if writing failed.
  Status finish() {
    finished_ = true;
    if (!thread_) return std::move(status_);
    pipe_.close(Status());
    return thread_->join();
  }

 private:
  Status copy() {
    Status status = catching_bad_alloc([this] { return copy_chunks(); });
    if (!status) pipe_.abandon();
    return status;
  }

  Status copy_chunks() {
    std::vector<char> buffer(ChunkPipe::CHUNK_SIZE);
    while (true) {
      TRY_ASSIGN(std::size_t n, pipe_.read(buffer.data(), buffer.size()));
      if (n == 0) return {};
      TRY(file_.write_all(buffer.data(), n));
    }
  }

  ChunkPipe pipe_;
  File& file_;
  Status status_;  // of the writes made without a thread
  bool finished_ = false;
  std::optional<Thread> thread_;  // last: it starts once the rest is made
};

// The entry as a stream that its reader pulls through on the calling thread,
// writing each chunk to `file` (when given) as it goes: the decoding of a run
// that has no thread to spare for it. After an error, every read gives it.
class EntryStream final : public ByteStream {
 public:
  EntryStream(ZipEntryReader& reader, File* file) : reader_(reader), file_(file) {}

  Result<std::size_t> read(void* buffer, std::size_t size) override {
    if (!status_) return status_.error();
    Result<std::size_t> got = reader_.read(buffer, size);
    if (!got) {
      status_ = got.error();
    } else if (file_ != nullptr) {
      status_ = file_->write_all(buffer, got.value());
    }
    if (!status_) return status_.error();
    return got;
  }

  // Reads on to the end of the entry; its first error, if any.
  Status drain() {
    std::array<std::uint8_t, CHUNK_SIZE> buffer{};
    while (true) {
      TRY_ASSIGN(std::size_t n, read(buffer.data(), buffer.size()));
      if (n == 0) return {};
    }
  }

 private:
  ZipEntryReader& reader_;
  File* file_;
  Status status_;
};

// Reads the entry to its end, handing each chunk to `writer` (when given) and to
// `feed` until its reader abandons it.
Status read_entry(ZipEntryReader& reader, DumpWriter* writer, ChunkPipe* feed) {
  std::array<std::uint8_t, CHUNK_SIZE> buffer{};
  bool feeding = feed != nullptr;
  while (true) {
    TRY_ASSIGN(std::size_t n, reader.read(buffer.data(), buffer.size()));
    if (n == 0) return {};
    if (writer != nullptr && !writer->push(buffer.data(), n)) return {};  // the writer has its error
    if (feeding) feeding = feed->push(buffer.data(), n);
  }
}

}  // namespace

Status SqlEntry::decode(ChunkPipe* feed) {
  if (!state_->output) return read_entry(*state_->reader, nullptr, feed);
  Status read;
  {
    DumpWriter writer(state_->output->file());
    read = read_entry(*state_->reader, &writer, feed);
    // A write error comes before a read error: it concerns earlier bytes.
    TRY(writer.finish());
  }
  TRY(std::move(read));
  // The reader has checked the sizes and the CRC-32 by the time it reports the
  // end; the dump can be made again from its archive, so it is not synced.
  return state_->output->commit(OutputFile::Durability::none);
}

ByteStream& SqlEntry::stream() {
  if (!state_->stream)
    state_->stream =
        std::make_unique<EntryStream>(*state_->reader, state_->output ? &state_->output->file() : nullptr);
  return *state_->stream;
}

Status SqlEntry::finish_stream() {
  TRY(static_cast<EntryStream&>(stream()).drain());
  if (!state_->output) return {};
  return state_->output->commit(OutputFile::Durability::none);
}

Result<SqlEntry> open_sql_entry(const std::filesystem::path& archive_path,
                                const std::filesystem::path& directory,
                                const std::function<Status(const std::string& name)>& accept_name,
                                bool write_file) {
  Result<File> archive_file = File::open_read(archive_path);
  if (!archive_file) {
    // The status line stands also when the open fails.
    print_status("Extracting " + display_path(archive_path) + "...\n");
    return std::move(archive_file).error();
  }
  return open_sql_entry(std::move(archive_file).value(), archive_path, directory, accept_name, write_file);
}

Result<SqlEntry> open_sql_entry(File archive_file, const std::filesystem::path& archive_path,
                                const std::filesystem::path& directory,
                                const std::function<Status(const std::string& name)>& accept_name,
                                bool write_file) {
  print_status("Extracting " + display_path(archive_path) + "...\n");
  auto state = std::make_unique<SqlEntry::State>();
  state->archive_file = std::move(archive_file);
  TRY_ASSIGN(FileByteSource source, FileByteSource::open(state->archive_file));
  state->source = std::make_unique<FileByteSource>(std::move(source));
  TRY_ASSIGN(ZipArchive archive, ZipArchive::open(*state->source));
  state->archive = std::make_unique<ZipArchive>(std::move(archive));
  TRY_ASSIGN(std::string name, select_sql_entry(*state->archive));

  TRY(check_entry_name(name));
  // An archive named like its own entry would be replaced by it.
  if (state->archive_file.is_same_file_as(directory / name)) {
    return Error("refusing to extract entry " + display_text(name) + " over the archive it comes from");
  }
  TRY(accept_name(name));

  TRY_ASSIGN(std::size_t index, state->archive->find(name));
  TRY_ASSIGN(ZipEntryReader reader, state->archive->open_entry(index));
  state->reader.emplace(std::move(reader));
  const ZipEntry& chosen = state->archive->entry(index);
  state->size = chosen.uncompressed_size;
  state->record = LocalEntry{chosen.local_header_offset + state->archive->prefix_size(),
                             chosen.raw_name,
                             chosen.method,
                             chosen.crc32,
                             chosen.compressed_size,
                             chosen.uncompressed_size};
  state->path = directory / std::filesystem::path(name);
  if (write_file) {
    TRY_ASSIGN(OutputFile output, OutputFile::create_beneath(directory, name));
    state->output.emplace(std::move(output));
  }
  return SqlEntry(std::move(state));
}

}  // namespace vexmark
