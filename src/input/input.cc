#include "input/input.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "archive/extract.h"
#include "platform/codec/decompressing_stream.h"
#include "platform/console/status_line.h"
#include "platform/core/utf8.h"
#include "platform/io/chunk_pipe.h"
#include "platform/io/peeked_stream.h"

namespace vexmark {

bool begins_with_zip_signature(std::string_view head) {
  constexpr std::string_view SIGNATURES[] = {{"PK\x03\x04", ZIP_SIGNATURE_SIZE},
                                             {"PK\x05\x06", ZIP_SIGNATURE_SIZE},
                                             {"PK\x07\x08", ZIP_SIGNATURE_SIZE}};
  return std::any_of(std::begin(SIGNATURES), std::end(SIGNATURES),
                     [head](std::string_view signature) { return head.starts_with(signature); });
}

bool is_zip_input(const std::filesystem::path& input) {
  std::string_view s = input.native();
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);  // "world.zip/" names world.zip
  std::size_t slash = s.rfind('/');
  std::string_view name = s.substr(slash == std::string_view::npos ? 0 : slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "zip";
}

// The open file and its first bytes, looked at: the stream gives them again.
struct LocalInput::Opened {
  explicit Opened(File opened) : file(std::move(opened)) {}
  File file;
  FileStream file_stream{file};
  PeekedStream head{file_stream};
};

LocalInput::LocalInput(std::filesystem::path path, bool archive, std::unique_ptr<Opened> opened,
                       Status open_failure)
    : path_(std::move(path)),
      archive_(archive),
      opened_(std::move(opened)),
      open_failure_(std::move(open_failure)) {}
LocalInput::LocalInput(LocalInput&&) noexcept = default;
LocalInput& LocalInput::operator=(LocalInput&&) noexcept = default;
LocalInput::~LocalInput() = default;

LocalInput LocalInput::examine(const std::filesystem::path& path) {
  if (is_zip_input(path)) return LocalInput(path, true, nullptr, {});
  Result<File> file = File::open_read(path);
  if (!file) return LocalInput(path, false, nullptr, std::move(file).error());
  auto opened = std::make_unique<Opened>(std::move(file).value());
  const bool archive = begins_with_zip_signature(opened->head.peek(ZIP_SIGNATURE_SIZE));
  return LocalInput(path, archive, std::move(opened), {});
}

class Input::Source {
 public:
  explicit Source(std::filesystem::path shown_path) : shown_path_(std::move(shown_path)) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  virtual ~Source() = default;

  virtual ByteStream& stream() = 0;
  virtual std::optional<std::uint64_t> size() const = 0;
  virtual std::function<std::uint64_t()> position() const { return {}; }
  virtual File* plain_file() { return nullptr; }
  virtual std::uint64_t plain_file_offset() const { return 0; }
  virtual Status finish(bool reader_failed) = 0;

  const std::filesystem::path& shown_path() const { return shown_path_; }

 private:
  std::filesystem::path shown_path_;
};

Input::Input(std::unique_ptr<Source> source) : source_(std::move(source)) {}
Input::Input(Input&&) noexcept = default;
Input& Input::operator=(Input&&) noexcept = default;
Input::~Input() = default;

ByteStream& Input::stream() { return source_->stream(); }
const std::filesystem::path& Input::shown_path() const { return source_->shown_path(); }
std::optional<std::uint64_t> Input::size() const { return source_->size(); }
std::function<std::uint64_t()> Input::position() const { return source_->position(); }
File* Input::plain_file() { return source_->plain_file(); }
std::uint64_t Input::plain_file_offset() const { return source_->plain_file_offset(); }
Status Input::finish(bool reader_failed) { return source_->finish(reader_failed); }

void print_scan_line(const std::filesystem::path& shown_path) {
  print_status("Parsing SQL file: " + display_path(shown_path) + "\n");
}

namespace {

// A dump file, plain or compressed, read from its start.
class DumpFile final : public Input::Source {
 public:
  DumpFile(std::filesystem::path shown_path, std::unique_ptr<LocalInput::Opened> opened)
      : Source(std::move(shown_path)), opened_(std::move(opened)) {}

  // Measures the file and looks for a magic; fails with the system's error.
  Status open() {
    TRY_ASSIGN(const std::uint64_t size, opened_->file.size());
    // A pipe or a terminal tells no size: the bar then counts the bytes read.
    if (opened_->file.is_regular()) size_ = size;
    TRY_ASSIGN(decoded_, DecompressingStream::open(opened_->head));
    return {};
  }

