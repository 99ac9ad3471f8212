#pragma once
// The compression methods that the ZIP reader decodes, in one table: each
// method's number, its name and its decoder's factory. Internal to the reader
// and its tests.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/core/error.h"
#include "platform/zip/decoder.h"

namespace vexmark {

// Makes the decoder of one entry, reading the entry's compressed bytes from `input`.
using DecoderFactory = Result<std::unique_ptr<Decoder>>(const DecoderParams& params, CompressedInput input);

struct CompressionMethod {
  std::uint16_t number;  // as the ZIP format assigns it
  std::string_view
      name;  // as the decoder's errors give it; the test fixture is "method-{name}.zip" in lower case
  DecoderFactory* make;
};

// Stored entries hold their content as it is; the reader checks their two sizes
// against each other before it looks at the local header.
inline constexpr std::uint16_t METHOD_STORED = 0;

// Every method that the reader decodes, in the order of their numbers.
std::span<const CompressionMethod> compression_methods();

// The method numbered `number`; null when the reader has no decoder for it.
const CompressionMethod* find_compression_method(std::uint16_t number);

}  // namespace vexmark
