#include "platform/zip/decoder.h"

#include <algorithm>

namespace vexmark {

Result<std::size_t> CompressedInput::read(void* buffer, std::size_t size) {
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
  if (size == 0) return std::size_t{0};
  TRY_ASSIGN(std::size_t n, source_->read_at(buffer, size, offset_));
  // The reader checked that the data lies inside the source, so a short source
  // here means the file shrank or lied about its size.
  if (n == 0) return truncated_data_error();
  offset_ += n;
  remaining_ -= n;
  return n;
}

Result<bool> InputBuffer::fill() {
  if (begin_ < end_) return true;
  TRY_ASSIGN(std::size_t n, input_.read(buffer_.data(), buffer_.size()));
  begin_ = 0;
  end_ = n;
  return n > 0;
}

namespace {

// Stored entries are copied straight into the caller's buffer: no window between.
class StoredDecoder : public Decoder {
 public:
  explicit StoredDecoder(CompressedInput input) : input_(input) {}
  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    return input_.read(buffer, size);
  }

 private:
  CompressedInput input_;
};

constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;
constexpr std::uint16_t METHOD_DEFLATE64 = 9;
constexpr std::uint16_t METHOD_BZIP2 = 12;
constexpr std::uint16_t METHOD_LZMA = 14;
constexpr std::uint16_t METHOD_ZSTD = 93;
constexpr std::uint16_t METHOD_XZ = 95;
constexpr std::uint16_t METHOD_PPMD = 98;

}  // namespace

std::unique_ptr<Decoder> make_stored_decoder(CompressedInput input) {
  return std::make_unique<StoredDecoder>(input);
}

bool is_supported_method(std::uint16_t method) {
  switch (method) {
    case METHOD_STORED:
    case METHOD_DEFLATE:
    case METHOD_DEFLATE64:
    case METHOD_BZIP2:
    case METHOD_LZMA:
    case METHOD_ZSTD:
    case METHOD_XZ:
    case METHOD_PPMD:
      return true;
    default:
      return false;
  }
}

Result<std::unique_ptr<Decoder>> make_decoder(const DecoderParams& params, CompressedInput input) {
  switch (params.method) {
    case METHOD_STORED:
      return make_stored_decoder(input);
    case METHOD_DEFLATE:
      return make_deflate_decoder(input);
    case METHOD_DEFLATE64:
      return make_deflate64_decoder(input);
    case METHOD_BZIP2:
      return make_bzip2_decoder(input);
    case METHOD_LZMA:
      return make_lzma_decoder(params, input);
    case METHOD_ZSTD:
      return make_zstd_decoder(input);
    case METHOD_XZ:
      return make_xz_decoder(input);
    case METHOD_PPMD:
      return make_ppmd_decoder(params, input);
    default:
      return Error("unsupported compression method " + std::to_string(params.method));
  }
}

}  // namespace vexmark
