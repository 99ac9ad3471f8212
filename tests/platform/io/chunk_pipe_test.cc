#include "platform/io/chunk_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "support/byte_streams.h"

namespace vexmark::testing {
namespace {

// Bytes that show a chunk out of order or a byte lost: no period short enough to hide one.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : text) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  return text;
}

// Pushes `text` in pieces of `piece` bytes, then ends with `end`.
std::function<Status(ChunkPipe&)> pusher(const std::string& text, std::size_t piece, const Status& end = {}) {
  return [&text, piece, end](ChunkPipe& pipe) {
    for (std::size_t at = 0; at < text.size(); at += piece) {
      EXPECT_TRUE(pipe.push(text.data() + at, std::min(piece, text.size() - at)));
    }
    return end;
  };
}

TEST(ChunkPipe, GivesEveryByteInOrderWhateverTheChunkPushAndReadSizes) {
  const std::string text = pattern(40000);
  struct Case {
    std::size_t chunk_size, chunk_count, piece, read_size;
  };
  const Case cases[] = {
      {1, 1, 1, 1},          {1, 4, 7, 3},
      {3, 2, 1, 8192},       {64, 1, 1000, 5},
      {64, 4, 64, 64},       {4096, 2, 40000, 1},
      {4096, 4, 4095, 4097}, {ChunkPipe::CHUNK_SIZE, 4, 333, 65536},
      {1000, 3, 1000, 1000},
  };
  for (const Case& c : cases) {
    ChunkPipe pipe(c.chunk_size, c.chunk_count);
    ProducerThread producer(pipe, pusher(text, c.piece));
    EXPECT_TRUE(drain(pipe, c.read_size) == text)
        << c.chunk_size << " " << c.chunk_count << " " << c.piece << " " << c.read_size;
    EXPECT_TRUE(producer.join());
    std::string byte(1, '\0');
    EXPECT_EQ(pipe.read(byte.data(), 1).value(), 0U);  // the end stays
  }
}

TEST(ChunkPipe, EmptyStreamEndsAtOnce) {
  ChunkPipe pipe(16, 2);
  const std::string nothing;
  ProducerThread producer(pipe, pusher(nothing, 1));
  EXPECT_EQ(drain(pipe, 10), "");
  EXPECT_TRUE(producer.join());
}

TEST(ChunkPipe, ErrorComesAfterTheBytesPushedBeforeIt) {
  const std::string text = pattern(1000);
  for (std::size_t chunk_size : {std::size_t{7}, std::size_t{1000}, std::size_t{4096}}) {
    ChunkPipe pipe(chunk_size, 2);
    ProducerThread producer(pipe, pusher(text, 100, Error("invalid distance too far back")));
    EXPECT_TRUE(drain(pipe, 64) == text + "error: invalid distance too far back") << chunk_size;
    std::string byte(1, '\0');
    auto again = pipe.read(byte.data(), 1);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "invalid distance too far back");
    // The producer's own status is its own to report.
    auto status = producer.join();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "invalid distance too far back");
  }
}

// The scan failed: the producer must reach its end, to report an error of its own.
TEST(ChunkPipe, AbandonReleasesABlockedProducerWhichRunsToItsEnd) {
  std::atomic<int> pushes_refused = 0;
  std::atomic<bool> blocked_push_started = false;
  ChunkPipe pipe(4, 1);
  ProducerThread producer(pipe, [&](ChunkPipe& p) -> Status {
    const std::string text = pattern(100);
    blocked_push_started = true;
    if (!p.push(text.data(), text.size())) ++pushes_refused;  // blocks once 4 bytes are in
    for (int k = 0; k < 1000; ++k) {
      if (!p.push(text.data(), text.size())) ++pushes_refused;
    }
    return Error("CRC-32 mismatch");
  });
  std::string buffer(2, '\0');
  EXPECT_EQ(pipe.read(buffer.data(), 2).value(), 2U);
  while (!blocked_push_started) std::this_thread::yield();
  std::this_thread::sleep_for(
      std::chrono::milliseconds(20));  // most likely blocked by now; either way it must end
  pipe.abandon();
  auto status = producer.join();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "CRC-32 mismatch");
  EXPECT_EQ(pushes_refused, 1001);
}

TEST(ChunkPipe, DestroyingTheProducerThreadWhileItIsBlockedEndsIt) {
  std::atomic<bool> reached_end = false;
  {
    ChunkPipe pipe(8, 2);
    ProducerThread producer(pipe, [&](ChunkPipe& p) -> Status {
      const std::string text = pattern(1000);
      const bool accepted = p.push(text.data(), text.size());  // more than the pipe holds: blocks
      EXPECT_FALSE(accepted);
      reached_end = true;
      return {};
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // No read and no join: the destructor abandons the pipe and joins.
  }
  EXPECT_TRUE(reached_end);
}

}  // namespace
}  // namespace vexmark::testing