  ByteStream& stream() override { return counted_; }
  std::optional<std::uint64_t> size() const override { return size_; }

  // A compressed file's bar follows the compressed bytes read, against its size.
  std::function<std::uint64_t()> position() const override {
    if (!compressed()) return {};
    return [decoded = decoded_.get()] { return decoded->source_bytes_read(); };
  }

  File* plain_file() override { return compressed() || !size_ ? nullptr : &opened_->file; }
  std::uint64_t plain_file_offset() const override { return counted_.given; }

  Status finish(bool reader_failed) override {
    // The decoder's error wins over the reader's, which may come from the bytes
    // a damaged block gave before its check failed.
    if (reader_failed) TRY(decoded_->read_to_end());
    return {};
  }

 private:
  bool compressed() const { return decoded_->compression() != Compression::none; }

  // The decoded stream, counting what it has given: where a plain file's
  // reader stands in it.
  struct CountedStream final : ByteStream {
    explicit CountedStream(DumpFile& dump) : owner(dump) {}
    Result<std::size_t> read(void* buffer, std::size_t size) override {
      TRY_ASSIGN(const std::size_t got, owner.decoded_->read(buffer, size));
      given += got;
      return got;
    }
    DumpFile& owner;
    std::uint64_t given = 0;
  };

  std::unique_ptr<LocalInput::Opened> opened_;
  std::unique_ptr<DecompressingStream> decoded_;  // reads opened_, so it goes first
  std::optional<std::uint64_t> size_;
  CountedStream counted_{*this};
};

// An archive's dump, decoded while it is read: on a thread of its own, which
// hands its chunks over through a small pipe, so that the job costs about the
// longer of the decoding and the reading; or, when no thread is to be had, on
// the reader's, as it reads.
class ArchiveDump final : public Input::Source {
 public:
  explicit ArchiveDump(SqlEntry entry) : Source(entry.path()), entry_(std::move(entry)) {}

  void start() {
    decoder_.emplace(pipe_, [this](ChunkPipe& feed) { return entry_.decode(&feed); });
  }

  ByteStream& stream() override {
    return decoder_->started() ? static_cast<ByteStream&>(pipe_) : entry_.stream();
  }
  std::optional<std::uint64_t> size() const override { return entry_.size(); }

  // The errors are those of the two stages one after the other: the
  // extraction's wins, even when the reader has already ended.
  Status finish(bool reader_failed) override {
    if (!decoder_->started()) return entry_.finish_stream();
    if (reader_failed) pipe_.abandon();
    return decoder_->join();
  }

 private:
  SqlEntry entry_;
  ChunkPipe pipe_;
  std::optional<ProducerThread> decoder_;  // feeds pipe_ from entry_, so it goes first
};

Result<Input> start_archive_dump(Result<SqlEntry> entry) {
  if (!entry) return std::move(entry).error();
  return open_archive(std::move(entry).value());
}

}  // namespace

Input open_archive(SqlEntry entry) {
  auto dump = std::make_unique<ArchiveDump>(std::move(entry));
  print_scan_line(dump->shown_path());
  dump->start();
  return Input(std::move(dump));
}

Result<Input> open_dump(LocalInput local) {
  // The status line comes before the open, so that it stands also when the open fails.
  print_scan_line(local.path_);
  if (!local.open_failure_) return std::move(local.open_failure_).error();
  if (!local.opened_) {
    TRY_ASSIGN(File file, File::open_read(local.path_));
    local.opened_ = std::make_unique<LocalInput::Opened>(std::move(file));
  }
  auto dump = std::make_unique<DumpFile>(local.path_, std::move(local.opened_));
  TRY(dump->open());
  return Input(std::move(dump));
}

Result<Input> open_archive(LocalInput local, const std::filesystem::path& directory,
                           const DumpNameCheck& accept_name, bool write_dump) {
  if (!local.opened_) return open_archive(local.path_, directory, accept_name, write_dump);
  return start_archive_dump(
      open_sql_entry(std::move(local.opened_->file), local.path_, directory, accept_name, write_dump));
}

Result<Input> open_archive(const std::filesystem::path& archive, const std::filesystem::path& directory,
                           const DumpNameCheck& accept_name, bool write_dump) {
  return start_archive_dump(open_sql_entry(archive, directory, accept_name, write_dump));
}

}  // namespace vexmark
