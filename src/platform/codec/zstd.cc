// Zstandard through libzstd's streaming decoder, which goes on from one frame to
// the next by itself (skippable frames included) and checks each frame's
// content checksum when the frame carries one. Between frames the container
// says whether another follows, so that a dump can name bytes after its last
// frame as such.
#include <zstd.h>

#include <memory>

#include "platform/codec/decoder.h"

namespace vexmark {
namespace {

class ZstdDecoder : public Decoder {
 public:
  ZstdDecoder(const DecoderSetup& setup, ZSTD_DStream* stream) : setup_(setup), stream_(stream) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    InputWindow& input = setup_.input;
    while (true) {
      if (frame_done_) {
        TRY_ASSIGN(const bool another, setup_.another_part_follows());
        if (!another) return std::size_t{0};
      }
      // With the input used up the decoder may still hold output of the frame; it is
      // asked once more, and only a call that yields nothing means a truncated frame.
      TRY_ASSIGN(const bool more_input, input.fill());
      ZSTD_inBuffer in{input.data(), input.available(), 0};
      ZSTD_outBuffer out{buffer, size, 0};
      const std::size_t ret = ZSTD_decompressStream(stream_, &out, &in);
      input.consume(in.pos);
      if (ZSTD_isError(ret)) return setup_.fail(Fault::corrupt, {}, ZSTD_getErrorName(ret));
      // 0: a frame is decoded and flushed whole.
      frame_done_ = ret == 0;
      if (out.pos > 0) return out.pos;
      if (!more_input && !frame_done_) return setup_.fail(Fault::ends_early);
    }
  }

 private:
  DecoderSetup setup_;
  ZSTD_DStream* stream_;
  bool frame_done_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_zstd_decoder(const DecoderSetup& setup) {
  ZSTD_DStream* stream = ZSTD_createDStream();
  if (stream == nullptr) return setup.fail(Fault::cannot_start, "out of memory");
  return std::unique_ptr<Decoder>(std::make_unique<ZstdDecoder>(setup, stream));
}

}  // namespace vexmark
