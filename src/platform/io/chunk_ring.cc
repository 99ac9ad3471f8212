/*
 * Chunks are counted, not slots: published_ and each reader's taken only grow, and a count modulo
 * chunk_count_ gives the slot. One mutex guards the counts and the readers' flags, while the bytes
 * are filled and read outside it. The producer alternates fill_chunk() and publish(), then calls
 * close() for each reader; a reader calls next() until it gets an empty span or an error.
 */
#include "platform/io/chunk_ring.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace vexmark {

ChunkRing::ChunkRing(std::size_t reader_count, std::size_t chunk_size, std::size_t chunk_count)
    : chunk_size_(chunk_size),
      chunk_count_(chunk_count),
      storage_(std::make_unique_for_overwrite<char[]>(chunk_size * chunk_count)),
      chunk_bytes_(chunk_count),
      readers_(reader_count) {}

// The chunk after the last published is free once every reader still reading
// has taken (and so released) the one that last stood there.
bool ChunkRing::chunk_free() const {
  return std::all_of(readers_.begin(), readers_.end(), [&](const Reader& reader) {
    // With 4 chunks, 6 published and a reader holding its third, released is 2 and 6 - 2 = 4, so
    // the producer waits; letting go makes it 3.
    const std::uint64_t released = reader.taken - (reader.holding ? 1 : 0);
    const bool done = !reader.reading || (reader.closed && released == reader.end_at);
    return done || published_ - released < chunk_count_;
  });
}

std::span<char> ChunkRing::fill_chunk() {
  std::unique_lock lock(mutex_);
  chunk_freed_.wait(lock, [&] { return chunk_free(); });
  return {chunk(published_ % chunk_count_), chunk_size_};
}

void ChunkRing::publish(std::size_t size) {
  // Readers take an empty span for the end, so an empty chunk would stop them early.
  if (size == 0) return;
  {
    std::lock_guard lock(mutex_);
    chunk_bytes_[published_ % chunk_count_] = size;
    ++published_;
  }
  // Outside the lock, so that a reader woken does not wait for it at once.
  chunk_ready_.notify_all();
}

void ChunkRing::close(std::size_t reader, Status end) {
  std::lock_guard lock(mutex_);
  readers_[reader].closed = true;
  readers_[reader].end_at = published_;
  readers_[reader].end = std::move(end);
  chunk_ready_.notify_all();
  // A reader that has released everything up to end_at stops counting in chunk_free(), so closing
  // it may free a chunk.
  chunk_freed_.notify_one();
}

bool ChunkRing::reading(std::size_t reader) const {
  std::lock_guard lock(mutex_);
  return readers_[reader].reading;
}

Result<std::span<const char>> ChunkRing::next(std::size_t reader) {
  std::unique_lock lock(mutex_);
  Reader& self = readers_[reader];
  if (self.holding) {
    self.holding = false;
    chunk_freed_.notify_one();
  }
  // Chunks published after this reader's close belong to the others.
  const auto last = [&] { return self.closed ? self.end_at : published_; };
  chunk_ready_.wait(lock, [&] { return last() > self.taken || self.closed; });
  if (last() == self.taken) {
    if (!self.end) return self.end.error();
    return std::span<const char>();
  }
  const std::size_t at = self.taken % chunk_count_;
  ++self.taken;
  self.holding = true;
  return std::span<const char>(chunk(at), chunk_bytes_[at]);
}

void ChunkRing::abandon(std::size_t reader) {
  std::lock_guard lock(mutex_);
  readers_[reader].reading = false;
  readers_[reader].holding = false;
  chunk_freed_.notify_one();
}

Result<std::size_t> ChunkRingStream::read(void* buffer, std::size_t size) {
  if (size == 0) return std::size_t{0};
  if (chunk_.empty()) {
    if (ended_) return std::size_t{0};
    // Asking for the next chunk releases the current one, hence only once its bytes are all
    // copied.
    TRY_ASSIGN(chunk_, ring_.next(reader_));
    if (chunk_.empty()) {
      ended_ = true;
      return std::size_t{0};
    }
  }
  const std::size_t count = std::min(size, chunk_.size());
  std::memcpy(buffer, chunk_.data(), count);
  chunk_ = chunk_.subspan(count);
  return count;
}

}  // namespace vexmark
