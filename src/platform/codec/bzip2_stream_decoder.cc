// bzip2 through libbz2, which checks each block's and each stream's CRC. The
// library ends at the end of a stream; pbzip2, lbzip2 and concatenation write
// several, empty ones too, so a new decoder starts wherever another stream
// follows.
#include <bzlib.h>

#include <algorithm>
#include <climits>

#include "platform/codec/stream_decoder.h"

namespace vexmark {
namespace {

constexpr std::string_view BZIP2 = "bzip2";

std::string_view bzip2_error_detail(int ret) {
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

class Bzip2Decoder : public StreamDecoder {
 public:
  explicit Bzip2Decoder(CompressedWindow& input) : input_(input) {}
  ~Bzip2Decoder() override { stop(); }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  Status start() {
    stream_ = bz_stream{};
    const int ret = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (ret != BZ_OK) return invalid_data_error(BZIP2, bzip2_error_detail(ret));
    running_ = true;
    return {};
  }

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    while (true) {
      if (!running_) {
        // Zero bytes may follow the last stream, as block padding leaves them.
        TRY_ASSIGN(const bool another, another_part_follows(input_, Compression::bzip2, "bzip2 stream",
                                                            /*zero_padding=*/true, note_));
        if (!another) return std::size_t{0};
        TRY(start());
      }
      TRY_ASSIGN(const bool more_input, input_.fill());
      stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(input_.data()));
      stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(input_.available(), UINT_MAX));
      const auto room = static_cast<unsigned>(std::min<std::size_t>(size, UINT_MAX));
      stream_.next_out = reinterpret_cast<char*>(buffer);
      stream_.avail_out = room;
      const unsigned offered = stream_.avail_in;
      const int ret = BZ2_bzDecompress(&stream_);
      input_.consume(offered - stream_.avail_in);
      if (ret != BZ_OK && ret != BZ_STREAM_END) return invalid_data_error(BZIP2, bzip2_error_detail(ret));
      const std::size_t produced = room - stream_.avail_out;
      if (ret == BZ_STREAM_END) stop();
      if (produced > 0) return produced;
      if (!running_) continue;
      if (!more_input) return invalid_data_error(BZIP2, ENDS_EARLY);
      // A call that neither takes input nor gives output would repeat forever.
      if (stream_.avail_in == offered) return invalid_data_error(BZIP2, "corrupt data");
    }
  }

 private:
  CompressedWindow& input_;
  bz_stream stream_{};
  bool running_ = false;

  void stop() {
    if (running_) BZ2_bzDecompressEnd(&stream_);
    running_ = false;
  }
};

}  // namespace

Result<std::unique_ptr<StreamDecoder>> make_bzip2_stream_decoder(CompressedWindow& input) {
  auto decoder = std::make_unique<Bzip2Decoder>(input);
  // The first stream's magic is what made the file bzip2.
  TRY(decoder->start());
  return std::unique_ptr<StreamDecoder>(std::move(decoder));
}

}  // namespace vexmark
