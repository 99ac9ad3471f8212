// gzip members over the deflate codec's inflater. The header of each member is
// read with isal_read_gzip_header and a header record kept here: isal_inflate's
// own reading (ISAL_GZIP) keeps that record on its stack, and so loses its
// place in a header that arrives over several calls. With ISAL_GZIP_NO_HDR_VER,
// isal_inflate checks the member's trailer, the CRC-32 and the length of its
// content, against what it inflated.
#include <memory>

#include "platform/codec/deflate.h"

namespace vexmark {
namespace {

class GzipDecoder : public Decoder {
 public:
  explicit GzipDecoder(const DecoderSetup& setup) : inflater_(setup, ISAL_DEFLATE) { start_member(); }

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    while (true) {
      if (inflater_.finished()) {
        // A member has ended. Another may follow, as `cat a.gz b.gz` and pigz
        // write them.
        TRY_ASSIGN(const bool another, inflater_.setup().another_part_follows());
        if (!another) return std::size_t{0};
        start_member();
      }
      if (in_header_) {
        TRY(read_header());
        continue;
      }
      TRY_ASSIGN(const std::size_t produced, inflater_.inflate(buffer, size));
      if (produced > 0) return produced;
    }
  }

 private:
  // Reads what the window holds of the member's header; in_header_ is cleared
  // once it is read whole.
  Status read_header() {
    const DecoderSetup& setup = inflater_.setup();
    InputWindow& input = setup.input;
    TRY_ASSIGN(const bool more_input, input.fill());
    inflate_state& state = inflater_.state();
    state.next_in = const_cast<std::uint8_t*>(input.data());
    state.avail_in = static_cast<std::uint32_t>(input.available());
    const std::uint32_t offered = state.avail_in;
    const int ret = isal_read_gzip_header(&state, &header_);
    input.consume(offered - state.avail_in);
    if (ret == ISAL_END_INPUT) {
      if (!more_input) return setup.fail(Fault::ends_early);
      if (state.avail_in == offered)
        return setup.fail(Fault::corrupt, inflate_error_description(ISAL_INVALID_WRAPPER));
      return {};
    }
    if (ret != ISAL_DECOMP_OK) return setup.fail(Fault::corrupt, inflate_error_description(ret));
    in_header_ = false;
    state.crc_flag = ISAL_GZIP_NO_HDR_VER;
    return {};
  }

  // A fresh inflater for the next member.
  void start_member() {
    inflater_.restart(ISAL_DEFLATE);  // the header is read before the trailer is checked
    isal_gzip_header_init(&header_);
    in_header_ = true;
  }

  Inflater inflater_;
  isal_gzip_header header_{};  // its name, comment and extra field are skipped
  bool in_header_ = true;
};

}  // namespace

Result<std::unique_ptr<Decoder>> make_gzip_decoder(const DecoderSetup& setup) {
  return std::unique_ptr<Decoder>(std::make_unique<GzipDecoder>(setup));
}

}  // namespace vexmark
