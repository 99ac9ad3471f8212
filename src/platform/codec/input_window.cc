/*
 * Unconsumed bytes lie in buffer_ from begin_ to end_; a refill overwrites an empty window, while
 * peek shifts the rest to the front and appends.
 */
#include "platform/codec/input_window.h"

#include <algorithm>
#include <cstring>

namespace vexmark {

InputWindow::InputWindow(ByteStream& source, std::span<const std::uint8_t> head)
    : source_(source), buffer_(std::max(CAPACITY, head.size())), end_(head.size()), bytes_read_(head.size()) {
  std::copy(head.begin(), head.end(), buffer_.begin());
}

Result<bool> InputWindow::fill() {
  if (begin_ < end_) return true;
  TRY_ASSIGN(const std::size_t got, source_.read(buffer_.data(), buffer_.size()));
  begin_ = 0;
  end_ = got;
  count(got);
  return got > 0;
}

Result<std::size_t> InputWindow::peek(std::size_t count) {
  count = std::min(count, buffer_.size());
  if (available() >= count) return available();
  std::memmove(buffer_.data(), data(), available());
  // Must precede the reset of begin_, which available() subtracts: with begin_ 10 and end_ 14,
  // end_ becomes 4; in the other order it would stay 14.
  end_ = available();
  begin_ = 0;
  while (end_ < count) {
    TRY_ASSIGN(const std::size_t got, source_.read(buffer_.data() + end_, buffer_.size() - end_));
    if (got == 0) break;
    end_ += got;
    // The parameter hides the method of the same name, hence this->.
    this->count(got);
  }
  return available();
}

Result<std::size_t> InputWindow::read_through(std::uint8_t* buffer, std::size_t size) {
  if (size == 0) return std::size_t{0};
  if (available() > 0) {
    const std::size_t n = std::min(size, available());
    std::memcpy(buffer, data(), n);
    consume(n);
    return n;
  }
  // The window is empty here, so reading past it keeps the bytes in order.
  TRY_ASSIGN(const std::size_t got, source_.read(buffer, size));
  count(got);
  return got;
}

}  // namespace vexmark
