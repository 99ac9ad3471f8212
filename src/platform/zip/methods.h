#pragma once
// The compression methods that the ZIP reader decodes: each method's number
// mapped to its codec, the ZIP reader's words for a decoder's faults, and the
// compressed bytes of one entry as a stream. Internal to the reader and its
// tests.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/codec/codecs.h"
#include "platform/core/error.h"
#include "platform/io/byte_stream.h"
#include "platform/zip/byte_source.h"

namespace vexmark {

struct CompressionMethod {
  std::uint16_t number;  // as the ZIP format assigns it
  Codec codec;
  // As the decoder's errors give it; the test fixture is "method-{name}.zip" in lower case.
  std::string_view name() const { return codec_info(codec).name; }
};

// Stored entries hold their content as it is; the reader checks their two sizes
// against each other before it looks at the local header.
inline constexpr std::uint16_t METHOD_STORED = 0;

// Every method that the reader decodes, in the order of their numbers.
std::span<const CompressionMethod> compression_methods();

// The method numbered `number`; null when the reader has no decoder for it.
const CompressionMethod* find_compression_method(std::uint16_t number);

// A decoder's fault as the reader says it, such as "invalid ZIP archive:
// corrupt deflate64 data (invalid Huffman code)".
Error zip_decode_error(std::string_view codec, const DecodeFault& fault);

// The compressed bytes of one entry, read in order from the archive.
class CompressedInput final : public ByteStream {
 public:
  CompressedInput(ByteSource& source, std::uint64_t offset, std::uint64_t size)
      : source_(&source), offset_(offset), remaining_(size) {}
  // Reads up to `size` bytes; 0 once the entry's compressed data is used up.
  Result<std::size_t> read(void* buffer, std::size_t size) override;

 private:
  ByteSource* source_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
};

}  // namespace vexmark
