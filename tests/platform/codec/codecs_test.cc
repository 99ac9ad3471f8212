#include "platform/codec/codecs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/codec/compressed_fixture.h"
#include "platform/codec/input_window.h"
#include "platform/zip/methods.h"
#include "support/byte_streams.h"

namespace vexmark::testing {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Text of a few distinct lines, so that a part lost or doubled shows.
std::string lines(std::size_t count, char tag) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += tag + std::to_string(i * 7919) + "\n";
  return text;
}

// Everything the codec makes of `file`, read `read_size` bytes at a time from a
// source that gives `piece` bytes at a time, faults in the ZIP reader's words,
// with no boundary: another part follows wherever a byte is left; `declared`
// is what an archive's entry says of it. Then "error: " and the message when it
// fails.
std::string decode(Codec codec, const std::string& file, std::size_t read_size, std::size_t piece,
                   DeclaredSizes declared = {}) {
  TextStream source(file, piece);
  InputWindow window(source);
  auto decoder = make_decoder(codec, window, zip_decode_error, nullptr, declared);
  if (!decoder) return "error: " + decoder.error().message();
  std::string out;
  std::vector<std::uint8_t> buffer(read_size);
  while (true) {
    auto got = decoder.value()->read(buffer.data(), buffer.size());
    if (!got) return out + "error: " + got.error().message();
    if (got.value() == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), got.value());
  }
}

struct Parts {
  Codec codec;
  Compression format;
};

// The restart at a new part is written once for both containers: an archive's
// entry of several bzip2 streams or Zstandard frames, empty ones among them,
// decodes whole, as a dump of them does.
TEST(Codecs, DecodeEveryPartOfTheDataWhenNoBoundaryIsGiven) {
  const std::string first = lines(3000, 'a');
  const std::string second = lines(2000, 'b');
  for (const Parts p : {Parts{Codec::bzip2, Compression::bzip2}, Parts{Codec::zstd, Compression::zstd},
                        Parts{Codec::xz, Compression::xz}, Parts{Codec::gzip, Compression::gzip}}) {
    const std::string file = compress(p.format, "") + compress(p.format, first) + compress(p.format, "") +
                             compress(p.format, second);
    for (const std::size_t read_size : {std::size_t{1}, std::size_t{65536}}) {
      SCOPED_TRACE(std::string(format_name(p.format)) + " reads of " + std::to_string(read_size));
      const std::string out = decode(p.codec, file, read_size, 4096);
      EXPECT_TRUE(out == first + second) << out.substr(0, 200);
    }
  }
}

struct FaultCase {
  const char* what;
  Codec codec;
  std::string file;
  std::string error;
};

