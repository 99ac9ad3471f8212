#include "platform/decompressing_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/chunk_pipe.h"
#include "platform/stream_decoder.h"

namespace vexmark {

namespace {

struct Magic {
  Compression compression;
  std::string_view bytes;
};

// bzip2's fourth byte, shown here as '9', stands for any block size digit.
constexpr std::size_t BZIP2_DIGIT = 3;
constexpr Magic MAGICS[] = {
    {Compression::gzip, "\x1F\x8B"},
    {Compression::zstd, "\x28\xB5\x2F\xFD"},
    {Compression::xz, {"\xFD\x37\x7A\x58\x5A\x00", 6}},
    {Compression::bzip2, "BZh91AY&SY"},
};

// How many bytes of `head` agree with the start of `magic`.
std::size_t matching_prefix(const Magic& magic, std::span<const std::uint8_t> head) {
  const std::size_t n = std::min(head.size(), magic.bytes.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<char>(head[i]);
    const bool same = magic.compression == Compression::bzip2 && i == BZIP2_DIGIT ? byte >= '1' && byte <= '9'
                                                                                  : byte == magic.bytes[i];
    if (!same) return i;
  }
  return n;
}

Result<std::unique_ptr<StreamDecoder>> make_decoder(Compression compression, CompressedWindow& window) {
  switch (compression) {
    case Compression::gzip:
      return make_gzip_stream_decoder(window);
    case Compression::zstd:
      return make_zstd_stream_decoder(window);
    case Compression::xz:
      return make_xz_stream_decoder(window);
    case Compression::bzip2:
      return make_bzip2_stream_decoder(window);
    case Compression::none:
      break;
  }
  return Error("no decoder for a plain stream");
}

// The producer's work: the whole content through the pipe, or the decoder's error.
Status decode_into(StreamDecoder& decoder, ChunkPipe& pipe) {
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

std::string_view compression_name(Compression compression) {
  switch (compression) {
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

Error invalid_data_error(std::string_view format, std::string_view detail) {
  return Error("invalid " + std::string(format) + " data: " + std::string(detail));
}

CompressedWindow::CompressedWindow(ByteStream& source, std::span<const std::uint8_t> head)
    : source_(source), buffer_(CAPACITY), end_(head.size()), bytes_read_(head.size()) {
  std::copy(head.begin(), head.end(), buffer_.begin());
}

Result<bool> CompressedWindow::fill() {
  if (begin_ < end_) return true;
  TRY_ASSIGN(const std::size_t got, source_.read(buffer_.data(), buffer_.size()));
  begin_ = 0;
  end_ = got;
  bytes_read_.store(bytes_read_.load(std::memory_order_relaxed) + got, std::memory_order_relaxed);
  return got > 0;
}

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
    stream->window_ = std::make_unique<CompressedWindow>(source, bytes);
    TRY_ASSIGN(stream->decoder_, make_decoder(stream->compression_, *stream->window_));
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
    TRY_ASSIGN(const std::size_t got,
               pipe_ ? pipe_->read(buffer, size) : decoder_->read(static_cast<std::uint8_t*>(buffer), size));
    ended_ = got == 0;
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

std::uint64_t DecompressingStream::source_bytes_read() const {
  return window_ ? window_->bytes_read() : plain_bytes_read_;
}

}  // namespace vexmark
