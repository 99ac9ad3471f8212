#include "platform/codec/decompressing_stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/codec/codecs.h"
#include "platform/codec/input_window.h"
#include "platform/console/logger.h"
#include "platform/io/chunk_pipe.h"

namespace vexmark {

namespace {

// A format more is one line here over a codec of the table (codecs.h).
struct Magic {
  Compression compression;
  Codec codec;
  std::string_view bytes;
  // The one byte that may take any value of a range: bzip2's block size digit,
  // the frame type of a Zstandard skippable frame. None for the other magics.
  std::size_t varying_at = std::string_view::npos;
  char lowest = 0;
  char highest = 0;
};

constexpr Magic MAGICS[] = {
    {Compression::gzip, Codec::gzip, "\x1F\x8B"},
    {Compression::zstd, Codec::zstd, "\x28\xB5\x2F\xFD"},
    // A skippable frame (0x184D2A50 to 0x184D2A5F, little-endian) may stand
    // before the first frame: zstd passes over it.
    {Compression::zstd, Codec::zstd, "\x50\x2A\x4D\x18", 0, '\x50', '\x5F'},
    {Compression::xz, Codec::xz, {"\xFD\x37\x7A\x58\x5A\x00", 6}},
    // "BZh", the block size digit, then the magic of a block, or that of the
    // stream's end when the stream is empty (as `bzip2 </dev/null` writes it,
    // and `cat empty.bz2 dump.bz2` leaves it in front).
    {Compression::bzip2, Codec::bzip2, "BZh91AY&SY", 3, '1', '9'},
    {Compression::bzip2, Codec::bzip2, "BZh9\x17\x72\x45\x38\x50\x90", 3, '1', '9'},
};

// How many bytes of `head` agree with the start of `magic`.
std::size_t matching_prefix(const Magic& magic, std::span<const std::uint8_t> head) {
  const std::size_t n = std::min(head.size(), magic.bytes.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<char>(head[i]);
    const bool same =
        i == magic.varying_at ? byte >= magic.lowest && byte <= magic.highest : byte == magic.bytes[i];
    if (!same) return i;
  }
  return n;
}

// The codec of `compression`, which is not none.
Codec codec_of(Compression compression) {
  const auto* found = std::find_if(std::begin(MAGICS), std::end(MAGICS),
                                   [&](const Magic& magic) { return magic.compression == compression; });
  return found->codec;
}

// A dump's errors: "invalid {format} data: " and what went wrong, in the
// decoder's words where it has them.
Error dump_decode_error(std::string_view codec, const DecodeFault& fault) {
  std::string what;
  switch (fault.fault) {
    case Fault::ends_early:
      what = "compressed data ends early";
      break;
    case Fault::corrupt:
      what = !fault.description.empty() ? fault.description
             : !fault.detail.empty()    ? fault.detail
                                        : "corrupt data";
      break;
    case Fault::out_of_memory:
      what = "out of memory";
      break;
    case Fault::memory_limit:
      what = "decoding needs more than " + std::string(fault.detail) + " of memory";
      break;
    case Fault::unsupported_options:
      what = "unsupported options";
      break;
    case Fault::bad_header:
    case Fault::cannot_start:
      what = fault.description;
      break;
  }
  return Error("invalid " + std::string(codec) + " data: " + what);
}

// The producer's work: the whole content through the pipe, or the decoder's error.
Status decode_into(Decoder& decoder, ChunkPipe& pipe) {
  // The size of a scan's read: big enough that a push costs little beside the
  // copy, small enough to stay in the cache until it is copied.
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (true) {
    TRY_ASSIGN(const std::size_t got, decoder.read(buffer.data(), buffer.size()));
    // The end, or a reader that stopped reading.
    if (got == 0 || !pipe.push(buffer.data(), got)) return {};
  }
}

}  // namespace

Compression detect_compression(std::span<const std::uint8_t> head) {
  for (const Magic& magic : MAGICS) {
    if (matching_prefix(magic, head) == magic.bytes.size()) return magic.compression;
  }
  return Compression::none;
}

bool may_begin_magic(std::span<const std::uint8_t> head) {
  return std::any_of(std::begin(MAGICS), std::end(MAGICS), [&](const Magic& magic) {
    return head.size() < magic.bytes.size() && matching_prefix(magic, head) == head.size();
  });
}

// Looks at what follows the end of a gzip member, Zstandard frame or bzip2
// stream: another one of the same format, or the end of the file, also when
// only zero bytes are left and the format's tool allows them, which are then
// consumed and said in the note. Any other bytes fail as "{count} bytes after
// the last {part}".
class DumpParts final : public PartBoundary {
 public:
  explicit DumpParts(Compression compression)
      : compression_(compression), codec_(codec_info(codec_of(compression))) {}

