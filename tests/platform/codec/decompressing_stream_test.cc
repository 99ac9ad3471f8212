/*
 * Tests detect_compression on short byte strings and DecompressingStream on whole files built by
 * the compressed fixture. A TextStream plays the source, handing out a chosen number of bytes at a
 * time and counting them; DecompressingStream::open peeks at the first bytes to choose a format,
 * and drain reads the stream to its end, putting "error: " and the message after the content if
 * decoding fails. Besides the content, the tests compare source_bytes_read with the file's size,
 * since trailing parts and padding have to be consumed too.
 */
#include "platform/codec/decompressing_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/codec/compressed_fixture.h"
#include "support/byte_streams.h"

namespace vexmark::testing {
namespace {

// The formats that the looping tests run through; plain data is left out, as it has no decoder and
// gets its own tests.
constexpr Compression FORMATS[] = {Compression::gzip, Compression::zstd, Compression::xz, Compression::bzip2};

// Text that compresses to more than one 64 KiB window: six bits of entropy a byte.
std::string noisy_text(std::size_t size) {
  // A linear congruential generator with a fixed seed, so each run gets the same text. The top six
  // bits of the state are used, as the low ones repeat quickly; they give the characters '0' to
  // 'o'. Every hundredth byte is a newline. At about six bits a byte, 150000 bytes compress to
  // somewhat over 110000.
  std::string text(size, '\0');
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245 + 12345;
    text[i] = i % 100 == 99 ? '\n' : static_cast<char>('0' + (state >> 26));
  }
  return text;
}

// The span only points at the text, which must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(DetectCompression, NamesTheFormatOfEachMagicAndNoneForAnythingElse) {
  struct Case {
    std::string head;
    Compression expected;
  };
  // Accepted and rejected heads stand on both sides of each limit. Skippable Zstandard frames
  // start with 50 to 5F, so 4F and 60 are refused. A bzip2 level is a digit from 1 to 9, so '0'
  // and ':' are refused, and what follows it must be the mark of a block or, for an empty stream,
  // that of the stream's end. Heads with a zero byte are given their length, as a plain literal
  // would stop at the zero.
  const Case cases[] = {
      {"\x1F\x8B\x08", Compression::gzip},
      {"\x1F\x8B", Compression::gzip},
      {"\x28\xB5\x2F\xFD\x24", Compression::zstd},
      {std::string("\xFD\x37\x7A\x58\x5A\x00\x00", 7), Compression::xz},
      {"BZh91AY&SY", Compression::bzip2},
      {std::string("BZh11AY&SY\x00", 11), Compression::bzip2},
      {"\x50\x2A\x4D\x18\x03", Compression::zstd},
      {"\x5F\x2A\x4D\x18", Compression::zstd},
      {"BZh9\x17\x72\x45\x38\x50\x90", Compression::bzip2},
      {"BZh1\x17\x72\x45\x38\x50\x90\x12", Compression::bzip2},
      {"", Compression::none},
      {"\x1F", Compression::none},
      {"\x1F\x8C", Compression::none},
      {"\x28\xB5\x2F", Compression::none},
      {"\xFD\x37\x7A\x58\x5A\x01", Compression::none},
      {"\xFD\x37\x7A\x58\x5A", Compression::none},
      {"BZh9", Compression::none},
      {"BZh91AY&SX", Compression::none},
      {"\x4F\x2A\x4D\x18", Compression::none},
      {"\x60\x2A\x4D\x18", Compression::none},
      {"\x50\x2A\x4D\x19", Compression::none},
      {"BZh9\x17\x72\x45\x38\x50\x91", Compression::none},
      {"BZh0\x17\x72\x45\x38\x50\x90", Compression::none},
      {"BZh01AY&SY", Compression::none},
      {"BZh:1AY&SY", Compression::none},
      {"bzh91AY&SY", Compression::none},
      {"INSERT INTO `weenie` VALUES", Compression::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_compression(bytes_of(c.head)), c.expected) << c.head;
  }
}

