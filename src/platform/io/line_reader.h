#pragma once
// A buffered reader that yields the lines of a byte stream as checked UTF-8 text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/byte_masks.h"
#include "platform/core/error.h"
#include "platform/core/utf8.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/byte_stream.h"

namespace vexmark {

// One line without its "\n" and without a "\r" just before it.
struct Line {
  std::string_view text;  // valid until the next read
  bool ascii = true;      // true when every byte is below 0x80
};

class LineReader {
 public:
  static constexpr std::size_t DEFAULT_BUFFER_SIZE = 8192;
  // Room after the buffer's bytes for a whole block, so that a block is read
  // without a look at where the bytes end.
  static constexpr std::size_t BLOCK_SLACK = ByteBuffer::SLACK;
  // The longest line read: the database's own limit for one statement. Past it a
  // line is no dump's, and reading on would only fill the memory.
  static constexpr std::size_t DEFAULT_MAX_LINE = std::size_t{1} << 30;

  // Reads `input`, which must outlive the reader, through a buffer of `buffer_size`
  // bytes. Its lines are numbered from `lines_before` + 1: they may follow others.
  // A line of more than `max_line` bytes before its "\n" ends the reading.
  explicit LineReader(ByteStream& input, std::size_t buffer_size = DEFAULT_BUFFER_SIZE,
                      std::uint64_t lines_before = 0, std::size_t max_line = DEFAULT_MAX_LINE);

  // Reads the lines of `text` where they lie, without a copy: BLOCK_SLACK readable
  // bytes must follow it (a ByteBuffer's slack), and it must outlive the reader.
  // Its length is its own limit.
  static LineReader in_place(std::string_view text, std::uint64_t lines_before = 0);

  // Reads the next line into `line`. Yields false at the end of the stream and on a
  // failure, which status() then gives: the stream's error on a read error,
  // "stream did not contain valid UTF-8 (line N)" for a line that is not UTF-8,
  // "line N is longer than 1 GiB" (or the limit given) for one past the limit.
  bool next(Line& line);

  // Calls `progress(bytes)` as the bytes of a line longer than the buffer are
  // read, before the line is whole: so a long line shows its reading.
  void report_partial_lines(std::function<void(std::uint64_t)> progress) {
    partial_progress_ = std::move(progress);
  }

  // Success, or the failure that ended the reading.
  const Status& status() const { return status_; }

  // The number of the line last returned, counting from 1.
  std::uint64_t line_number() const { return line_number_; }

 private:
  ByteStream* input_;  // none when the lines are read in place
  std::vector<char> storage_;
  const char* data_;  // the buffer: storage_, or the text read in place
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // The line ends of the buffer are found 64 bytes at a time: `mask_` has a bit
  // for each "\n" in [block_, block_ + 64) at or after begin_ and before end_.
  std::size_t block_ = 0;
  std::uint64_t mask_ = 0;
  // A line longer than what the buffer held at once is gathered here.
  ByteBuffer long_line_;
  std::size_t max_line_;
  std::function<void(std::uint64_t)> partial_progress_;
  std::uint64_t line_number_ = 0;
  bool at_end_ = false;
  // Whether the bytes now in the buffer, and those gathered in long_line_, are all
  // ASCII: checked once per read, so that ASCII lines need no check of their own.
  bool buffer_ascii_ = true;
  bool long_line_ascii_ = true;
  Status status_;

  LineReader(std::string_view text, std::uint64_t lines_before);
  bool next_slow(Line& line);
  bool next_in_place(Line& line);
  // Adds the buffer's bytes from begin_ on to long_line_; false on a failure.
  bool gather(std::size_t length);
  // Sets block_ and mask_ for the block that holds begin_.
  void find_line_ends_from_begin();
  std::uint64_t line_end_mask(std::size_t block) const;
  bool finish_line(std::string_view text, bool known_ascii, Line& line);
  // Ends the reading with `error`: no line is given after it.
  bool fail(Error error);
};

// The error of a line past `max_line` bytes: "line 3 is longer than 1 GiB".
Error line_too_long(std::uint64_t line_number, std::size_t max_line);

// Most lines lie whole in the buffer: those are found here, without a call.
inline bool LineReader::next(Line& line) {
  if (long_line_.size() == 0) {
    while (true) {
      if (mask_ != 0) {
        const std::size_t newline = block_ + static_cast<std::size_t>(__builtin_ctzll(mask_));
        mask_ &= mask_ - 1;
        const char* start = data_ + begin_;
        std::size_t length = newline - begin_;
        begin_ = newline + 1;
        if (!buffer_ascii_) return finish_line(std::string_view(start, length), false, line);
        // An ASCII line needs no check: what finish_line does, without the call.
        ++line_number_;
        if (length != 0 && start[length - 1] == '\r') --length;
        line.text = std::string_view(start, length);
        line.ascii = true;
        return true;
      }
      block_ += 64;
      if (block_ >= end_) break;
      mask_ = line_end_mask(block_);
    }
  }
  return next_slow(line);
}

inline bool LineReader::finish_line(std::string_view text, bool known_ascii, Line& line) {
  ++line_number_;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  line.text = text;
  line.ascii = known_ascii || is_ascii(text);
  if (!line.ascii && !is_valid_utf8(text)) {
    return fail(Error("stream did not contain valid UTF-8 (line " + std::to_string(line_number_) + ")"));
  }
  return true;
}

// Inline, as next() is: a call per 64 bytes costs as much as the search itself.
inline std::uint64_t LineReader::line_end_mask(std::size_t block) const {
  std::uint64_t mask = byte_mask_64(data_ + block, '\n');
  // The bytes past end_ are left from an earlier read, or the slack.
  if (end_ - block < 64) mask &= (std::uint64_t{1} << (end_ - block)) - 1;
  return mask;
}

}  // namespace vexmark
