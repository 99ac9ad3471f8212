#pragma once
// A stream whose first bytes may be looked at before they are read, also when
// its source cannot go back (a pipe): the bytes looked at are given again.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/io/byte_stream.h"

namespace vexmark {

class PeekedStream final : public ByteStream {
 public:
  // Reads `source`, which must outlive the stream.
  explicit PeekedStream(ByteStream& source) : source_(source) {}

  // The first `size` bytes of the stream, read from the source as far as needed;
  // fewer when it ends or fails before them, its error then coming from the read
  // after them.
  std::string_view peek(std::size_t size);

  // Reads the bytes looked at first, then the source's.
  Result<std::size_t> read(void* buffer, std::size_t size) override;

 private:
  ByteStream& source_;
  std::string head_;
  std::size_t served_ = 0;
  Status failure_;
  bool ended_ = false;
};

}  // namespace vexmark