TEST(DecompressingStream, DecodesEveryFormatWholeWhateverTheReadSizes) {
  const std::string content = noisy_text(150000);
  struct Sizes {
    std::size_t piece, read_size;
  };
  // Small pieces split headers and trailers across source reads, and small reads make the decoder
  // hold finished output between calls; the last pair does neither.
  const Sizes sizes[] = {{1, 7}, {5, 65536}, {1 << 20, 1}, {1 << 20, 65536}};
  for (Compression format : FORMATS) {
    for (std::size_t parts : {std::size_t{1}, std::size_t{3}}) {
      const std::string file = compress(format, content, parts);
      for (const Sizes& s : sizes) {
        SCOPED_TRACE(std::string(format_name(format)) + " parts " + std::to_string(parts) + " piece " +
                     std::to_string(s.piece) + " read " + std::to_string(s.read_size));
        TextStream source(file, s.piece);
        auto stream = DecompressingStream::open(source);
        ASSERT_TRUE(stream) << stream.error().message();
        EXPECT_EQ(stream.value()->compression(), format);
        const std::string out = drain(*stream.value(), s.read_size);
        // Compared inside EXPECT_TRUE so that a failure prints the last 200 bytes, where drain
        // leaves an error message, and not the whole content twice.
        EXPECT_TRUE(out == content) << out.substr(out.size() - std::min<std::size_t>(out.size(), 200));
        EXPECT_EQ(stream.value()->source_bytes_read(), file.size());
      }
    }
  }
}

// Files that gzip, zstd, xz and bzip2 read whole: parts with nothing in them,
// skippable frames, and the zero bytes of tape or block padding at the end.
TEST(DecompressingStream, ReadsTheLayoutsThatTheFormatsOwnToolsRead) {
  const std::string content = noisy_text(150000);
  const std::string half = content.substr(0, 75000);
  auto part = [](Compression format, std::string_view text) { return compress(format, text); };
  const std::string skip = zstd_skippable_frame("an index", 0);
  // Type 15 with no payload is the other end of the range from type 0 above: the last frame type
  // and the smallest frame.
  const std::string skip_last = zstd_skippable_frame("", 15);
  const std::string zeros(512, '\0');
  struct Case {
    Compression format;
    const char* what;
    std::string file;
    std::string content;
  };
  // What may follow a part differs by format. gzip and bzip2 accept any number of zero bytes at
  // the end, XZ takes padding in multiples of four, here 8 and 4, even between streams, and
  // Zstandard has skippable frames instead.
  const Case cases[] = {
      {Compression::zstd, "a skippable frame first", skip + part(Compression::zstd, content), content},
      {Compression::zstd, "skippable frames first, between and last",
       skip + skip_last + part(Compression::zstd, half) + skip + part(Compression::zstd, half) + skip_last,
       half + half},
      {Compression::zstd, "nothing but a skippable frame", skip, ""},
      {Compression::bzip2, "an empty stream first",
       part(Compression::bzip2, "") + part(Compression::bzip2, content), content},
      {Compression::bzip2, "empty streams first, between and last",
       part(Compression::bzip2, "") + part(Compression::bzip2, "") + part(Compression::bzip2, half) +
           part(Compression::bzip2, "") + part(Compression::bzip2, half) + part(Compression::bzip2, ""),
       half + half},
      {Compression::bzip2, "zero bytes after the last stream", part(Compression::bzip2, content) + zeros,
       content},
      {Compression::gzip, "an empty member first",
       part(Compression::gzip, "") + part(Compression::gzip, content), content},
      {Compression::gzip, "zero bytes after the last member", part(Compression::gzip, content) + zeros,
       content},
      {Compression::gzip, "one zero byte after the last member", part(Compression::gzip, content) + '\0',
       content},
      {Compression::xz, "stream padding after the last stream and between",
       part(Compression::xz, half) + std::string(8, '\0') + part(Compression::xz, half) +
           std::string(4, '\0'),
       half + half},
  };
  for (const Case& c : cases) {
    // With one byte at a time, each boundary between parts falls between two source reads, so the
    // end of a part must not be taken for the end of the file.
    for (std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(format_name(c.format)) + ": " + c.what + " piece " + std::to_string(piece));
      TextStream source(c.file, piece);
      auto stream = DecompressingStream::open(source);
      ASSERT_TRUE(stream) << stream.error().message();
      EXPECT_EQ(stream.value()->compression(), c.format);
      const std::string out = drain(*stream.value(), 65536);
      EXPECT_TRUE(out == c.content) << out.substr(out.size() - std::min<std::size_t>(out.size(), 200));
      // Padding and skipped frames count as read although they give no content.
      EXPECT_EQ(stream.value()->source_bytes_read(), c.file.size());
    }
  }
}

