/*
 * Plays a fixed text back in short reads and gathers any stream into one string, in which a
 * failure shows up as text after the bytes read before it.
 */
#include "support/byte_streams.h"

#include <algorithm>
#include <cstring>

namespace vexmark::testing {

Result<std::size_t> TextStream::read(void* buffer, std::size_t size) {
  if (at_ == text_.size()) {
    if (!end_) return end_.error();
    return std::size_t{0};
  }
  // With a piece of 7 and 10 bytes of text, large reads return 7, then 3.
  const std::size_t count = std::min({size, piece_, text_.size() - at_});
  std::memcpy(buffer, text_.data() + at_, count);
  at_ += count;
  return count;
}

std::string drain(ByteStream& stream, std::size_t read_size) {
  std::string out;
  std::string buffer(read_size, '\0');
  while (true) {
    auto count = stream.read(buffer.data(), buffer.size());
    if (!count) return out + "error: " + count.error().message();
    if (count.value() == 0) return out;
    out.append(buffer, 0, count.value());
  }
}

}  // namespace vexmark::testing
