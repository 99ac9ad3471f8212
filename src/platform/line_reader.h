#pragma once
// A buffered reader that yields the lines of a file as checked UTF-8 text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"

namespace vexmark {

// One line without its "\n" and without a "\r" just before it.
struct Line {
  std::string_view text;  // valid until the next read
  bool ascii = true;      // true when every byte is below 0x80
};

// True when every byte of `text` is below 0x80.
bool is_ascii(std::string_view text);

class LineReader {
 public:
  static constexpr std::size_t DEFAULT_BUFFER_SIZE = 8192;

  // Reads `file`, which must outlive the reader, through a buffer of `buffer_size` bytes.
  explicit LineReader(File& file, std::size_t buffer_size = DEFAULT_BUFFER_SIZE);

  // The next line, or nothing at the end of the file. Fails with the operating
  // system's error on a read error, and with "stream did not contain valid UTF-8
  // (line N)" when the line is not UTF-8.
  Result<std::optional<Line>> next();

  // The number of the line last returned, counting from 1.
  std::uint64_t line_number() const { return line_number_; }

 private:
  File& file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // A line longer than what the buffer held at once is gathered here.
  std::string long_line_;
  std::uint64_t line_number_ = 0;
  bool at_end_ = false;
  // Whether the bytes now in the buffer, and those gathered in long_line_, are all
  // ASCII: checked once per read, so that ASCII lines need no check of their own.
  bool buffer_ascii_ = true;
  bool long_line_ascii_ = true;
};

}  // namespace vexmark
