#pragma once
// The decoders of the compressed dump formats, one per library, behind one
// interface. Internal to the decompressing stream: nothing else includes it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec/decompressing_stream.h"
#include "platform/core/error.h"
#include "platform/io/byte_stream.h"

namespace vexmark {

// The compressed bytes that a decoder consumes: a window over the source, first
// holding the bytes already read to find the magic, refilled when used up.
class CompressedWindow {
 public:
  // 64 KiB: the libraries take what they are given in one call, and a read of
  // that size costs a file or pipe little more than a smaller one.
  static constexpr std::size_t CAPACITY = 64 * 1024;

  CompressedWindow(ByteStream& source, std::span<const std::uint8_t> head);
  // Makes bytes available when none are; false at the end of the source.
  Result<bool> fill();
  // Makes at least `count` bytes (at most CAPACITY) available when the source
  // still holds them, keeping those not yet consumed; the count available.
  Result<std::size_t> peek(std::size_t count);
  const std::uint8_t* data() const { return buffer_.data() + begin_; }
  std::size_t available() const { return end_ - begin_; }
  void consume(std::size_t count) { begin_ += count; }
  // The bytes taken from the source, those of the head included. Safe to call
  // from another thread than the one that fills the window.
  std::uint64_t bytes_read() const { return bytes_read_.load(std::memory_order_relaxed); }

 private:
  ByteStream& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::atomic<std::uint64_t> bytes_read_ = 0;
};

// Turns a compressed file's bytes into its content.
class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  // Writes up to `size` bytes of content to `buffer`, at least one unless the
  // content has ended; 0 at the end, once every member, frame or stream in the
  // file is decoded and the source has no byte left.
  virtual Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) = 0;
  // What the decoding passed over that is worth a debug record, such as zero
  // bytes after the last member; empty when nothing was. Read once read() gave 0.
  const std::string& note() const { return note_; }

 protected:
  std::string note_;
};

// Looks at what follows the end of a gzip member, Zstandard frame or bzip2
// stream (`part`, as in "gzip member"): true when the next bytes begin another
// one of `compression`; false at the end of the file, also when only zero bytes
// are left and `zero_padding` allows them, which are then consumed and said in
// `note`. Any other bytes fail as "{count} bytes after the last {part}".
Result<bool> another_part_follows(CompressedWindow& input, Compression compression, std::string_view part,
                                  bool zero_padding, std::string& note);

// One factory per format, each in the file of its library; each decoder reads
// from `input`, which must outlive it.
Result<std::unique_ptr<StreamDecoder>> make_gzip_stream_decoder(CompressedWindow& input);
Result<std::unique_ptr<StreamDecoder>> make_zstd_stream_decoder(CompressedWindow& input);
Result<std::unique_ptr<StreamDecoder>> make_xz_stream_decoder(CompressedWindow& input);
Result<std::unique_ptr<StreamDecoder>> make_bzip2_stream_decoder(CompressedWindow& input);

// "invalid {format} data: {detail}", the message of every decoder's failure.
Error invalid_data_error(std::string_view format, std::string_view detail);

// The detail of a file that ends before its compressed data does.
inline constexpr std::string_view ENDS_EARLY = "compressed data ends early";

}  // namespace vexmark
