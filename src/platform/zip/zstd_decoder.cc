// Zstandard (method 93) through libzstd's streaming decoder.
#include <zstd.h>

#include "platform/zip/decoder.h"

namespace vexmark {
namespace {

class ZstdDecoder : public Decoder {
 public:
  explicit ZstdDecoder(CompressedInput input) : input_(input, ZSTD_DStreamInSize()) {}
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }

  Status start() {
    stream_ = ZSTD_createDStream();
    if (stream_ == nullptr) return Error("cannot start the Zstandard decoder");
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
      if (ZSTD_isError(ret))
        return Error(std::string("invalid ZIP archive: corrupt Zstandard data (") + ZSTD_getErrorName(ret) +
                     ")");
      frame_done_ = ret == 0;
      if (out.pos > 0) return out.pos;
      if (!more && !frame_done_) return truncated_data_error();
    }
  }

 private:
  InputBuffer input_;
  ZSTD_DStream* stream_ = nullptr;
  bool frame_done_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_zstd_decoder(CompressedInput input) {
  auto decoder = std::make_unique<ZstdDecoder>(input);
  TRY(decoder->start());
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace vexmark