// A reader that stops early learns from read_to_end whether the rest of the
// file decodes: the error of a damaged part after where it stopped, or nothing.
TEST(DecompressingStream, ReadsToTheEndForTheDecodersErrorAfterAReaderStopped) {
  const std::string content = noisy_text(600000);
  for (Compression format : FORMATS) {
    SCOPED_TRACE(format_name(format));
    const std::string file = compress(format, content, 3);
    for (bool cut : {false, true}) {
      // The missing byte belongs to the third part, far beyond the 1000 bytes read below, so that
      // read succeeds and the fault is left for read_to_end to find.
      TextStream source(cut ? file.substr(0, file.size() - 1) : file, 4096);
      auto stream = DecompressingStream::open(source).value();
      std::string buffer(1000, '\0');
      ASSERT_GT(stream->read(buffer.data(), buffer.size()).value(), 0U);
      const Status rest = stream->read_to_end();
      // Status is turned into text so that one comparison covers both outcomes and a failure shows
      // the message.
      EXPECT_EQ(rest ? std::string("success") : rest.error().message(),
                cut ? "invalid " + std::string(format_name(format)) + " data: compressed data ends early"
                    : "success");
      // Reading to the end must leave the stream's own count equal to what the source handed out.
      EXPECT_EQ(stream->source_bytes_read(), source.given());
    }
  }
  // A plain source has no decoder to ask: nothing more of it is read.
  TextStream plain("INSERT INTO `weenie` VALUES (1);\n", 4);
  auto stream = DecompressingStream::open(plain).value();
  std::string buffer(4, '\0');
  ASSERT_GT(stream->read(buffer.data(), buffer.size()).value(), 0U);
  // Taken after the first read, which has already fetched some bytes; read_to_end must not add to
  // it.
  const std::size_t given = plain.given();
  EXPECT_TRUE(stream->read_to_end());
  EXPECT_EQ(plain.given(), given);
}

// The bar follows the compressed bytes: they must grow as the content is read,
// not arrive all at once at the end. The decoder runs ahead of the reads by at
// most its pipe's few chunks, and bzip2 gives nothing of a 900 kB block before
// it has read all of it: the content is long enough for both.
TEST(DecompressingStream, CountsTheCompressedBytesAsTheyAreRead) {
  const std::string content = noisy_text(3000000);
  for (Compression format : FORMATS) {
    SCOPED_TRACE(format_name(format));
    const std::string file = compress(format, content);
    TextStream source(file, 1 << 20);
    auto stream = DecompressingStream::open(source).value();
    // A sixth is 500000 bytes, which lies within the first 900 kB bzip2 block. The content spans
    // four such blocks, so compressed bytes must still be unread at this point.
    std::string buffer(content.size() / 6, '\0');
    std::size_t got = 0;
    while (got < buffer.size()) got += stream->read(buffer.data() + got, buffer.size() - got).value();
    EXPECT_GT(stream->source_bytes_read(), 0U);
    // Fails if the whole file was taken in before the first part of the content was handed out.
    EXPECT_LT(stream->source_bytes_read(), file.size());
    EXPECT_EQ(drain(*stream, 65536).size(), content.size() - got);
    EXPECT_EQ(stream->source_bytes_read(), file.size());
  }
}

TEST(DecompressingStream, GivesEveryByteOfAPlainSourceAndReadsNoFurtherThanAMagicCouldReach) {
  struct Case {
    std::string content;
    std::size_t peeked;  // what open() may read of it from a source that gives a byte at a time
  };
  // The count includes the first byte that rules out the last possible format. After "BZh9" only
  // the first byte of a block or end mark may follow, so the space in the bzip2 lookalike settles
  // it at 5; "BZh91AY&SX" differs only in its tenth byte. Heads that end while still undecided are
  // read whole.
  const Case cases[] = {
      {"", 0},
      {"I", 1},
      {"INSERT INTO `weenie` VALUES (1);\n", 1},
      {"\x1F", 1},
      {"\x1F\x8C plain", 2},
      {"\x28\xB5\x2F", 3},
      {"BZh9", 4},
      {"BZh9 a dump whose first line looks like bzip2\n", 5},
      {"BZh91AY&SX\n-- not the block magic\n", 10},
      {"BZh91AY&S", 9},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
      SCOPED_TRACE(c.content + " piece " + std::to_string(piece));
      TextStream source(c.content, piece);
      auto stream = DecompressingStream::open(source);
      ASSERT_TRUE(stream);
      // A source with large pieces may hand over all that is asked for at once, so there the limit
      // is the most that open() requests.
      EXPECT_LE(source.given(), piece == 1 ? c.peeked : MAGIC_MAX_SIZE);
      EXPECT_EQ(stream.value()->compression(), Compression::none);
      // Reads of 3 are shorter than the longest peek, so peeked bytes have to be given out over
      // several reads without loss or repetition.
      EXPECT_EQ(drain(*stream.value(), 3), c.content);
      EXPECT_EQ(stream.value()->source_bytes_read(), c.content.size());
    }
  }
}

