/*
 * Builds compressed test data in memory by calling zlib, libzstd, liblzma and libbz2 directly.
 * compress cuts the content into pieces, has compress_part encode each one as a complete member,
 * frame or stream, and joins the results. The other builders put together what those one-shot
 * calls don't give: a skippable frame, an XZ beginning with a chosen dictionary size, and LZMA
 * data under a ZIP header. A failing library call throws std::runtime_error, so a test doesn't go
 * on with a broken fixture.
 */
#include "platform/codec/compressed_fixture.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <stdexcept>

namespace vexmark::testing {
namespace {

// As gzip writes it: level 6 and a header that names the file.
std::string gzip_member(std::string_view content) {
  z_stream z{};
  // Window bits of 15 give the full 32 KiB window, and adding 16 makes zlib write a gzip header
  // and trailer instead of its own.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // zlib keeps just the pointer and reads the name while deflate writes the header, so it must
  // live until then; it is not const because the field isn't.
  static char name[] = "dump.sql";
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(name);
  header.time = 1700000000;
  header.os = 3;
  // Takes effect only between deflateInit2 and the first deflate call.
  deflateSetHeader(&z, &header);
  // A single deflate call must finish the member, so the buffer has room for the worst case, the
  // stored name and some to spare; anything but Z_STREAM_END counts as failure.
  std::string out(deflateBound(&z, content.size()) + sizeof name + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// As zstd writes it: level 3, the content size and a checksum in the frame.
std::string zstd_frame(std::string_view content) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(content.size()), '\0');
  // The result is either the size or an error code in the same type, so it must be tested before
  // it is used to resize. The context is freed first, which covers both outcomes.
  const std::size_t size = ZSTD_compress2(context, out.data(), out.size(), content.data(), content.size());
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(size)) throw std::runtime_error("ZSTD_compress2");
  out.resize(size);
  return out;
}

// As xz writes it: preset 6 and a CRC-64 check.
std::string xz_stream(std::string_view content) {
  std::string out(lzma_stream_buffer_bound(content.size()), '\0');
  // The encoder writes from this position and advances it, so it must start at 0 and ends as the
  // stream's length.
  std::size_t size = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()) != LZMA_OK)
    throw std::runtime_error("lzma_easy_buffer_encode");
  out.resize(size);
  return out;
}

// As bzip2 writes it: 900 kB blocks.
std::string bzip2_stream(std::string_view content) {
  // libbz2 asks for one percent more than the input plus 600 bytes to be sure that the result
  // fits.
  std::string out(content.size() + content.size() / 100 + 600, '\0');
  // Goes in as the capacity of the buffer and comes back as the number of bytes written.
  auto size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(content.data()),
                               static_cast<unsigned>(content.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("BZ2_bzBuffToBuffCompress");
  out.resize(size);
  return out;
}

std::string compress_part(Compression format, std::string_view content) {
  switch (format) {
    case Compression::gzip:
      return gzip_member(content);
    case Compression::zstd:
      return zstd_frame(content);
    case Compression::xz:
      return xz_stream(content);
    case Compression::bzip2:
      return bzip2_stream(content);
    case Compression::none:
      break;
  }
  return std::string(content);
}

}  // namespace

std::string compress(Compression format, std::string_view content, std::size_t parts) {
  // Without this, empty content with three parts would give three empty parts instead of one.
  if (content.empty()) return compress_part(format, content);
  std::string out;
  // Rounded up so that the parts cover everything: 10 bytes in 3 parts give pieces of 4, 4 and 2.
  // `parts` must be at least 1.
  const std::size_t piece = (content.size() + parts - 1) / parts;
  for (std::size_t i = 0; i < parts; ++i) {
    // Rounding up can use up the content early: 5 bytes in 4 parts make pieces of 2, and the last
    // would begin at 6, where substr throws. Held at 5, it becomes an empty part.
    const std::size_t begin = std::min(content.size(), i * piece);
    out += compress_part(format, content.substr(begin, piece));
  }
  return out;
}

std::string zstd_skippable_frame(std::string_view payload, unsigned type) {
  std::string frame;
  auto append_le32 = [&](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>(value >> shift);
  };
  // The type fills the low four bits, so type 15 gives 0x184D2A5F, stored as the bytes 5F 2A 4D
  // 18.
  append_le32(0x184D2A50 + type);
  append_le32(static_cast<std::uint32_t>(payload.size()));
  frame += payload;
  return frame;
}

