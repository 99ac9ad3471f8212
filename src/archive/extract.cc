#include "archive/extract.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/status_line.h"
#include "platform/core/utf8.h"
#include "platform/fs/file.h"
#include "platform/fs/output_file.h"
#include "platform/io/byte_stream.h"
#include "platform/io/chunk_ring.h"
#include "platform/io/thread.h"
#include "platform/zip/byte_source.h"
#include "platform/zip/local_entry.h"
#include "platform/zip/zip_reader.h"

namespace vexmark {
namespace {

// The size of the one buffer that the entry streams through: memory stays flat
// whatever the entry's size.
constexpr std::size_t CHUNK_SIZE = 8192;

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
  std::unique_ptr<ByteStream> stream;  // once stream() made it: the ring's, or an EntryStream
  // Once start_decoding() started it: the decoder's thread, filling the ring.
  std::unique_ptr<ChunkRing> ring;
  std::optional<Thread> decoder;

  // Stops reading the ring, so that the decoder goes on to its end, and waits
  // for it; its status.
  Status join_decoder() {
    stream.reset();
    Status status = decoder->join();
    decoder.reset();
    return status;
  }
};

SqlEntry::SqlEntry(std::unique_ptr<State> state) : state_(std::move(state)) {}
SqlEntry::SqlEntry(SqlEntry&&) noexcept = default;
SqlEntry& SqlEntry::operator=(SqlEntry&&) noexcept = default;
SqlEntry::~SqlEntry() {
  if (state_ && state_->decoder) static_cast<void>(state_->join_decoder());
}

const std::filesystem::path& SqlEntry::path() const { return state_->path; }
std::uint64_t SqlEntry::size() const { return state_->size; }
const LocalEntry& SqlEntry::directory_record() const { return state_->record; }

Status SqlEntry::commit_decoded(OutputFile& decoded) {
  if (!state_->output) return {};
  TRY(state_->output->take_bytes_of(decoded));
  return state_->output->commit(OutputFile::Durability::none);
}

namespace {

// The readers of the ring an entry is decoded into.
constexpr std::size_t WRITER = 0;   // the dump's writer
constexpr std::size_t SCANNER = 1;  // the reader of stream()

// Writes the chunks of `ring` to `file` as they come, on a thread of its own,
// so that the decoder does not wait for the file system. A failed write
// abandons the ring, which stops the decoder at its next chunk.
Status write_chunks(ChunkRing& ring, File& file) {
  Status status = catching_bad_alloc([&]() -> Status {
    while (true) {
      TRY_ASSIGN(std::span<const char> chunk, ring.next(WRITER));
      if (chunk.empty()) return {};
      TRY(file.write_all(chunk.data(), chunk.size()));
    }
  });
  if (!status) ring.abandon(WRITER);
  return status;
}

// Fills `chunk` from the entry, up to its end; how much it holds. The bytes
// read before an error are published with it first, so that a reader sees
// every byte that came before the error, as a file read to its fault would.
Result<std::size_t> fill_from_entry(ZipEntryReader& reader, ChunkRing& ring, std::span<char> chunk) {
  std::size_t filled = 0;
  while (filled < chunk.size()) {
    Result<std::size_t> got = reader.read(chunk.data() + filled, chunk.size() - filled);
    if (!got) {
      ring.publish(filled);
      return std::move(got).error();
    }
    if (got.value() == 0) break;
    filled += got.value();
  }
  return filled;
}

// Inflates the entry to its end straight into the chunks of `ring`, writing
// each to `file` when given (the writer that has no thread of its own). Stops,
// with no error of its own, once the ring's writer has failed.
Status inflate_into(ZipEntryReader& reader, ChunkRing& ring, File* file, bool writer_thread) {
  while (true) {
    if (writer_thread && !ring.reading(WRITER)) return {};  // the writer has its error
    const std::span<char> chunk = ring.fill_chunk();
    TRY_ASSIGN(std::size_t n, fill_from_entry(reader, ring, chunk));
    if (n == 0) return {};
    if (file != nullptr) TRY(file->write_all(chunk.data(), n));
    ring.publish(n);
  }
}

// Ends the writer's stream on every way out, so that a writer thread is never
// joined while it waits for a chunk.
class WriterEnd {
 public:
  explicit WriterEnd(ChunkRing& ring) : ring_(ring) {}
  WriterEnd(const WriterEnd&) = delete;
  WriterEnd& operator=(const WriterEnd&) = delete;
  ~WriterEnd() { ring_.close(WRITER, Status()); }

 private:
  ChunkRing& ring_;
};

// Decodes the entry into `ring` to its end, its dump written (when it is to
// be) from the chunks themselves, on a thread of its own when one can be had.
// The file is given its whole size first.
Status decode_entry(SqlEntry::State& state, ChunkRing& ring) {
  File* file = state.output ? &state.output->file() : nullptr;
  if (file == nullptr) {
    ring.abandon(WRITER);
    return inflate_into(*state.reader, ring, nullptr, false);
  }
  // The central directory's size: the reader fails on any other.
  file->reserve(state.size);
  std::optional<Thread> writer = Thread::start([&ring, file] { return write_chunks(ring, *file); });
  if (!writer) {
    ring.abandon(WRITER);
    return inflate_into(*state.reader, ring, file, false);
  }
  Status read;
  {
    WriterEnd end(ring);
    read = inflate_into(*state.reader, ring, nullptr, true);
  }
  // A write error comes before a read error: it concerns earlier bytes.
  TRY(writer->join());
  return read;
}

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

}  // namespace

Status SqlEntry::decode() {
  ChunkRing ring(2);
  ring.abandon(SCANNER);
  TRY(decode_entry(*state_, ring));
  return commit();
}

bool SqlEntry::start_decoding() {
  State& state = *state_;
  state.ring = std::make_unique<ChunkRing>(2);
  state.stream = std::make_unique<ChunkRingStream>(*state.ring, SCANNER);
  state.decoder = Thread::start([&state] {
    // The reader's stream is ended on every way out, so that it never waits
    // for a decoder that is gone.
    Status status = catching_bad_alloc([&] { return decode_entry(state, *state.ring); });
    try {
      state.ring->close(SCANNER, status);
    } catch (const std::bad_alloc&) {
      state.ring->close(SCANNER, Error::out_of_memory());  // no memory left for a copy of the error
    }
    return status;
  });
  if (state.decoder) return true;
  state.stream.reset();
  state.ring.reset();
  return false;
}

ByteStream& SqlEntry::stream() {
  if (!state_->stream) {
    File* file = state_->output ? &state_->output->file() : nullptr;
    if (file != nullptr) file->reserve(state_->size);
    state_->stream = std::make_unique<EntryStream>(*state_->reader, file);
  }
  return *state_->stream;
}

Status SqlEntry::finish_stream() {
  if (state_->decoder) {
    TRY(state_->join_decoder());
  } else {
    TRY(static_cast<EntryStream&>(stream()).drain());
  }
  return commit();
}

// The reader has checked the sizes and the CRC-32 by the time it reports the
// end; the dump can be made again from its archive, so it is not synced.
Status SqlEntry::commit() {
  if (!state_->output) return {};
  return state_->output->commit(OutputFile::Durability::none);
}

bool is_sql_name(std::string_view name) { return name.ends_with(".sql"); }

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
