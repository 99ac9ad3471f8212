#pragma once
// Byte streams for tests: text given a few bytes at a time, as a pipe gives it,
// and everything a stream gives, read back.

#include <cstddef>
#include <string>

#include "platform/core/error.h"
#include "platform/io/byte_stream.h"

namespace vexmark::testing {

// A stream of `text` in reads of at most `piece` bytes, then `end`: the end of the
// stream when it is success, or its error, given from then on.
class TextStream final : public ByteStream {
 public:
  explicit TextStream(std::string text, std::size_t piece = 7, Status end = {})
      : text_(std::move(text)), piece_(piece), end_(std::move(end)) {}
  Result<std::size_t> read(void* buffer, std::size_t size) override;
  // How many bytes of the text have been read so far.
  std::size_t given() const { return at_; }

 private:
  std::string text_;
  std::size_t piece_;
  Status end_;
  std::size_t at_ = 0;
};

// Everything `stream` gives in reads of `read_size`, then "error: " and the
// message when it fails.
std::string drain(ByteStream& stream, std::size_t read_size);

}  // namespace vexmark::testing
