#include "platform/zip/methods.h"

#include <algorithm>

namespace vexmark {
namespace {

// A method more is a decoder file, its factory in decoder.h and one line here.
constexpr CompressionMethod METHODS[] = {
    {METHOD_STORED, "stored", make_stored_decoder},
    {8, "deflate", make_deflate_decoder},
    {9, "deflate64", make_deflate64_decoder},
    {12, "bzip2", make_bzip2_decoder},
    {14, "LZMA", make_lzma_decoder},
    {93, "Zstandard", make_zstd_decoder},
    {95, "XZ", make_xz_decoder},
    {98, "PPMd", make_ppmd_decoder},
};

}  // namespace

std::span<const CompressionMethod> compression_methods() { return METHODS; }

const CompressionMethod* find_compression_method(std::uint16_t number) {
  const auto* found =
      std::find_if(std::begin(METHODS), std::end(METHODS),
                   [number](const CompressionMethod& method) { return method.number == number; });
  return found == std::end(METHODS) ? nullptr : found;
}

}  // namespace vexmark