// One way to spoil a valid file: `apply` edits the compressed bytes in place, and `error` is the
// whole message expected after "error: ".
struct Damage {
  Compression format;
  const char* what;
  std::function<void(std::string&)> apply;
  std::string error;
};

// Flips every bit of the byte `from_end` bytes before the end.
std::function<void(std::string&)> flip_from_end(std::size_t from_end) {
  // The complement differs from the old byte whatever that was. `from_end` counts from 1 for the
  // last byte; 0 would point past the end.
  return [from_end](std::string& file) {
    file[file.size() - from_end] = static_cast<char>(~file[file.size() - from_end]);
  };
}

// A fraction of 0.0001 leaves about 11 bytes of the gzip file: enough for the magic, but less than
// the header with its file name.
std::function<void(std::string&)> cut_to(double fraction) {
  return [fraction](std::string& file) {
    file.resize(static_cast<std::size_t>(static_cast<double>(file.size()) * fraction));
  };
}

std::function<void(std::string&)> cut_last(std::size_t count) {
  // `count` must not exceed the file's size, or the subtraction wraps round.
  return [count](std::string& file) { file.resize(file.size() - count); };
}

std::function<void(std::string&)> append(const std::string& tail) {
  return [tail](std::string& file) { file += tail; };
}

// Appends `part` without its last `count` bytes.
std::function<void(std::string&)> cut_last_of(const std::string& part, std::size_t count) {
  // The valid file stays in front, so the error must come from the decoder starting on a further
  // part and not finding its end.
  return append(part.substr(0, part.size() - count));
}

std::function<void(std::string&)> replace_with(const std::string& other) {
  return [other](std::string& file) { file = other; };
}

