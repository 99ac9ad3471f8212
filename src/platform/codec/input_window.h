#pragma once
// The compressed bytes that a decoder consumes: a window over a stream, first
// holding the bytes a container already read (the magic of a dump), refilled
// when used up.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/error.h"
#include "platform/io/byte_stream.h"

namespace vexmark {

class InputWindow {
 public:
  // 64 KiB: the libraries take what they are given in one call, and a read of
  // that size costs a file or pipe little more than a smaller one.
  static constexpr std::size_t CAPACITY = 64 * 1024;

  // Reads `source`, which must outlive the window, after the bytes of `head`,
  // which were taken from it before.
  explicit InputWindow(ByteStream& source, std::span<const std::uint8_t> head = {});

  // Makes bytes available when none are; false at the end of the source.
  Result<bool> fill();
  // Makes at least `count` bytes (at most CAPACITY) available when the source
  // still holds them, keeping those not yet consumed; the count available.
  Result<std::size_t> peek(std::size_t count);
  const std::uint8_t* data() const { return buffer_.data() + begin_; }
  std::size_t available() const { return end_ - begin_; }
  void consume(std::size_t count) { begin_ += count; }

  // Moves up to `size` bytes to `buffer`: those in the window first, then
  // straight from the source, with no copy into the window between; 0 at the
  // end of the source. For data whose compressed bytes are the content.
  Result<std::size_t> read_through(std::uint8_t* buffer, std::size_t size);

  // The bytes taken from the source, those of the head included. Safe to call
  // from another thread than the one that fills the window.
  std::uint64_t bytes_read() const { return bytes_read_.load(std::memory_order_relaxed); }

 private:
  void count(std::size_t got) {
    bytes_read_.store(bytes_read_.load(std::memory_order_relaxed) + got, std::memory_order_relaxed);
  }

  ByteStream& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::atomic<std::uint64_t> bytes_read_ = 0;
};

}  // namespace vexmark
