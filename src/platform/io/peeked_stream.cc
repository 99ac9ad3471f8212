/*
 * Bytes taken from the source by peek() stay in head_, and read() gives them out, tracked by
 * served_, before it turns to the source. An end or error met while peeking is kept and reported
 * only after them.
 */
#include "platform/io/peeked_stream.h"

#include <algorithm>
#include <cstring>

namespace vexmark {

std::string_view PeekedStream::peek(std::size_t size) {
  // A pipe may give the first bytes in several reads.
  while (head_.size() < size && failure_ && !ended_) {
    char chunk[64];
    // With 4 bytes wanted and 1 held, at most 3 are requested.
    auto count = source_.read(chunk, std::min(sizeof chunk, size - head_.size()));
    if (!count) {
      failure_ = std::move(count).error();
      break;
    }
    ended_ = count.value() == 0;
    head_.append(chunk, count.value());
  }
  return std::string_view(head_).substr(0, size);
}

Result<std::size_t> PeekedStream::read(void* buffer, std::size_t size) {
  if (served_ < head_.size()) {
    const std::size_t count = std::min(size, head_.size() - served_);
    std::memcpy(buffer, head_.data() + served_, count);
    served_ += count;
    return count;
  }
  if (!failure_) return failure_.error();
  if (ended_) return std::size_t{0};
  return source_.read(buffer, size);
}

}  // namespace vexmark
