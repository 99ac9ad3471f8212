#pragma once
// Deflate through ISA-L's inflate, shared by the deflate codec and the gzip
// member layer over it. Internal to the codec layer.

#include <isa-l/igzip_lib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/codec/decoder.h"

namespace vexmark {

// The decoder's own words for an ISA-L failure, as a dump's error gives them.
std::string_view inflate_error_description(int ret);

class Inflater {
 public:
  // Inflates from the setup's window; `crc_flag` is ISA-L's wrapper setting.
  Inflater(const DecoderSetup& setup, std::uint32_t crc_flag);

  // A fresh inflater, for the next gzip member.
  void restart(std::uint32_t crc_flag);
  // The final block has ended.
  bool finished() const { return state_->block_state == ISAL_BLOCK_FINISH; }
  inflate_state& state() { return *state_; }
  const DecoderSetup& setup() const { return setup_; }

  // Inflates into `buffer` until content comes out: its size, or 0 once the
  // final block has ended. The inflater is offered the whole window and what it
  // takes is consumed after the call, so that the bytes after the data's end
  // stay in the window.
  Result<std::size_t> inflate(std::uint8_t* buffer, std::size_t size);

 private:
  DecoderSetup setup_;
  std::unique_ptr<inflate_state> state_;  // about 40 KiB of tables and window: kept off the stack
};

}  // namespace vexmark