TEST(DecompressingStream, FailsWithTheDecodersErrorOnDamagedOrCutData) {
  // A gzip member ends with four bytes of CRC-32 and four of length, so flipping the eighth byte
  // from the end hits the first and flipping the last hits the second. A Zstandard frame ends with
  // its checksum. Counts of trailing bytes start where the last part ended and include zeros: 600
  // zeros and "x" make 601. Once gzip padding has begun, even a valid member after it is counted
  // as trailing bytes and not decoded.
  const std::vector<Damage> cases = {
      {Compression::gzip, "cut in half", cut_to(0.5), "invalid gzip data: compressed data ends early"},
      {Compression::gzip, "last byte cut", cut_last(1), "invalid gzip data: compressed data ends early"},
      {Compression::gzip, "header only", cut_to(0.0001), "invalid gzip data: compressed data ends early"},
      {Compression::gzip, "CRC-32 wrong", flip_from_end(8),
       "invalid gzip data: CRC-32 or length of a member does not match its content"},
      {Compression::gzip, "length wrong", flip_from_end(1),
       "invalid gzip data: CRC-32 or length of a member does not match its content"},
      {Compression::gzip, "a short tail after the last member", append("tail"),
       "invalid gzip data: 4 bytes after the last gzip member"},
      {Compression::gzip, "bytes after the last member", append("garbage after the last member\n"),
       "invalid gzip data: 30 bytes after the last gzip member"},
      {Compression::gzip, "one byte of a magic after the last member", append("\x1F"),
       "invalid gzip data: 1 byte after the last gzip member"},
      {Compression::gzip, "zero bytes, then others", append(std::string(600, '\0') + "x"),
       "invalid gzip data: 601 bytes after the last gzip member"},
      {Compression::gzip, "zero bytes, then a member",
       append(std::string(8, '\0') + compress(Compression::gzip, "x")),
       "invalid gzip data: " + std::to_string(8 + compress(Compression::gzip, "x").size()) +
           " bytes after the last gzip member"},
      {Compression::gzip, "a member cut in its header", append("\x1F\x8B\x08"),
       "invalid gzip data: compressed data ends early"},
      {Compression::zstd, "cut in half", cut_to(0.5), "invalid Zstandard data: compressed data ends early"},
      {Compression::zstd, "last byte cut", cut_last(1), "invalid Zstandard data: compressed data ends early"},
      {Compression::zstd, "checksum wrong", flip_from_end(1),
       "invalid Zstandard data: Restored data doesn't match checksum"},
      {Compression::zstd, "bytes after the last frame", append("garbage"),
       "invalid Zstandard data: 7 bytes after the last Zstandard frame"},
      {Compression::zstd, "zero bytes after the last frame", append(std::string(512, '\0')),
       "invalid Zstandard data: 512 bytes after the last Zstandard frame"},
      {Compression::zstd, "a skippable frame cut", cut_last_of(zstd_skippable_frame("payload"), 1),
       "invalid Zstandard data: compressed data ends early"},
      {Compression::xz, "cut in half", cut_to(0.5), "invalid XZ data: compressed data ends early"},
      {Compression::xz, "last byte cut", cut_last(1), "invalid XZ data: compressed data ends early"},
      {Compression::xz, "bytes after the last stream", append("garbage after the last stream\n"),
       "invalid XZ data: corrupt data"},
      {Compression::xz, "zero bytes after the last stream, not four at a time", append(std::string(6, '\0')),
       "invalid XZ data: corrupt data"},
      {Compression::xz, "a dictionary beyond the limit", replace_with(xz_head_with_dictionary(1536u << 20)),
       "invalid XZ data: decoding needs more than 1 GiB of memory"},
      {Compression::bzip2, "cut in half", cut_to(0.5), "invalid bzip2 data: compressed data ends early"},
      {Compression::bzip2, "last byte cut", cut_last(1), "invalid bzip2 data: compressed data ends early"},
      {Compression::bzip2, "bytes after the last stream", append("garbage"),
       "invalid bzip2 data: 7 bytes after the last bzip2 stream"},
      {Compression::bzip2, "zero bytes, then others", append(std::string(512, '\0') + "BZh9"),
       "invalid bzip2 data: 516 bytes after the last bzip2 stream"},
      {Compression::bzip2, "an empty stream cut", cut_last_of(compress(Compression::bzip2, ""), 1),
       "invalid bzip2 data: compressed data ends early"},
  };
  const std::string content = noisy_text(150000);
  for (const Damage& c : cases) {
    SCOPED_TRACE(std::string(format_name(c.format)) + ": " + c.what);
    std::string file = compress(c.format, content);
    c.apply(file);
    TextStream source(file, 4096);
    auto stream = DecompressingStream::open(source);
    // Opening must succeed even for damaged files, since it looks at the magic alone; faults show
    // up in the reads.
    ASSERT_TRUE(stream);
    const std::string out = drain(*stream.value(), 65536);
    // Content decoded before the fault comes first in the output. It cannot contain this text
    // itself, as noisy_text makes no spaces.
    const std::size_t at = out.rfind("error: ");
    // Without an error in the output, substr below would throw for npos, so the test stops here.
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(out.substr(at), "error: " + c.error);
  }
}

// Damage is caught by the format's checks whatever byte it hits: a decoder
// gives the right content (the byte was one that nothing depends on, such as
// gzip's time stamp) or an error, never wrong content as if it were right.
TEST(DecompressingStream, NeverGivesWrongContentForAFlippedByte) {
  const std::string content = noisy_text(20000);
  for (Compression format : FORMATS) {
    const std::string file = compress(format, content);
    // Every 97th byte keeps the run short, at roughly 150 positions a format, while still
    // spreading over header, data and trailer. Of these offsets only 0 lies within a magic.
    for (std::size_t at = 0; at < file.size(); at += 97) {
      SCOPED_TRACE(std::string(format_name(format)) + " byte " + std::to_string(at));
      std::string damaged = file;
      // Changes a single bit, the smallest damage the checks have to notice.
      damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
      TextStream source(damaged, 1 << 20);
      auto stream = DecompressingStream::open(source);
      ASSERT_TRUE(stream);
      const std::string out = drain(*stream.value(), 65536);
      // Such a file is passed through as plain data, so its output is the damaged file itself and
      // matches neither outcome below.
      if (stream.value()->compression() == Compression::none) continue;  // the magic itself was hit
      EXPECT_TRUE(out == content || out.find("error: invalid ") != std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vexmark::testing
