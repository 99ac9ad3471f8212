// XZ through liblzma's stream decoder. LZMA_CONCATENATED reads every stream of
// a file made by concatenation, and the stream padding between and after them
// (zero bytes, four at a time), as one, and refuses other bytes after the last,
// as xz itself does; the decoder checks each block's integrity check itself.
#include <lzma.h>

#include <cstdint>
#include <string>

#include "platform/codec/stream_decoder.h"
#include "platform/codec/xz_memory_limit.h"

namespace vexmark {
namespace {

constexpr std::string_view XZ = "XZ";

std::string lzma_error_detail(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR:
      return "out of memory";
    case LZMA_MEMLIMIT_ERROR:
      return "decoding needs more than " + std::string(XZ_MEMORY_LIMIT_TEXT) + " of memory";
    case LZMA_FORMAT_ERROR:
      return "not in the XZ format";
    case LZMA_OPTIONS_ERROR:
      return "unsupported options";
    case LZMA_DATA_ERROR:
      return "corrupt data";
    case LZMA_BUF_ERROR:
      return std::string(ENDS_EARLY);
    default:
      return "decoder failure";
  }
}

class XzDecoder : public StreamDecoder {
 public:
  explicit XzDecoder(CompressedWindow& input) : input_(input) {}
  ~XzDecoder() override { lzma_end(&stream_); }
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;

  Status start() {
    const lzma_ret ret = lzma_stream_decoder(&stream_, XZ_MEMORY_LIMIT, LZMA_CONCATENATED);
    if (ret != LZMA_OK) return invalid_data_error(XZ, lzma_error_detail(ret));
    return {};
  }

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    if (ended_) return std::size_t{0};
    while (true) {
      TRY_ASSIGN(const bool more_input, input_.fill());
      stream_.next_in = input_.data();
      stream_.avail_in = input_.available();
      stream_.next_out = buffer;
      stream_.avail_out = size;
      // With LZMA_CONCATENATED only LZMA_FINISH tells the decoder that no
      // further stream follows.
      const lzma_ret ret = lzma_code(&stream_, more_input ? LZMA_RUN : LZMA_FINISH);
      input_.consume(input_.available() - stream_.avail_in);
      const std::size_t produced = size - stream_.avail_out;
      if (ret == LZMA_STREAM_END) {
        ended_ = true;
        return produced;
      }
      if (ret != LZMA_OK) return invalid_data_error(XZ, lzma_error_detail(ret));
      if (produced > 0) return produced;
    }
  }

 private:
  CompressedWindow& input_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ended_ = false;
};

}  // namespace

Result<std::unique_ptr<StreamDecoder>> make_xz_stream_decoder(CompressedWindow& input) {
  auto decoder = std::make_unique<XzDecoder>(input);
  TRY(decoder->start());
  return std::unique_ptr<StreamDecoder>(std::move(decoder));
}

}  // namespace vexmark
