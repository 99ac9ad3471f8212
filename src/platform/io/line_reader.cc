#include "platform/io/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace vexmark {

namespace {

// "1 GiB", "4 KiB", "100 bytes": the limit as the error shows it.
std::string shown_size(std::size_t bytes) {
  constexpr std::pair<std::size_t, const char*> UNITS[] = {
      {std::size_t{1} << 30, "GiB"}, {std::size_t{1} << 20, "MiB"}, {std::size_t{1} << 10, "KiB"}};
  for (const auto& [unit, name] : UNITS) {
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + name;
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace

Error line_too_long(std::uint64_t line_number, std::size_t max_line) {
  return Error("line " + std::to_string(line_number) + " is longer than " + shown_size(max_line));
}

// A line that fits the buffer with its "\n" is then never past the limit, so
// the lines found in the buffer need no look at their length.
LineReader::LineReader(ByteStream& input, std::size_t buffer_size, std::uint64_t lines_before,
                       std::size_t max_line)
    : input_(&input),
      storage_(std::max<std::size_t>(1, std::min(buffer_size, max_line)) + BLOCK_SLACK),
      data_(storage_.data()),
      max_line_(max_line),
      line_number_(lines_before) {}

LineReader LineReader::in_place(std::string_view text, std::uint64_t lines_before) {
  return LineReader(text, lines_before);
}

LineReader::LineReader(std::string_view text, std::uint64_t lines_before)
    : input_(nullptr),
      data_(text.data()),
      end_(text.size()),
      max_line_(text.size()),
      line_number_(lines_before) {
  at_end_ = true;
  buffer_ascii_ = is_ascii(text);
  find_line_ends_from_begin();
}

void LineReader::find_line_ends_from_begin() {
  block_ = begin_ & ~std::size_t{63};
  mask_ = begin_ < end_ ? line_end_mask(block_) & ~((std::uint64_t{1} << (begin_ - block_)) - 1) : 0;
}

bool LineReader::fail(Error error) {
  status_ = std::move(error);
  long_line_.release();
  // Leaves the fast path nothing to find, so that every later call ends at once.
  begin_ = end_ = block_ = 0;
  mask_ = 0;
  at_end_ = true;
  return false;
}

bool LineReader::gather(std::size_t length) {
  if (length > max_line_ - long_line_.size()) {
    return fail(line_too_long(line_number_ + 1, max_line_));
  }
  // A line that never ends (a device, a damaged dump) may outgrow memory before
  // the limit: that ends the reading with an error instead of the process.
  try {
    std::memcpy(long_line_.room(length), data_ + begin_, length);
  } catch (const std::bad_alloc&) {
    return fail(Error::out_of_memory());
  }
  long_line_.resize(long_line_.size() + length);
  return true;
}

bool LineReader::next_in_place(Line& line) {
  // The fast path found no "\n" from begin_ on: what is left is a last line without it.
  if (begin_ >= end_) return false;
  const char* start = data_ + begin_;
  const std::size_t length = end_ - begin_;
  begin_ = end_;
  return finish_line(std::string_view(start, length), buffer_ascii_, line);
}

bool LineReader::next_slow(Line& line) {
  if (!status_) return false;
  if (input_ == nullptr) return next_in_place(line);
  long_line_.clear();
  long_line_ascii_ = true;
  while (true) {
    if (begin_ < end_) {
      const char* start = data_ + begin_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
      if (newline != nullptr) {
        const auto length = static_cast<std::size_t>(newline - start);
        if (long_line_.size() == 0) {
          begin_ += length + 1;
          find_line_ends_from_begin();
          return finish_line(std::string_view(start, length), buffer_ascii_, line);
        }
        if (!gather(length)) return false;
        begin_ += length + 1;
        find_line_ends_from_begin();
        return finish_line(long_line_.view(), long_line_ascii_ && buffer_ascii_, line);
      }
      const std::size_t rest = end_ - begin_;
      if (!gather(rest)) return false;
      long_line_ascii_ = long_line_ascii_ && buffer_ascii_;
      if (partial_progress_) partial_progress_(rest);
    }
    begin_ = end_ = 0;
    block_ = 0;
    mask_ = 0;
    if (at_end_) return false;
    auto count = input_->read(storage_.data(), storage_.size() - BLOCK_SLACK);
    if (!count) return fail(std::move(count).error());
    end_ = count.value();
    buffer_ascii_ = is_ascii(std::string_view(data_, end_));
    if (end_ == 0) {
      at_end_ = true;
      if (long_line_.size() == 0) return false;
      return finish_line(long_line_.view(), long_line_ascii_, line);  // a last line without its "\n"
    }
  }
}

}  // namespace vexmark
