#include "platform/line_reader.h"

#include <cstring>

#include "platform/utf8.h"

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

Result<std::optional<Line>> LineReader::next() {
  long_line_.clear();
  long_line_ascii_ = true;
  std::string_view text;
  bool known_ascii = false;
  while (true) {
    if (begin_ < end_) {
      const char* start = buffer_.data() + begin_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
      if (newline != nullptr) {
        const auto length = static_cast<std::size_t>(newline - start);
        begin_ += length + 1;
        if (long_line_.empty()) {
          text = std::string_view(start, length);
          known_ascii = buffer_ascii_;
        } else {
          long_line_.append(start, length);
          text = long_line_;
          known_ascii = long_line_ascii_ && buffer_ascii_;
        }
        break;
      }
      long_line_.append(start, end_ - begin_);
      long_line_ascii_ = long_line_ascii_ && buffer_ascii_;
    }
    begin_ = end_ = 0;
    if (at_end_) return std::optional<Line>();
    TRY_ASSIGN(std::size_t count, file_.read(buffer_.data(), buffer_.size()));
    end_ = count;
    buffer_ascii_ = is_ascii(std::string_view(buffer_.data(), count));
    if (count == 0) {
      at_end_ = true;
      if (long_line_.empty()) return std::optional<Line>();
      text = long_line_;  // a last line without its "\n"
      known_ascii = long_line_ascii_;
      break;
    }
  }
  ++line_number_;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  Line line{text, known_ascii || is_ascii(text)};
  if (!line.ascii && !is_valid_utf8(text)) {
    return Error("stream did not contain valid UTF-8 (line " + std::to_string(line_number_) + ")");
  }
  return std::optional<Line>(line);
}

}  // namespace vexmark
