// bzip2 through libbz2.
#include <bzlib.h>

#include <algorithm>
#include <climits>

#include "platform/zip/decoder.h"

namespace vexmark {
namespace {

// Decodes one entry, which may hold several bzip2 streams back to back, as one run of content.
// start() must succeed before the first read(), and next_stream() calls it again for each further
// stream.
class Bzip2Decoder : public Decoder {
 public:
  Bzip2Decoder(std::string_view method_name, CompressedInput input)
      : method_name_(method_name), input_(input) {}
  // libbz2's state points back to the bz_stream it was set up with, so a copied stream_ could not
  // be decoded, and both copies would free the same state.
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;
  ~Bzip2Decoder() override {
    if (started_) BZ2_bzDecompressEnd(&stream_);
  }

  Status start() {
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) return start_error(method_name_);
    started_ = true;
    return {};
  }

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    while (!finished_) {
      // Stays true while the window still holds bytes; only a fill() that finds nothing clears it.
      bool more = true;
      if (input_.available() == 0) {
        TRY_ASSIGN(more, input_.fill());
      }
      stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(input_.data()));
      stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(input_.available(), UINT_MAX));
      stream_.next_out = reinterpret_cast<char*>(buffer);
      stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(size, UINT_MAX));
      unsigned offered = stream_.avail_in;
      int ret = BZ2_bzDecompress(&stream_);
      // The drop in avail_in is what libbz2 took: with 1000 bytes offered and 200 left, 800 are
      // consumed and the rest stay for the next call.
      input_.consume(offered - stream_.avail_in);
      if (ret != BZ_OK && ret != BZ_STREAM_END) return corrupt_data_error(method_name_);
      std::size_t produced = size - stream_.avail_out;
      // The following stream is set up before the last bytes of this one are returned, so the next
      // read() carries on in it. A stream without content yields nothing and the loop goes on.
      if (ret == BZ_STREAM_END) TRY(next_stream());
      if (produced > 0) return produced;
      // Output held inside the decoder comes out even with no input left; a call
      // that yields nothing then means the stream was cut short.
      if (!more && ret != BZ_STREAM_END) return truncated_data_error();
    }
    return std::size_t{0};
  }

 private:
  // Parallel bzip2 tools write one stream after another; the entry ends with its data.
  Status next_stream() {
    if (input_.available() == 0) {
      TRY_ASSIGN(bool more, input_.fill());
      if (!more) {
        finished_ = true;
        return {};
      }
    }
    BZ2_bzDecompressEnd(&stream_);
    // Cleared so that the destructor does not end the stream a second time if start() fails.
    started_ = false;
    stream_ = bz_stream{};
    return start();
  }

  std::string_view method_name_;
  InputBuffer input_;
  bz_stream stream_{};
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_bzip2_decoder(const DecoderParams& params, CompressedInput input) {
  auto decoder = std::make_unique<Bzip2Decoder>(params.method_name, input);
  TRY(decoder->start());
  return std::unique_ptr<Decoder>(std::move(decoder));
}

}  // namespace vexmark
