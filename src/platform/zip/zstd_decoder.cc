// Zstandard through libzstd's streaming decoder.
#include <zstd.h>

#include "platform/zip/decoder.h"

namespace vexmark {
namespace {

class ZstdDecoder : public Decoder {
 public:
  ZstdDecoder(std::string_view method_name, CompressedInput input)
      : method_name_(method_name), input_(input, ZSTD_DStreamInSize()) {}
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }

  Status start() {
    stream_ = ZSTD_createDStream();
    if (stream_ == nullptr) return start_error(method_name_);
    return {};
  }

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    while (true) {
      bool more = true;
      if (input_.available() == 0) {
        TRY_ASSIGN(more, input_.fill());
        // The entry may hold several frames; it ends where its data ends, between frames.
        if (!more && frame_done_) return std::size_t{0};
      }
      // With the input used up the decoder may still hold output of the frame; it is
      // asked once more, and only a call that yields nothing means a truncated frame.
      ZSTD_inBuffer in{input_.data(), input_.available(), 0};
      ZSTD_outBuffer out{buffer, size, 0};
      std::size_t ret = ZSTD_decompressStream(stream_, &out, &in);
      input_.consume(in.pos);
      if (ZSTD_isError(ret)) return corrupt_data_error(method_name_, ZSTD_getErrorName(ret));
      frame_done_ = ret == 0;
      if (out.pos > 0) return out.pos;
      if (!more && !frame_done_) return truncated_data_error();
    }
  }

 private:
  std::string_view method_name_;
  InputBuffer input_;
  ZSTD_DStream* stream_ = nullptr;
  bool frame_done_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_zstd_decoder(const DecoderParams& params, CompressedInput input) {
  auto decoder = std::make_unique<ZstdDecoder>(params.method_name, input);
  TRY(decoder->start());
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace vexmark