std::string xz_head_with_dictionary(std::uint32_t dictionary_size) {
  std::array<std::uint8_t, LZMA_STREAM_HEADER_SIZE> stream_header{};
  lzma_stream_flags flags{};
  flags.check = LZMA_CHECK_CRC64;
  if (lzma_stream_header_encode(&flags, stream_header.data()) != LZMA_OK)
    throw std::runtime_error("lzma_stream_header_encode");
  // Only the header is written: no encoder ever holds the dictionary it names.
  lzma_options_lzma options{};
  // LZMA2 stores the size as a power of two or one and a half times one, rounding up others; 1536
  // MiB is 2^30 + 2^29 and is kept exactly.
  options.dict_size = dictionary_size;
  std::array<lzma_filter, 2> filters{{{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}}};
  lzma_block block{};
  // Has to be the check named in the stream header, which holds for all blocks of the stream.
  block.check = LZMA_CHECK_CRC64;
  block.compressed_size = LZMA_VLI_UNKNOWN;
  block.uncompressed_size = LZMA_VLI_UNKNOWN;
  block.filters = filters.data();
  std::array<std::uint8_t, LZMA_BLOCK_HEADER_SIZE_MAX> block_header{};
  // The order matters: the first call sets block.header_size, which the encoding call requires and
  // the append below uses to take just the bytes in use.
  if (lzma_block_header_size(&block) != LZMA_OK ||
      lzma_block_header_encode(&block, block_header.data()) != LZMA_OK)
    throw std::runtime_error("lzma_block_header_encode");
  std::string out(reinterpret_cast<const char*>(stream_header.data()), stream_header.size());
  out.append(reinterpret_cast<const char*>(block_header.data()), block.header_size);
  out.append(16, '\0');
  return out;
}

std::string zip_lzma(std::string_view content, std::uint32_t claimed_dictionary) {
  lzma_options_lzma options{};
  // Returns true on failure, unlike the calls that return LZMA_OK.
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma_lzma_preset");
  std::array<lzma_filter, 2> filters{{{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}}};
  std::array<std::uint8_t, 5> properties{};
  // Gives one byte for the literal and position settings and four for the dictionary size. Only
  // these bytes are then changed, not `options`, so the body is still encoded with the preset's
  // dictionary. A claim of 1536 MiB, 0x60000000, is stored as 00 00 00 60.
  if (lzma_properties_encode(filters.data(), properties.data()) != LZMA_OK)
    throw std::runtime_error("lzma_properties_encode");
  // The dictionary size is the last four bytes of the properties, little-endian.
  for (std::size_t i = 0; i < 4; ++i)
    properties[1 + i] = static_cast<std::uint8_t>(claimed_dictionary >> (8 * i));
  std::string body(content.size() + content.size() / 2 + 1024, '\0');
  std::size_t size = 0;
  if (lzma_raw_buffer_encode(filters.data(), nullptr, reinterpret_cast<const std::uint8_t*>(content.data()),
                             content.size(), reinterpret_cast<std::uint8_t*>(body.data()), &size,
                             body.size()) != LZMA_OK)
    throw std::runtime_error("lzma_raw_buffer_encode");
  body.resize(size);
  // Version 16.2 of the LZMA SDK, then the size of the properties.
  std::string out("\x10\x02\x05\x00", 4);
  out.append(reinterpret_cast<const char*>(properties.data()), properties.size());
  return out + body;
}

std::string_view suffix(Compression format) {
  switch (format) {
    case Compression::gzip:
      return ".gz";
    case Compression::zstd:
      return ".zst";
    case Compression::xz:
      return ".xz";
    case Compression::bzip2:
      return ".bz2";
    case Compression::none:
      break;
  }
  return "";
}

// Tests build expected messages from these names, as in "invalid " + name + " data: ...", so they
// must match the decoder's wording exactly.
std::string_view format_name(Compression format) {
  switch (format) {
    case Compression::gzip:
      return "gzip";
    case Compression::zstd:
      return "Zstandard";
    case Compression::xz:
      return "XZ";
    case Compression::bzip2:
      return "bzip2";
    case Compression::none:
      break;
  }
  return "plain";
}

}  // namespace vexmark::testing
