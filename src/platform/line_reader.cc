/*
 * Splits a stream into lines, also those that run past the buffer: next_slow() searches the unread
 * bytes between begin_ and end_, gathers an unfinished piece in long_line_, then refills and
 * searches on. Whenever begin_ moves, block_ and mask_ are set again to match it. An error kept in
 * status_ ends the reading for good.
 */
#include "platform/line_reader.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace vexmark {

LineReader::LineReader(ByteStream& input, std::size_t buffer_size, std::uint64_t lines_before)
    : input_(input), buffer_(buffer_size + BLOCK_SLACK), line_number_(lines_before) {}

void LineReader::find_line_ends_from_begin() {
  block_ = begin_ & ~std::size_t{63};
  // For begin_ 70 the block starts at 64, and (1 << 6) - 1 clears the bits of the 6 bytes already
  // passed.
  mask_ = begin_ < end_ ? line_end_mask(block_) & ~((std::uint64_t{1} << (begin_ - block_)) - 1) : 0;
}

bool LineReader::next_slow(Line& line) {
  if (!status_) return false;
  // A line that never ends (a device, a damaged dump) outgrows memory: that ends
  // the reading with an error instead of the process.
  const auto gather = [this](const char* text, std::size_t length) {
    try {
      long_line_.append(text, length);
      return true;
    } catch (const std::bad_alloc&) {
      // Swapping gives the memory back, where clear() may keep the capacity.
      std::string().swap(long_line_);
      status_ = Error::from_errno(ENOMEM);
      return false;
    }
  };
  long_line_.clear();
  long_line_ascii_ = true;
  while (true) {
    if (begin_ < end_) {
      const char* start = buffer_.data() + begin_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
      if (newline != nullptr) {
        const auto length = static_cast<std::size_t>(newline - start);
        begin_ += length + 1;
        find_line_ends_from_begin();
        if (long_line_.empty()) return finish_line(std::string_view(start, length), buffer_ascii_, line);
        if (!gather(start, length)) return false;
        return finish_line(long_line_, long_line_ascii_ && buffer_ascii_, line);
      }
      if (!gather(start, end_ - begin_)) return false;
      // Must come before the refill, which sets buffer_ascii_ for the new bytes alone.
      long_line_ascii_ = long_line_ascii_ && buffer_ascii_;
    }
    begin_ = end_ = 0;
    block_ = 0;
    mask_ = 0;
    if (at_end_) return false;
    auto count = input_.read(buffer_.data(), buffer_.size() - BLOCK_SLACK);
    if (!count) {
      status_ = std::move(count).error();
      return false;
    }
    end_ = count.value();
    buffer_ascii_ = is_ascii(std::string_view(buffer_.data(), end_));
    if (end_ == 0) {
      at_end_ = true;
      // Input that ends in a newline yields no extra empty line.
      if (long_line_.empty()) return false;
      return finish_line(long_line_, long_line_ascii_, line);  // a last line without its "\n"
    }
  }
}

}  // namespace vexmark
