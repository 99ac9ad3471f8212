#pragma once
// Chunks filled once by a producer and read in place by several consumers on
// threads of their own: a ZIP entry's decoder inflating straight into them,
// the dump's writer writing from them and the scanner reading them, so that
// each byte is made once and copied by none of the three.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/core/error.h"
#include "platform/io/byte_stream.h"

namespace vexmark {

// A ring of chunk buffers allocated once. The producer fills the chunk after
// the last it published and publishes it to every reader; a chunk is filled
// again only once each reader still reading has released it, so at most
// CHUNK_COUNT chunks are in flight and the memory stays at CHUNK_COUNT *
// CHUNK_SIZE whatever the stream's length. A lock is taken once per chunk.
class ChunkRing {
 public:
  // Large enough that a lock and a wake-up per chunk cost nothing beside
  // decoding it; enough of them that a reader late by a scheduling slice (or a
  // write that waits for the disk) does not stop the producer.
  static constexpr std::size_t CHUNK_SIZE = 256 * 1024;
  static constexpr std::size_t CHUNK_COUNT = 32;

  // A ring read by `reader_count` readers, numbered from 0.
  explicit ChunkRing(std::size_t reader_count, std::size_t chunk_size = CHUNK_SIZE,
                     std::size_t chunk_count = CHUNK_COUNT);
  ChunkRing(const ChunkRing&) = delete;
  ChunkRing& operator=(const ChunkRing&) = delete;

  // Producer: the chunk to fill next, blocking while a reader still reading
  // holds it. With no reader left it is free at once: the producer may go on to
  // its own end through it.
  std::span<char> fill_chunk();
  // Producer: hands the first `size` bytes of the chunk fill_chunk() gave to
  // every reader still reading. An empty chunk is not handed on.
  void publish(std::size_t size);
  // Producer: ends the stream of `reader` after the chunks published so far:
  // it reads them and then its end, or `end`'s error from then on. Once for
  // each reader, after the last publish.
  void close(std::size_t reader, Status end);
  // Whether `reader` still reads, that is has not abandoned the ring.
  bool reading(std::size_t reader) const;

  // Reader: releases the chunk it holds, if any, and gives the next one,
  // blocking until it is published or the stream is closed; empty at the end,
  // or the error the stream was closed with. The chunk stays valid until the
  // next call or abandon().
  Result<std::span<const char>> next(std::size_t reader);
  // Reader: stops reading for good, releasing what it holds; a producer
  // waiting for it goes on at once.
  void abandon(std::size_t reader);

 private:
  struct Reader {
    std::uint64_t taken = 0;  // the chunks it has taken, the one it holds included
    bool holding = false;
    bool reading = true;
    bool closed = false;
    std::uint64_t end_at = 0;  // once closed: the chunks published before
    Status end;
  };

  bool chunk_free() const;

  // The chunk at `slot`.
  char* chunk(std::size_t slot) const { return storage_.get() + slot * chunk_size_; }

  const std::size_t chunk_size_;
  const std::size_t chunk_count_;
  // One block for all the chunks, left as the system gives it: a page is
  // touched first by the producer that fills it.
  std::unique_ptr<char[]> storage_;
  std::vector<std::size_t> chunk_bytes_;  // how much each published chunk holds

  mutable std::mutex mutex_;
  std::condition_variable chunk_freed_;
  std::condition_variable chunk_ready_;
  // Guarded by mutex_.
  std::uint64_t published_ = 0;
  std::vector<Reader> readers_;
};

// One reader of a ChunkRing as a stream, for a consumer that reads into its
// own buffer (the scanner). Abandons the ring when destroyed.
class ChunkRingStream final : public ByteStream {
 public:
  ChunkRingStream(ChunkRing& ring, std::size_t reader) : ring_(ring), reader_(reader) {}
  ChunkRingStream(const ChunkRingStream&) = delete;
  ChunkRingStream& operator=(const ChunkRingStream&) = delete;
  ~ChunkRingStream() override { ring_.abandon(reader_); }

  Result<std::size_t> read(void* buffer, std::size_t size) override;

 private:
  ChunkRing& ring_;
  const std::size_t reader_;
  std::span<const char> chunk_;  // what is left of the chunk held
  bool ended_ = false;
};

}  // namespace vexmark
