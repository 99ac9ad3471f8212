/*
 * Hands bytes from a producer thread to a consumer through a fixed ring of chunks, so that memory
 * stays bounded and a full ring blocks the producer. push() fills a chunk without the lock and
 * publish_chunk() hands it over under the lock; read() copies from the chunk at head_, also
 * without the lock, and frees it on a later call. close() ends the stream from the producer's
 * side, abandon() from the consumer's.
 */
#include "platform/io/chunk_pipe.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vexmark {

ChunkPipe::ChunkPipe(std::size_t chunk_size, std::size_t chunk_count)
    : chunk_size_(chunk_size),
      chunks_(chunk_count, std::vector<char>(chunk_size)),
      chunk_bytes_(chunk_count) {}

bool ChunkPipe::push(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  if (abandoned_.load(std::memory_order_relaxed)) return false;
  while (size > 0) {
    if (!filling_) {
      std::unique_lock lock(mutex_);
      // published_ still counts the chunk being read, so a free chunk is one neither waiting nor
      // in use. With 4 chunks, head_ 3 and published_ 2, the next to fill is (3 + 2) % 4 = 1.
      chunk_freed_.wait(lock, [&] { return abandoned_ || published_ < chunks_.size(); });
      if (abandoned_) return false;
      // The next chunk after those published; the consumer does not touch it
      // until it is published in turn.
      fill_chunk_ = (head_ + published_) % chunks_.size();
      filling_ = true;
      fill_ = 0;
    }
    const std::size_t count = std::min(size, chunk_size_ - fill_);
    std::memcpy(chunks_[fill_chunk_].data() + fill_, bytes, count);
    fill_ += count;
    bytes += count;
    size -= count;
    if (fill_ == chunk_size_) publish_chunk();
  }
  return !abandoned_.load(std::memory_order_relaxed);
}

void ChunkPipe::publish_chunk() {
  std::lock_guard lock(mutex_);
  chunk_bytes_[fill_chunk_] = fill_;
  ++published_;
  filling_ = false;
  chunk_ready_.notify_one();
}

void ChunkPipe::close(Status end) {
  // A partly filled last chunk goes out before the lock is taken here, because publish_chunk()
  // locks the same mutex.
  if (filling_ && fill_ > 0) publish_chunk();
  std::lock_guard lock(mutex_);
  filling_ = false;
  closed_ = true;
  end_ = std::move(end);
  chunk_ready_.notify_one();
}

Result<std::size_t> ChunkPipe::read(void* buffer, std::size_t size) {
  if (size == 0) return std::size_t{0};
  while (!reading_ || read_at_ == chunk_bytes_[head_]) {
    std::unique_lock lock(mutex_);
    if (reading_) {
      reading_ = false;
      head_ = (head_ + 1) % chunks_.size();
      --published_;
      chunk_freed_.notify_one();
    }
    chunk_ready_.wait(lock, [&] { return published_ > 0 || closed_; });
    // Chunks published before close() are delivered first; only an empty ring reports the end or
    // its error.
    if (published_ == 0) {
      if (!end_) return end_.error();
      return std::size_t{0};
    }
    reading_ = true;
    read_at_ = 0;
  }
  const std::size_t count = std::min(size, chunk_bytes_[head_] - read_at_);
  std::memcpy(buffer, chunks_[head_].data() + read_at_, count);
  read_at_ += count;
  return count;
}

void ChunkPipe::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  chunk_freed_.notify_one();
}

ProducerThread::ProducerThread(ChunkPipe& pipe, std::function<Status(ChunkPipe&)> produce)
    : pipe_(pipe), thread_(Thread::start([this, produce = std::move(produce)] {
        // Closed on every way out, so that the consumer never waits for a
        // producer that is gone.
        Status status = catching_bad_alloc([&] { return produce(pipe_); });
        try {
          pipe_.close(status);
        } catch (const std::bad_alloc&) {
          pipe_.close(Error::out_of_memory());  // no memory left for a copy of the error
        }
        return status;
      })) {}

ProducerThread::~ProducerThread() {
  if (!thread_ || joined_) return;
  // Wakes a producer blocked on a full ring; without this the join could wait forever.
  pipe_.abandon();
  static_cast<void>(thread_->join());
}

Status ProducerThread::join() {
  if (!thread_) return {};
  joined_ = true;
  return thread_->join();
}

}  // namespace vexmark
