#pragma once
// The one interface of every decoder, what a decoder is given, and the faults
// it reports, which each container words in its own vocabulary.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/codec/input_window.h"
#include "platform/core/error.h"

namespace vexmark {

// Turns compressed bytes into their content.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // Writes up to `size` bytes of content to `buffer`, at least one unless the
  // content has ended; 0 at the end.
  virtual Result<std::size_t> read(std::uint8_t* buffer, std::size_t size) = 0;
};

// What went wrong inside a decoder.
enum class Fault {
  ends_early,           // the input ends before the compressed data does
  corrupt,              // the data breaks the format's rules or fails its check
  bad_header,           // a header of the container's own framing does not parse
  out_of_memory,        // the library could not allocate what the data needs
  memory_limit,         // the data needs more memory than a decoder may take
  unsupported_options,  // the data asks for options that the library does not know
  cannot_start,         // the library could not set up its state
};

struct DecodeFault {
  Fault fault;
  // The decoder's own words for it, which a dump's error gives whole; empty
  // when the fault's plain words serve.
  std::string_view description;
  // The library's own words (Zstandard's error name, libarchive's message),
  // which an archive's error adds in parentheses; for memory_limit, the limit.
  std::string_view detail;
};

// How a container words the fault of a decoder, given the codec's name as its
// errors give it ("gzip", "deflate64", "XZ").
using FaultWording = Error (*)(std::string_view codec, const DecodeFault& fault);

// Decides, where a gzip member, a Zstandard frame or a bzip2 stream ends,
// whether another one follows in the input.
class PartBoundary {
 public:
  virtual ~PartBoundary() = default;
  virtual Result<bool> another_follows(InputWindow& input) = 0;
};

// What a container knows of the data ahead of decoding it: an archive's entry
// declares its sizes and CRC-32; a dump file declares nothing (all 0).
struct DeclaredSizes {
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t crc32 = 0;
};

// Everything a decoder is made with. The window, the boundary and whatever the
// wording refers to must outlive the decoder.
struct DecoderSetup {
  InputWindow& input;
  std::string_view name;  // the codec's name, from the table (codecs.h)
  FaultWording wording;
  // Null: another part follows as long as any byte of the input is left.
  PartBoundary* boundary = nullptr;
  DeclaredSizes declared{};

  // The container's error for `fault`.
  Error fail(Fault fault, std::string_view description = {}, std::string_view detail = {}) const {
    return wording(name, DecodeFault{fault, description, detail});
  }
  // Asks the boundary, or looks for any byte left.
  Result<bool> another_part_follows() const;
};

}  // namespace vexmark
