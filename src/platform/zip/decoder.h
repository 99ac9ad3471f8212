#pragma once
// The decoders of the ZIP compression methods, one per method behind one
// interface. Internal to the reader and its tests: nothing else includes it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/zip/byte_source.h"

namespace vexmark {

// The compressed bytes of one entry, read in order from the archive.
class CompressedInput {
 public:
  CompressedInput(ByteSource& source, std::uint64_t offset, std::uint64_t size)
      : source_(&source), offset_(offset), remaining_(size) {}
  // Reads up to `size` bytes; 0 once the entry's compressed data is used up.
  Result<std::size_t> read(void* buffer, std::size_t size);
  std::uint64_t remaining() const { return remaining_; }

 private:
  ByteSource* source_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
};

// A window of compressed bytes that the library decoders consume from.
class InputBuffer {
 public:
  explicit InputBuffer(CompressedInput input, std::size_t capacity = 64 * 1024)
      : input_(input), buffer_(capacity) {}
  // Makes bytes available when none are; false once the compressed data is used up.
  Result<bool> fill();
  const std::uint8_t* data() const { return buffer_.data() + begin_; }
  std::size_t available() const { return end_ - begin_; }
  void consume(std::size_t count) { begin_ += count; }
  // True when neither the window nor the archive holds another compressed byte.
  bool exhausted() const { return begin_ == end_ && input_.remaining() == 0; }

 private:
  CompressedInput input_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Turns an entry's compressed bytes into its content.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // Writes up to `size` bytes of content to `buffer`, at least one unless the
  // stream has ended; 0 at the end.
  virtual Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) = 0;
};

// What a decoder may need to know of its entry.
struct DecoderParams {
  std::uint16_t method = 0;
  std::string_view method_name;  // the table's name for it (methods.h), as errors give it
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t crc32 = 0;
};

// One factory per method, each in the file of its decoder; the table in
// methods.cc names the method each one serves.
Result<std::unique_ptr<Decoder>> make_stored_decoder(const DecoderParams& params, CompressedInput input);
Result<std::unique_ptr<Decoder>> make_deflate_decoder(const DecoderParams& params, CompressedInput input);
Result<std::unique_ptr<Decoder>> make_deflate64_decoder(const DecoderParams& params, CompressedInput input);
Result<std::unique_ptr<Decoder>> make_bzip2_decoder(const DecoderParams& params, CompressedInput input);
Result<std::unique_ptr<Decoder>> make_lzma_decoder(const DecoderParams& params, CompressedInput input);
Result<std::unique_ptr<Decoder>> make_xz_decoder(const DecoderParams& params, CompressedInput input);
Result<std::unique_ptr<Decoder>> make_zstd_decoder(const DecoderParams& params, CompressedInput input);
Result<std::unique_ptr<Decoder>> make_ppmd_decoder(const DecoderParams& params, CompressedInput input);

// The message of a decoder that met the end of its input before the end of its stream.
inline Error truncated_data_error() { return Error("invalid ZIP archive: compressed data ends early"); }

// "invalid ZIP archive: corrupt {method} data", with " ({detail})" when a detail is given.
Error corrupt_data_error(std::string_view method_name, std::string_view detail = {});

// The message of a decoder whose library could not set up its state.
Error start_error(std::string_view method_name);

}  // namespace vexmark
