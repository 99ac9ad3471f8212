// bzip2 through libbz2, which checks each block's and each stream's CRC. The
// library ends at the end of a stream; pbzip2, lbzip2 and concatenation write
// several, empty ones too, so a new decoder starts wherever the container says
// another stream follows.
#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/codec/decoder.h"

namespace vexmark {
namespace {

std::string_view bzip2_error_description(int ret) {
  switch (ret) {
    case BZ_MEM_ERROR:
      return "out of memory";
    case BZ_DATA_ERROR_MAGIC:
      return "bad stream header";
    case BZ_DATA_ERROR:
      return "corrupt data";
    default:
      return "decoder failure";
  }
}

class Bzip2Decoder : public Decoder {
 public:
  explicit Bzip2Decoder(const DecoderSetup& setup) : setup_(setup) {}
  ~Bzip2Decoder() override { stop(); }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  Status start() {
    stream_ = bz_stream{};
    const int ret = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (ret != BZ_OK) return setup_.fail(Fault::cannot_start, bzip2_error_description(ret));
    running_ = true;
    return {};
  }

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    InputWindow& input = setup_.input;
    while (true) {
      if (!running_) {
        TRY_ASSIGN(const bool another, setup_.another_part_follows());
        if (!another) return std::size_t{0};
        TRY(start());
      }
      TRY_ASSIGN(const bool more_input, input.fill());
      stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
      stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(input.available(), UINT_MAX));
      const auto room = static_cast<unsigned>(std::min<std::size_t>(size, UINT_MAX));
      stream_.next_out = reinterpret_cast<char*>(buffer);
      stream_.avail_out = room;
      const unsigned offered = stream_.avail_in;
      const int ret = BZ2_bzDecompress(&stream_);
      input.consume(offered - stream_.avail_in);
      // Running out of memory mid-stream counts as damage, which an archive's
      // error says without the library's words.
      if (ret != BZ_OK && ret != BZ_STREAM_END)
        return setup_.fail(Fault::corrupt, bzip2_error_description(ret));
      const std::size_t produced = room - stream_.avail_out;
      if (ret == BZ_STREAM_END) stop();
      if (produced > 0) return produced;
      if (!running_) continue;
      // Output held inside the decoder comes out even with no input left; a call
      // that yields nothing then means the stream was cut short.
      if (!more_input) return setup_.fail(Fault::ends_early);
      // A call that neither takes input nor gives output would repeat forever.
      if (stream_.avail_in == offered)
        return setup_.fail(Fault::corrupt, bzip2_error_description(BZ_DATA_ERROR));
    }
  }

 private:
  void stop() {
    if (running_) BZ2_bzDecompressEnd(&stream_);
    running_ = false;
  }

  DecoderSetup setup_;
  bz_stream stream_{};
  bool running_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_bzip2_decoder(const DecoderSetup& setup) {
  auto decoder = std::make_unique<Bzip2Decoder>(setup);
  // The first stream needs no boundary: the data begins with it.
  TRY(decoder->start());
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace vexmark
