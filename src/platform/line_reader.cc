#include "platform/line_reader.h"

#include <cerrno>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexmark {

bool is_ascii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
#if defined(__SSE2__)
  // A read's worth of bytes is checked at once, so this runs at cache speed: the
  // high bits of 64 bytes are OR-ed together and tested once.
  while (n >= 64) {
    const auto load = [&](std::size_t k) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    };
    const __m128i any = _mm_or_si128(_mm_or_si128(load(0), load(1)), _mm_or_si128(load(2), load(3)));
    if (_mm_movemask_epi8(any) != 0) return false;
    p += 64;
    n -= 64;
  }
#else
  while (n >= 64) {
    std::uint64_t w[8];
    std::memcpy(w, p, 64);
    if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & 0x8080808080808080ULL) return false;
    p += 64;
    n -= 64;
  }
#endif
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < n; ++i) any = static_cast<std::uint8_t>(any | static_cast<std::uint8_t>(p[i]));
  return any < 0x80;
}

LineReader::LineReader(ByteStream& input, std::size_t buffer_size, std::uint64_t lines_before)
    : input_(input), buffer_(buffer_size + BLOCK_SLACK), line_number_(lines_before) {}

void LineReader::find_line_ends_from_begin() {
  block_ = begin_ & ~std::size_t{63};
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
      if (long_line_.empty()) return false;
      return finish_line(long_line_, long_line_ascii_, line);  // a last line without its "\n"
    }
  }
}

}  // namespace vexmark
