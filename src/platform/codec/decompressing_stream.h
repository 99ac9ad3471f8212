#pragma once
// The bytes of a dump file as the dump they hold: passed through when they are
// plain, decoded as they are read when they begin with the magic of gzip,
// Zstandard, XZ or bzip2.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/core/error.h"
#include "platform/io/byte_stream.h"

namespace vexmark {

enum class Compression { none, gzip, zstd, xz, bzip2 };

// The longest magic: bzip2's "BZh", the block size digit and the magic of a
// block or of the stream's end.
inline constexpr std::size_t MAGIC_MAX_SIZE = 10;

// The format whose magic `head` begins with; none when it begins with none of
// them, as a head shorter than every magic it starts does.
Compression detect_compression(std::span<const std::uint8_t> head);

// True when `head` could still begin a magic that is longer than it: reading
// more is needed before detect_compression can tell.
bool may_begin_magic(std::span<const std::uint8_t> head);

// The window and the decoder behind DecompressingStream (codecs.h), what it
// makes of the end of each part of a file, and the hand-over from the
// decoder's thread (chunk_pipe.h).
class InputWindow;
class Decoder;
class DumpParts;
class ChunkPipe;
class ProducerThread;

class DecompressingStream final : public ByteStream {
 public:
  // Reads the first bytes of `source`, which must outlive the stream, just as
  // far as a magic could reach, and decodes what follows when they hold one, on
  // a thread of its own, so that the decoding and the reader's work overlap;
  // otherwise the stream gives every byte of the source, those first ones too.
  // Fails with the source's read error.
  static Result<std::unique_ptr<DecompressingStream>> open(ByteStream& source);
  ~DecompressingStream() override;

  // Reads decoded bytes. Fails with the source's error, or with the decoder's,
  // such as "invalid gzip data: compressed data ends early" for a cut file.
  Result<std::size_t> read(void* buffer, std::size_t size) override;

  // Reads the rest of a compressed file's content and drops it, to give the
  // decoder's error if the file has one: a damaged block may hand on bytes
  // before its check fails, and what a reader made of them is not the fault to
  // report. Does nothing for a plain source.
  Status read_to_end();

  // The format found at the start; none for a plain source.
  Compression compression() const { return compression_; }

  // The bytes taken from the source so far: for a compressed file, how far the
  // decoding has come in the file's own size, a little ahead of the reads.
  std::uint64_t source_bytes_read() const;

 private:
  explicit DecompressingStream(ByteStream& source);

  ByteStream& source_;
  Compression compression_ = Compression::none;
  std::array<std::uint8_t, MAGIC_MAX_SIZE> head_{};
  std::size_t head_size_ = 0;
  std::size_t head_served_ = 0;
  std::uint64_t plain_bytes_read_ = 0;
  // All null for a plain source. The decoder reads from the window and feeds
  // the pipe on the producer's thread, which is joined first on destruction;
  // without a thread for it, pipe and producer are null and reads decode.
  std::unique_ptr<InputWindow> window_;
  std::unique_ptr<DumpParts> parts_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<ChunkPipe> pipe_;
  std::unique_ptr<ProducerThread> producer_;
  bool ended_ = false;
  std::optional<Error> decoder_error_;  // the first, when decoding on the reader's thread
};

}  // namespace vexmark
