#include "archive/speculative_entry.h"

#include <sys/statvfs.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "archive/extract.h"
#include "platform/fs/output_file.h"
#include "platform/io/arriving_file.h"
#include "platform/io/chunk_pipe.h"
#include "platform/zip/byte_source.h"
#include "platform/zip/local_entry.h"

namespace vexmark {
namespace {

// The decoded chunk handed on at a time, as the sequential decoding hands them.
constexpr std::size_t CHUNK_SIZE = 64 * 1024;
// The temporary file of the dump is named after this, never after the entry:
// its name comes from outside, and the file is only ever renamed onto the
// dump's own temporary file.
constexpr std::string_view DUMP_NAME = "read-ahead.sql";
// Kept free beyond what the archive still needs, for the blocks its file
// system rounds both files up to.
constexpr std::uint64_t ROOM_MARGIN = 1024 * 1024;

// The archive as the ZIP reader reads it, each read waiting for its bytes.
class ArrivingByteSource final : public ByteSource {
 public:
  ArrivingByteSource(ArrivingFile& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t size() const override { return size_; }
  Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) override {
    return file_.read_at(buffer, size, offset);
  }

 private:
  ArrivingFile& file_;
  std::uint64_t size_;
};

// The dump written ahead shares its disk with the archive still arriving: it
// may only take room that the archive will not need, or the download would
// fail where the job without reading ahead completes it. Once all of it has
// arrived, the dump meets the disk as the job's own would.
Status leaves_room_for(const File& dump, std::uint64_t bytes, std::uint64_t still_to_arrive) {
  if (still_to_arrive == 0) return {};
  struct statvfs disk {};
  if (::fstatvfs(dump.fd(), &disk) != 0)
    return Error::from_errno(errno, "Cannot measure the room for the dump");
  const auto free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
  if (free < bytes || free - bytes < still_to_arrive + ROOM_MARGIN)
    return Error("no room for the dump read ahead beside the archive still arriving");
  return {};
}

}  // namespace

struct SpeculativeEntry::State {
  ArrivingFile* archive = nullptr;
  std::unique_ptr<ArrivingByteSource> source;
  std::optional<OpenedLocalEntry> opened;
  std::optional<OutputFile> dump;
};

SpeculativeEntry::SpeculativeEntry(std::unique_ptr<State> state) : state_(std::move(state)) {}
SpeculativeEntry::SpeculativeEntry(SpeculativeEntry&&) noexcept = default;
SpeculativeEntry& SpeculativeEntry::operator=(SpeculativeEntry&&) noexcept = default;
SpeculativeEntry::~SpeculativeEntry() = default;

Result<SpeculativeEntry> SpeculativeEntry::open(ArrivingFile& archive, const std::filesystem::path& directory,
                                                bool write_dump) {
  const std::optional<std::uint64_t> length = archive.length();
  if (!length) return Error("no archive arrived");
  auto state = std::make_unique<State>();
  state->archive = &archive;
  state->source = std::make_unique<ArrivingByteSource>(archive, *length);
  TRY_ASSIGN(OpenedLocalEntry opened, open_local_entry(*state->source, 0));
  // The directory chooses an entry named so: no other can be the one.
  if (!is_sql_name(opened.entry.raw_name)) return Error("the first entry is no SQL file");
  state->opened.emplace(std::move(opened));
  if (write_dump) {
    TRY_ASSIGN(OutputFile dump, OutputFile::create_beneath(directory, DUMP_NAME));
    state->dump.emplace(std::move(dump));
  }
  return SpeculativeEntry(std::move(state));
}

Status SpeculativeEntry::decode(ChunkPipe& feed) {
  std::array<std::uint8_t, CHUNK_SIZE> buffer{};
  ZipEntryReader& reader = state_->opened->reader;
  File* dump = state_->dump ? &state_->dump->file() : nullptr;
  while (true) {
    TRY_ASSIGN(std::size_t n, reader.read(buffer.data(), buffer.size()));
    if (n == 0) return {};
    if (dump != nullptr) {
      TRY(leaves_room_for(*dump, n, state_->archive->still_to_arrive()));
      TRY(dump->write_all(buffer.data(), n));
    }
    if (!feed.push(buffer.data(), n)) return Error("the scan of the entry read ahead stopped");
  }
}

bool SpeculativeEntry::is(const SqlEntry& chosen) const {
  return chosen.directory_record() == state_->opened->entry;
}

Status SpeculativeEntry::commit_to(SqlEntry& chosen) {
  if (!state_->dump) return {};
  return chosen.commit_decoded(*state_->dump);
}

}  // namespace vexmark