// Each codec's faults as the ZIP reader words them; the dump's words for the
// same faults are those of the decompressing stream's tests. An XZ entry has
// the same memory limit as an XZ dump.
TEST(Codecs, GiveTheirFaultsInTheWordsOfTheContainer) {
  const std::string text = lines(3000, 'c');
  const std::string bzip2 = compress(Compression::bzip2, text);
  const std::string zstd = compress(Compression::zstd, text);
  const std::string xz = compress(Compression::xz, text);
  std::string bzip2_flipped = bzip2;
  bzip2_flipped[bzip2.size() / 2] = static_cast<char>(~bzip2_flipped[bzip2.size() / 2]);
  const std::vector<FaultCase> cases = {
      {"bzip2 cut", Codec::bzip2, bzip2.substr(0, bzip2.size() / 2),
       "invalid ZIP archive: compressed data ends early"},
      {"bzip2 damaged", Codec::bzip2, bzip2_flipped, "invalid ZIP archive: corrupt bzip2 data"},
      {"bytes after the last bzip2 stream", Codec::bzip2, bzip2 + "garbage",
       "invalid ZIP archive: corrupt bzip2 data"},
      {"Zstandard cut", Codec::zstd, zstd.substr(0, zstd.size() - 1),
       "invalid ZIP archive: compressed data ends early"},
      {"bytes after the last Zstandard frame", Codec::zstd, zstd + "garbage",
       "invalid ZIP archive: corrupt Zstandard data (Unknown frame descriptor)"},
      {"XZ cut", Codec::xz, xz.substr(0, xz.size() / 2), "invalid ZIP archive: compressed data ends early"},
      {"XZ beyond the memory limit", Codec::xz, xz_head_with_dictionary(1536u << 20),
       "invalid ZIP archive: XZ data needs more than 1 GiB of memory"},
      {"XZ in another format", Codec::xz, "not xz at all", "invalid ZIP archive: corrupt XZ data"},
      {"LZMA header cut", Codec::lzma, "\x10\x02\x05", "invalid ZIP archive: compressed data ends early"},
      {"LZMA properties of another size", Codec::lzma, std::string("\x10\x02\x04\x00\x5d\x00\x00\x01\x00", 9),
       "invalid ZIP archive: LZMA properties of unexpected size"},
      {"deflate of block type 3", Codec::deflate, "\xFF\xFF", "invalid ZIP archive: corrupt deflate data"},
      {"deflate64 cut", Codec::deflate64, "", "invalid ZIP archive: compressed data ends early"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = decode(c.codec, c.file, 65536, 4096);
    const std::size_t at = out.rfind("error: ");
    ASSERT_NE(at, std::string::npos) << out.substr(0, 200);
    EXPECT_EQ(out.substr(at), "error: " + c.error);
  }
}

struct DictionaryCase {
  const char* what;
  std::uint32_t claimed_dictionary;
  std::uint64_t declared_size;  // 0: the content's own
  std::string expected;         // the content, or "error: " and the message
};

// An LZMA entry's header may claim a dictionary of up to 4 GiB, which the
// decoder would take at once: a claim larger than the entry's content is cut
// down to it, and what is still beyond the XZ bound is refused before any
// allocation.
TEST(Codecs, BoundTheLzmaDictionaryByTheContentAndTheMemoryLimit) {
  const std::string text = lines(3000, 'd');
  const std::vector<DictionaryCase> cases = {
      {"4 GiB claimed for a small entry", 0xFFFFFFFFu, 0, text},
      {"4 GiB claimed for an entry of 2 GiB", 0xFFFFFFFFu, 2ull << 30,
       "error: invalid ZIP archive: LZMA data needs more than 1 GiB of memory"},
      {"1.5 GiB claimed for an entry of 3 GiB", 1536u << 20, 3ull << 30,
       "error: invalid ZIP archive: LZMA data needs more than 1 GiB of memory"},
  };
  for (const DictionaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = zip_lzma(text, c.claimed_dictionary);
    DeclaredSizes declared;
    declared.compressed_size = file.size();
    declared.uncompressed_size = c.declared_size != 0 ? c.declared_size : text.size();
    const std::string out = decode(Codec::lzma, file, 65536, 4096, declared);
    EXPECT_TRUE(out == c.expected) << out.substr(0, 200);
  }
}

// The window gives the bytes a container read ahead first, then the source's;
// a peek keeps what is not consumed; stored data is read past the window.
TEST(InputWindow, GivesTheHeadThenTheSourceAndCountsBoth) {
  TextStream source("6789abcdefghij", 3);
  InputWindow window(source, bytes_of("012345"));
  EXPECT_EQ(window.bytes_read(), 6u);
  ASSERT_TRUE(window.fill().value());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.data()), window.available()), "012345");
  window.consume(4);
  // "45" kept, "6789ab" taken from the source in pieces of 3.
  ASSERT_EQ(window.peek(8).value(), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.data()), 8), "456789ab");
  EXPECT_EQ(window.bytes_read(), 12u);
  window.consume(1);
  std::string out(20, '\0');
  auto* buffer = reinterpret_cast<std::uint8_t*>(out.data());
  // What the window holds first, then straight from the source.
  EXPECT_EQ(window.read_through(buffer, 20).value(), 7u);
  EXPECT_EQ(out.substr(0, 7), "56789ab");
  EXPECT_EQ(window.read_through(buffer, 20).value(), 3u);
  EXPECT_EQ(out.substr(0, 3), "cde");
  EXPECT_EQ(window.bytes_read(), 15u);
  while (window.read_through(buffer, 20).value() > 0) {
  }
  EXPECT_EQ(window.bytes_read(), 20u);
  EXPECT_FALSE(window.fill().value());
}

}  // namespace
}  // namespace vexmark::testing
