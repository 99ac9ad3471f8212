#pragma once
// A bounded hand-over of bytes from a producer thread, such as the decoder of a
// ZIP entry, to a consumer that reads them as a ByteStream, such as the scanner.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/error.h"
#include "platform/io/byte_stream.h"
#include "platform/io/thread.h"

namespace vexmark {

// A ring of a few chunk buffers, allocated once and reused: the producer fills one
// while the consumer empties another, and a lock is taken once per chunk, not per
// push or read. At most CHUNK_COUNT chunks are in flight, so the memory stays at
// CHUNK_COUNT * CHUNK_SIZE whatever the stream's length.
class ChunkPipe final : public ByteStream {
 public:
  // Big enough that the lock and the wake-up cost nothing beside the copy, small
  // enough that the consumer starts soon and four of them stay in the cache's reach.
  static constexpr std::size_t CHUNK_SIZE = 256 * 1024;
  static constexpr std::size_t CHUNK_COUNT = 4;

  explicit ChunkPipe(std::size_t chunk_size = CHUNK_SIZE, std::size_t chunk_count = CHUNK_COUNT);
  ChunkPipe(const ChunkPipe&) = delete;
  ChunkPipe& operator=(const ChunkPipe&) = delete;

  // Producer: copies `size` bytes into the pipe, blocking while every chunk is
  // full. Once the consumer has abandoned the pipe, returns false at once without
  // copying, so that the producer may go on to its own end; true otherwise.
  bool push(const void* data, std::size_t size);
  // Producer: ends the stream after the bytes pushed so far. On success the
  // consumer reads them and then the end; on an error it reads them and then that
  // error, from then on. Call once, after the last push.
  void close(Status end);

  // Consumer: reads up to `size` bytes, blocking until some are there or the pipe
  // is closed; 0 at the end, or the error the pipe was closed with.
  Result<std::size_t> read(void* buffer, std::size_t size) override;
  // Consumer: stops reading for good; pushes from now on return false at once,
  // also one blocked now.
  void abandon();

 private:
  // Hands the chunk being filled over to the consumer.
  void publish_chunk();

  const std::size_t chunk_size_;
  std::vector<std::vector<char>> chunks_;
  std::vector<std::size_t> chunk_bytes_;  // how much each published chunk holds

  std::mutex mutex_;
  std::condition_variable chunk_freed_;
  std::condition_variable chunk_ready_;
  // Guarded by mutex_: the chunks published and not yet released by the consumer,
  // from head_ on; whether the stream ended, and how.
  std::size_t head_ = 0;
  std::size_t published_ = 0;
  bool closed_ = false;
  Status end_;
  // Set under mutex_, read without it by every push.
  std::atomic<bool> abandoned_ = false;

  // The producer's own: the chunk it fills, while `filling_`, and how far.
  bool filling_ = false;
  std::size_t fill_chunk_ = 0;
  std::size_t fill_ = 0;
  // The consumer's own: whether it holds chunks_[head_], and how far it has read it.
  bool reading_ = false;
  std::size_t read_at_ = 0;
};

// Runs a producer on a thread of its own, feeding `pipe`, and is the one that
// joins it: by join(), or on destruction, which first abandons the pipe so that a
// producer blocked in push() goes on to its end. The pipe must outlive this.
class ProducerThread {
 public:
  // Starts `produce(pipe)`; when it returns, the pipe is closed with its status
  // (ENOMEM when it ran out of memory). When no thread can be had, nothing is
  // started: the caller, seeing started() false, produces on its own thread.
  ProducerThread(ChunkPipe& pipe, std::function<Status(ChunkPipe&)> produce);
  ProducerThread(const ProducerThread&) = delete;
  ProducerThread& operator=(const ProducerThread&) = delete;
  ~ProducerThread();

  bool started() const { return thread_.has_value(); }
  // Waits for the producer to end and gives its status; success when none was
  // started. Call at most once.
  Status join();

 private:
  ChunkPipe& pipe_;
  std::optional<Thread> thread_;
  bool joined_ = false;
};

}  // namespace vexmark
