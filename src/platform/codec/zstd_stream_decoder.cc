// Zstandard through libzstd's streaming decoder, which goes on from one frame to
// the next by itself (skippable frames included) and checks each frame's
// content checksum when the frame carries one. Between frames the next bytes
// are looked at here, so that bytes after the last frame are said as such: as
// for zstd itself, zero bytes there are no padding but an error.
#include <zstd.h>

#include "platform/codec/stream_decoder.h"

namespace vexmark {
namespace {

constexpr std::string_view ZSTD = "Zstandard";

class ZstdDecoder : public StreamDecoder {
 public:
  ZstdDecoder(CompressedWindow& input, ZSTD_DStream* stream) : input_(input), stream_(stream) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    while (true) {
      if (frame_done_) {
        TRY_ASSIGN(const bool another, another_part_follows(input_, Compression::zstd, "Zstandard frame",
                                                            /*zero_padding=*/false, note_));
        if (!another) return std::size_t{0};
      }
      TRY_ASSIGN(const bool more_input, input_.fill());
      ZSTD_inBuffer in{input_.data(), input_.available(), 0};
      ZSTD_outBuffer out{buffer, size, 0};
      const std::size_t ret = ZSTD_decompressStream(stream_, &out, &in);
      input_.consume(in.pos);
      if (ZSTD_isError(ret)) return invalid_data_error(ZSTD, ZSTD_getErrorName(ret));
      // 0: a frame is decoded and flushed whole.
      frame_done_ = ret == 0;
      if (out.pos > 0) return out.pos;
      if (!more_input && !frame_done_) return invalid_data_error(ZSTD, ENDS_EARLY);
    }
  }

 private:
  CompressedWindow& input_;
  ZSTD_DStream* stream_;
  bool frame_done_ = false;
};

}  // namespace

Result<std::unique_ptr<StreamDecoder>> make_zstd_stream_decoder(CompressedWindow& input) {
  ZSTD_DStream* stream = ZSTD_createDStream();
  if (stream == nullptr) return invalid_data_error(ZSTD, "out of memory");
  return std::unique_ptr<StreamDecoder>(std::make_unique<ZstdDecoder>(input, stream));
}

}  // namespace vexmark
