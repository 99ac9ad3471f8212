// gzip through ISA-L's inflate, which inflates about twice as fast as zlib. The
// header of each member is read with isal_read_gzip_header and a header record
// kept here: isal_inflate's own reading (ISAL_GZIP) keeps that record on its
// stack, and so loses its place in a header that arrives over several calls.
// With ISAL_GZIP_NO_HDR_VER, isal_inflate checks the member's trailer, the CRC-32
// and the length of its content, against what it inflated.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <climits>

#include "platform/codec/stream_decoder.h"

namespace vexmark {
namespace {

constexpr std::string_view GZIP = "gzip";

std::string_view inflate_error_detail(int ret) {
  switch (ret) {
    case ISAL_INVALID_WRAPPER:
      return "bad member header";
    case ISAL_UNSUPPORTED_METHOD:
      return "unsupported compression method";
    case ISAL_INCORRECT_CHECKSUM:
      return "CRC-32 or length of a member does not match its content";
    case ISAL_INVALID_LOOKBACK:
      return "corrupt deflate data: distance too far back";
    case ISAL_NEED_DICT:
      return "corrupt deflate data: a preset dictionary is needed";
    default:
      return "corrupt deflate data";
  }
}

class GzipDecoder : public StreamDecoder {
 public:
  explicit GzipDecoder(CompressedWindow& input) : input_(input), state_(std::make_unique<inflate_state>()) {
    start_member();
  }

  Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) override {
    while (true) {
      if (state_->block_state == ISAL_BLOCK_FINISH) {
        // A member has ended. Another may follow, as `cat a.gz b.gz` and pigz
        // write them, or the zero bytes of tape or block padding.
        TRY_ASSIGN(const bool another, another_part_follows(input_, Compression::gzip, "gzip member",
                                                            /*zero_padding=*/true, note_));
        if (!another) return std::size_t{0};
        start_member();
      }
      TRY_ASSIGN(const bool more_input, input_.fill());
      // The inflater is offered the whole window and what it takes is consumed
      // after the call, so that the bytes after a member's end stay in the window.
      state_->next_in = const_cast<std::uint8_t*>(input_.data());
      state_->avail_in = static_cast<std::uint32_t>(input_.available());
      const std::uint32_t offered = state_->avail_in;
      if (in_header_) {
        const int ret = isal_read_gzip_header(state_.get(), &header_);
        input_.consume(offered - state_->avail_in);
        if (ret == ISAL_END_INPUT) {
          if (!more_input) return invalid_data_error(GZIP, ENDS_EARLY);
          if (state_->avail_in == offered) return invalid_data_error(GZIP, "bad member header");
          continue;
        }
        if (ret != ISAL_DECOMP_OK) return invalid_data_error(GZIP, inflate_error_detail(ret));
        in_header_ = false;
        state_->crc_flag = ISAL_GZIP_NO_HDR_VER;
        continue;  // the header may have taken every byte there was
      }
      state_->next_out = buffer;
      const auto room = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
      state_->avail_out = room;
      const int ret = isal_inflate(state_.get());
      input_.consume(offered - state_->avail_in);
      if (ret != ISAL_DECOMP_OK && ret != ISAL_END_INPUT)
        return invalid_data_error(GZIP, inflate_error_detail(ret));
      const std::size_t produced = room - state_->avail_out;
      if (produced > 0) return produced;
      if (state_->block_state == ISAL_BLOCK_FINISH) continue;
      if (!more_input) return invalid_data_error(GZIP, ENDS_EARLY);
      // A call that neither takes input nor gives output would repeat forever.
      if (state_->avail_in == offered) return invalid_data_error(GZIP, "corrupt deflate data");
    }
  }

 private:
  CompressedWindow& input_;
  std::unique_ptr<inflate_state> state_;  // about 40 KiB of tables and window: kept off the stack
  isal_gzip_header header_{};             // its name, comment and extra field are skipped
  bool in_header_ = true;

  // A fresh inflater for the next member.
  void start_member() {
    isal_inflate_init(state_.get());
    isal_gzip_header_init(&header_);
    in_header_ = true;
  }
};

}  // namespace

Result<std::unique_ptr<StreamDecoder>> make_gzip_stream_decoder(CompressedWindow& input) {
  return std::unique_ptr<StreamDecoder>(std::make_unique<GzipDecoder>(input));
}

}  // namespace vexmark
