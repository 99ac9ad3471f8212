// PPMd version I revision 1. Debian's only decoder for it sits inside
// libarchive's ZIP reader, so the entry is handed to that reader as a one-entry
// ZIP stream: a made-up local header followed by the entry's compressed bytes,
// fed from the window through a read callback so that nothing is held in
// memory whole.
#include <archive.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/codec/decoder.h"

namespace vexmark {
namespace {

// The method number of PPMd in a ZIP local header.
constexpr std::uint16_t ZIP_METHOD_PPMD = 98;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// A local header for an entry named "x" with the sizes and CRC of the real one.
std::vector<std::uint8_t> local_header(const DeclaredSizes& params) {
  bool zip64 = params.compressed_size >= 0xFFFFFFFF || params.uncompressed_size >= 0xFFFFFFFF;
  std::vector<std::uint8_t> out;
  put32(out, 0x04034b50);
  put16(out, 63);  // version needed
  put16(out, 0);   // flags: no data descriptor, the sizes are known
  put16(out, ZIP_METHOD_PPMD);
  put32(out, 0);  // time and date
  put32(out, params.crc32);
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(params.compressed_size));
  put32(out, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(params.uncompressed_size));
  put16(out, 1);
  put16(out, zip64 ? 20 : 0);
  out.push_back('x');
  if (zip64) {
    put16(out, 0x0001);
    put16(out, 16);
    put64(out, params.uncompressed_size);
    put64(out, params.compressed_size);
  }
  return out;
}

class PpmdDecoder : public Decoder {
 public:
  explicit PpmdDecoder(const DecoderSetup& setup) : setup_(setup), header_(local_header(setup.declared)) {}
  PpmdDecoder(const PpmdDecoder&) = delete;
  PpmdDecoder& operator=(const PpmdDecoder&) = delete;
  ~PpmdDecoder() override {
    if (archive_ != nullptr) archive_read_free(archive_);
  }

  Status start() {
    archive_ = archive_read_new();
    if (archive_ == nullptr) return setup_.fail(Fault::cannot_start);
    // The entry's CRC-32 is checked by the ZIP reader itself, after the data is out.
    if (archive_read_support_format_zip_streamable(archive_) != ARCHIVE_OK ||
        archive_read_set_format_option(archive_, "zip", "ignorecrc32", "1") != ARCHIVE_OK ||
        archive_read_open(archive_, this, nullptr, &PpmdDecoder::feed, nullptr) != ARCHIVE_OK)
      return library_error();
    archive_entry* entry = nullptr;
    if (archive_read_next_header(archive_, &entry) != ARCHIVE_OK) return library_error();
    return {};
  }

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    while (pending_size_ == 0) {
      if (finished_) return std::size_t{0};
      const void* block = nullptr;
      std::size_t block_size = 0;
      la_int64_t offset = 0;
      int ret = archive_read_data_block(archive_, &block, &block_size, &offset);
      if (ret == ARCHIVE_EOF) {
        finished_ = true;
      } else if (ret != ARCHIVE_OK) {
        return library_error();
      } else {
        pending_ = static_cast<const std::uint8_t*>(block);
        pending_size_ = block_size;
      }
    }
    std::size_t n = std::min(size, pending_size_);
    std::memcpy(buffer, pending_, n);
    pending_ += n;
    pending_size_ -= n;
    return n;
  }

 private:
  Error library_error() {
    if (input_error_) return *input_error_;
    const char* text = archive_error_string(archive_);
    return setup_.fail(Fault::corrupt, {}, text != nullptr ? text : "unknown error");
  }

  static la_ssize_t feed(archive* a, void* client, const void** block) {
    auto* self = static_cast<PpmdDecoder*>(client);
    if (!self->header_sent_) {
      self->header_sent_ = true;
      *block = self->header_.data();
      return static_cast<la_ssize_t>(self->header_.size());
    }
    // The block stays where it is until the next call, which refills the window.
    InputWindow& input = self->setup_.input;
    auto more = input.fill();
    if (!more) {
      self->input_error_ = std::move(more).error();
      archive_set_error(a, EIO, "read failed");
      return -1;
    }
    *block = input.data();
    const std::size_t n = input.available();
    input.consume(n);
    return static_cast<la_ssize_t>(n);
  }

  DecoderSetup setup_;
  std::vector<std::uint8_t> header_;
  bool header_sent_ = false;
  archive* archive_ = nullptr;
  const std::uint8_t* pending_ = nullptr;
  std::size_t pending_size_ = 0;
  bool finished_ = false;
  std::optional<Error> input_error_;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_ppmd_decoder(const DecoderSetup& setup) {
  auto decoder = std::make_unique<PpmdDecoder>(setup);
  TRY(decoder->start());
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace vexmark
