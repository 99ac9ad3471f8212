#include "platform/codec/codecs.h"

namespace vexmark {

// One factory per codec, each in the file of its decoder.
Result<std::unique_ptr<Decoder>> make_stored_decoder(const DecoderSetup& setup);
Result<std::unique_ptr<Decoder>> make_deflate_decoder(const DecoderSetup& setup);
Result<std::unique_ptr<Decoder>> make_deflate64_decoder(const DecoderSetup& setup);
Result<std::unique_ptr<Decoder>> make_gzip_decoder(const DecoderSetup& setup);
Result<std::unique_ptr<Decoder>> make_bzip2_decoder(const DecoderSetup& setup);
Result<std::unique_ptr<Decoder>> make_lzma_decoder(const DecoderSetup& setup);
Result<std::unique_ptr<Decoder>> make_xz_decoder(const DecoderSetup& setup);
Result<std::unique_ptr<Decoder>> make_zstd_decoder(const DecoderSetup& setup);
Result<std::unique_ptr<Decoder>> make_ppmd_decoder(const DecoderSetup& setup);

namespace {

// In the order of the enumeration, so that a codec is its own index.
constexpr CodecInfo CODECS[] = {
    {Codec::stored, "stored", "", false, make_stored_decoder},
    {Codec::deflate, "deflate", "", false, make_deflate_decoder},
    {Codec::deflate64, "deflate64", "", false, make_deflate64_decoder},
    {Codec::gzip, "gzip", "member", true, make_gzip_decoder},
    {Codec::bzip2, "bzip2", "stream", true, make_bzip2_decoder},
    {Codec::lzma, "LZMA", "", false, make_lzma_decoder},
    // liblzma reads the streams of a file and the padding between them itself.
    {Codec::xz, "XZ", "", false, make_xz_decoder},
    // Zero bytes after the last frame are an error to zstd itself.
    {Codec::zstd, "Zstandard", "frame", false, make_zstd_decoder},
    {Codec::ppmd, "PPMd", "", false, make_ppmd_decoder},
};

constexpr bool in_order() {
  for (std::size_t i = 0; i < std::size(CODECS); ++i)
    if (static_cast<std::size_t>(CODECS[i].codec) != i) return false;
  return true;
}
static_assert(in_order(), "the table of codecs follows the order of the enumeration");

}  // namespace

const CodecInfo& codec_info(Codec codec) { return CODECS[static_cast<std::size_t>(codec)]; }

Result<std::unique_ptr<Decoder>> make_decoder(Codec codec, InputWindow& input, FaultWording wording,
                                              PartBoundary* boundary, DeclaredSizes declared) {
  const CodecInfo& info = codec_info(codec);
  return info.make(DecoderSetup{input, info.name, wording, boundary, declared});
}

Result<bool> DecoderSetup::another_part_follows() const {
  if (boundary != nullptr) return boundary->another_follows(input);
  return input.fill();
}

}  // namespace vexmark
