#include "platform/zip/methods.h"

#include <algorithm>
#include <string>

namespace vexmark {
namespace {

// A method more is one line here over a codec of the table (codecs.h).
constexpr CompressionMethod METHODS[] = {
    {METHOD_STORED, Codec::stored},
    {8, Codec::deflate},
    {9, Codec::deflate64},
    {12, Codec::bzip2},
    {14, Codec::lzma},
    {93, Codec::zstd},
    {95, Codec::xz},
    {98, Codec::ppmd},
};

Error invalid(std::string_view why) { return Error("invalid ZIP archive: " + std::string(why)); }

}  // namespace

std::span<const CompressionMethod> compression_methods() { return METHODS; }

const CompressionMethod* find_compression_method(std::uint16_t number) {
  const auto* found =
      std::find_if(std::begin(METHODS), std::end(METHODS),
                   [number](const CompressionMethod& method) { return method.number == number; });
  return found == std::end(METHODS) ? nullptr : found;
}

// An archive's errors name the codec and add the library's own words, if any;
// the decoder's longer descriptions are for dumps.
Error zip_decode_error(std::string_view codec, const DecodeFault& fault) {
  const std::string name(codec);
  switch (fault.fault) {
    case Fault::ends_early:
      return invalid("compressed data ends early");
    case Fault::corrupt:
      return invalid("corrupt " + name + " data" +
                     (fault.detail.empty() ? std::string() : " (" + std::string(fault.detail) + ")"));
    case Fault::bad_header:
      return invalid(name + " " + std::string(fault.description));
    case Fault::out_of_memory:
      return Error("out of memory in the " + name + " decoder");
    case Fault::memory_limit:
      return invalid(name + " data needs more than " + std::string(fault.detail) + " of memory");
    case Fault::unsupported_options:
      return invalid("unsupported " + name + " options");
    case Fault::cannot_start:
      break;
  }
  return Error("cannot start the " + name + " decoder");
}

Result<std::size_t> CompressedInput::read(void* buffer, std::size_t size) {
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
  if (size == 0) return std::size_t{0};
  TRY_ASSIGN(std::size_t n, source_->read_at(buffer, size, offset_));
  // The reader checked that the data lies inside the source, so a short source
  // here means the file shrank or lied about its size.
  if (n == 0) return invalid("compressed data ends early");
  offset_ += n;
  remaining_ -= n;
  return n;
}

}  // namespace vexmark