  Result<bool> another_follows(InputWindow& input) override {
    TRY_ASSIGN(const std::size_t available, input.peek(MAGIC_MAX_SIZE));
    if (available == 0) return false;
    if (detect_compression(std::span(input.data(), available)) == compression_) return true;
    // What is left is counted to the end, for the error to say how much it is.
    std::uint64_t count = 0;
    bool zeros = true;
    for (bool more = true; more;) {
      const std::uint8_t* bytes = input.data();
      zeros = zeros && std::all_of(bytes, bytes + input.available(), [](std::uint8_t b) { return b == 0; });
      count += input.available();
      input.consume(input.available());
      TRY_ASSIGN(more, input.fill());
    }
    const std::string_view unit = count == 1 ? "byte" : "bytes";
    const std::string part = fmt::format("{} {}", codec_.name, codec_.part);
    if (!zeros || !codec_.zero_padding)
      return Error(fmt::format("invalid {} data: {} {} after the last {}", codec_.name, count, unit, part));
    note_ = fmt::format("ignoring {} zero {} after the last {}", count, unit, part);
    return false;
  }

  // What the decoding passed over that is worth a debug record, such as zero
  // bytes after the last member; empty when nothing was.
  const std::string& note() const { return note_; }

 private:
  Compression compression_;
  const CodecInfo& codec_;
  std::string note_;
};

Result<std::unique_ptr<DecompressingStream>> DecompressingStream::open(ByteStream& source) {
  std::unique_ptr<DecompressingStream> stream(new DecompressingStream(source));
  auto& head = stream->head_;
  std::size_t& size = stream->head_size_;
  // A pipe may give the head a byte at a time; reading stops as soon as no
  // magic can match, so that a plain dump is read no further than its first byte.
  while (size < head.size() && may_begin_magic(std::span(head.data(), size))) {
    TRY_ASSIGN(const std::size_t got, source.read(head.data() + size, head.size() - size));
    if (got == 0) break;
    size += got;
  }
  const std::span<const std::uint8_t> bytes(head.data(), size);
  stream->plain_bytes_read_ = size;
  stream->compression_ = detect_compression(bytes);
  if (stream->compression_ != Compression::none) {
    stream->window_ = std::make_unique<InputWindow>(source, bytes);
    stream->parts_ = std::make_unique<DumpParts>(stream->compression_);
    TRY_ASSIGN(stream->decoder_, make_decoder(codec_of(stream->compression_), *stream->window_,
                                              dump_decode_error, stream->parts_.get()));
    stream->pipe_ = std::make_unique<ChunkPipe>();
    stream->producer_ = std::make_unique<ProducerThread>(
        *stream->pipe_,
        [decoder = stream->decoder_.get()](ChunkPipe& pipe) { return decode_into(*decoder, pipe); });
    // No thread to be had: the reads decode on the reader's own.
    if (!stream->producer_->started()) {
      stream->producer_.reset();
      stream->pipe_.reset();
    }
  }
  return stream;
}

DecompressingStream::DecompressingStream(ByteStream& source) : source_(source) {}

DecompressingStream::~DecompressingStream() = default;

Result<std::size_t> DecompressingStream::read(void* buffer, std::size_t size) {
  if (ended_ || size == 0) return std::size_t{0};
  if (pipe_ || decoder_) {
    // A decoder asked again after it failed answers from a broken state: its
    // first error stands, as the pipe keeps it on the other route.
    if (decoder_error_) return *decoder_error_;
    Result<std::size_t> read =
        pipe_ ? pipe_->read(buffer, size) : decoder_->read(static_cast<std::uint8_t*>(buffer), size);
    if (!read) {
      if (!pipe_) decoder_error_ = read.error();
      return std::move(read).error();
    }
    const std::size_t got = read.value();
    ended_ = got == 0;
    // Said here rather than on the decoder's thread, which has ended by now,
    // so that it never meets another record of the run's.
    if (ended_ && !parts_->note().empty()) log_debug(parts_->note());
    return got;
  }
  if (head_served_ < head_size_) {
    const std::size_t n = std::min(size, head_size_ - head_served_);
    std::memcpy(buffer, head_.data() + head_served_, n);
    head_served_ += n;
    return n;
  }
  TRY_ASSIGN(const std::size_t got, source_.read(buffer, size));
  plain_bytes_read_ += got;
  ended_ = got == 0;
  return got;
}

Status DecompressingStream::read_to_end() {
  // A plain stream has no decoder whose error could come later.
  if (!decoder_) return {};
  std::vector<std::uint8_t> scratch(64 * 1024);
  while (true) {
    TRY_ASSIGN(const std::size_t got, read(scratch.data(), scratch.size()));
    if (got == 0) return {};
  }
}

std::uint64_t DecompressingStream::source_bytes_read() const {
  return window_ ? window_->bytes_read() : plain_bytes_read_;
}

}  // namespace vexmark
