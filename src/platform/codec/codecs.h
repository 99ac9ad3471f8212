#pragma once
// The codecs, in one table: each one's name as errors give it and its
// decoder's factory. The ZIP reader maps method numbers to them (zip/methods.cc)
// and the decompressing stream of dumps maps magic bytes to them
// (decompressing_stream.cc); a format more is a codec file, its line here and in
// codecs.cc, and a line in the map of each container that holds it.

#include <memory>
#include <string_view>

#include "platform/codec/decoder.h"
#include "platform/core/error.h"

namespace vexmark {

enum class Codec { stored, deflate, deflate64, gzip, bzip2, lzma, xz, zstd, ppmd };

using DecoderFactory = Result<std::unique_ptr<Decoder>>(const DecoderSetup& setup);

struct CodecInfo {
  Codec codec;
  std::string_view name;  // as errors give it
  // What a file of several parts calls each (gzip "member", Zstandard
  // "frame"); empty for a codec whose library reads its parts by itself, or
  // that has none.
  std::string_view part;
  // Whether the format's own tool passes over zero bytes after the last part,
  // as tape and block padding leave them.
  bool zero_padding;
  DecoderFactory* make;
};

// The line of `codec` in the table.
const CodecInfo& codec_info(Codec codec);

// Makes the decoder of `codec` over `input`, its faults worded by `wording`.
Result<std::unique_ptr<Decoder>> make_decoder(Codec codec, InputWindow& input, FaultWording wording,
                                              PartBoundary* boundary = nullptr, DeclaredSizes declared = {});

}  // namespace vexmark
