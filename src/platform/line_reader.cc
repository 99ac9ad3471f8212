#include "platform/line_reader.h"

#include <cstring>

namespace vexmark {

bool is_ascii(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  // Whole blocks first: OR-ing eight words lets the compiler keep this at memory speed.
  while (n >= 64) {
    std::uint64_t w[8];
    std::memcpy(w, p, 64);
    if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & 0x8080808080808080ULL) return false;
    p += 64;
    n -= 64;
  }
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < n; ++i) any = static_cast<std::uint8_t>(any | static_cast<std::uint8_t>(p[i]));
  return any < 0x80;
}

LineReader::LineReader(File& file, std::size_t buffer_size) : file_(file), buffer_(buffer_size) {}

bool LineReader::next_slow(Line& line) {
  if (!status_) return false;
  long_line_.clear();
  long_line_ascii_ = true;
  while (true) {
    if (begin_ < end_) {
      const char* start = buffer_.data() + begin_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
      if (newline != nullptr) {
        const auto length = static_cast<std::size_t>(newline - start);
        begin_ += length + 1;
        if (long_line_.empty()) return finish_line(std::string_view(start, length), buffer_ascii_, line);
        long_line_.append(start, length);
        return finish_line(long_line_, long_line_ascii_ && buffer_ascii_, line);
      }
      long_line_.append(start, end_ - begin_);
      long_line_ascii_ = long_line_ascii_ && buffer_ascii_;
    }
    begin_ = end_ = 0;
    if (at_end_) return false;
    auto count = file_.read(buffer_.data(), buffer_.size());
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
