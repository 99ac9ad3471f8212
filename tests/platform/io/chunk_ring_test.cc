#include "platform/io/chunk_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/io/thread.h"
#include "support/byte_streams.h"

namespace vexmark::testing {
namespace {

// Bytes that show a chunk out of order, refilled too soon or lost: no period
// short enough to hide one.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  std::uint32_t state = 2463534242U;
  for (char& c : text) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state >> 24);
  }
  return text;
}

// Publishes `text` into `ring` in chunks of at most `piece` bytes, each
// written where the ring gives it.
void publish_text(ChunkRing& ring, const std::string& text, std::size_t piece) {
  for (std::size_t at = 0; at < text.size();) {
    const std::span<char> chunk = ring.fill_chunk();
    const std::size_t count = std::min({piece, chunk.size(), text.size() - at});
    std::memcpy(chunk.data(), text.data() + at, count);
    ring.publish(count);
    at += count;
  }
}

// Every chunk reader `reader` takes, joined, then "error: " and the message
// when its stream ends with one.
std::string take_all(ChunkRing& ring, std::size_t reader) {
  std::string taken;
  while (true) {
    Result<std::span<const char>> chunk = ring.next(reader);
    if (!chunk) return taken + "error: " + chunk.error().message();
    if (chunk.value().empty()) return taken;
    taken.append(chunk.value().data(), chunk.value().size());
  }
}

// Runs the producer of `text` on a thread of its own, closing both readers.
std::optional<Thread> start_producer(ChunkRing& ring, const std::string& text, std::size_t piece,
                                     const Status& end = {}) {
  return Thread::start([&ring, &text, piece, end] {
    publish_text(ring, text, piece);
    ring.close(0, end);
    ring.close(1, end);
    return end;
  });
}

// One reader takes the chunks where they lie, on a thread of its own; the
// other reads them as a stream into its own buffer: both get every byte in
// order, also when a single chunk is shared by both, which a chunk filled
// again too soon would show.
TEST(ChunkRing, EveryReaderGetsEveryByteInOrderWhateverTheSizes) {
  const std::string text = pattern(50000);
  struct Case {
    std::size_t chunk_size, chunk_count, piece, read_size;
  };
  const Case cases[] = {
      {1, 1, 1, 1},
      {7, 1, 7, 3},
      {64, 2, 5, 64},
      {64, 4, 64, 1000},
      {1000, 3, 999, 7},
      {4096, 32, 4096, 65536},
      {50000, 1, 50000, 50000},
      {100000, 2, 100000, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.chunk_size << " " << c.chunk_count << " " << c.piece << " " << c.read_size);
    ChunkRing ring(2, c.chunk_size, c.chunk_count);
    std::optional<Thread> producer = start_producer(ring, text, c.piece);
    ASSERT_TRUE(producer);
    std::string taken;
    std::optional<Thread> taker = Thread::start([&] {
      taken = take_all(ring, 0);
      return Status();
    });
    ASSERT_TRUE(taker);
    ChunkRingStream stream(ring, 1);
    EXPECT_TRUE(drain(stream, c.read_size) == text);
    EXPECT_TRUE(taker->join());
    EXPECT_TRUE(taken == text);
    EXPECT_TRUE(producer->join());
    std::string byte(1, '\0');
    EXPECT_EQ(stream.read(byte.data(), 1).value(), 0U);  // the end stays
  }
}

// The scan that ends early (its own error, or a reader done) must not stop the
// writer or the decoder, which goes on to its own end; a reader gone before
// the first chunk, or with none left at all, holds nothing up either.
TEST(ChunkRing, AReaderThatStopsHoldsUpNeitherTheProducerNorTheOthers) {
  const std::string text = pattern(20000);
  for (std::size_t stop_after : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{19999}}) {
    SCOPED_TRACE(stop_after);
    ChunkRing ring(2, 256, 1);
    std::optional<Thread> producer = start_producer(ring, text, 256, Error("CRC-32 mismatch in entry a.sql"));
    ASSERT_TRUE(producer);
    std::string taken;
    std::optional<Thread> taker = Thread::start([&] {
      taken = take_all(ring, 0);
      return Status();
    });
    ASSERT_TRUE(taker);
    {
      ChunkRingStream stream(ring, 1);
      std::string head(stop_after, '\0');
      std::size_t got = 0;
      while (got < stop_after) got += stream.read(head.data() + got, stop_after - got).value();
      EXPECT_TRUE(head == text.substr(0, stop_after));
    }  // the stream abandons its reader here, holding the producer up no longer
    EXPECT_TRUE(taker->join());
    EXPECT_TRUE(taken == text + "error: CRC-32 mismatch in entry a.sql");
    Status end = producer->join();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().message(), "CRC-32 mismatch in entry a.sql");
  }
  // No reader left: the producer goes through the ring to its end alone.
  ChunkRing ring(2, 16, 2);
  ring.abandon(0);
  ring.abandon(1);
  publish_text(ring, text, 16);
  EXPECT_FALSE(ring.reading(0));
  EXPECT_FALSE(ring.reading(1));
}

// Each reader's stream ends where the producer closed it: after every chunk
// published before, then with its end or its error from then on.
TEST(ChunkRing, EachReadersStreamEndsAfterTheChunksPublishedBeforeItsClose) {
  ChunkRing ring(2, 4, 8);
  ASSERT_TRUE(ring.reading(0));
  publish_text(ring, "first chunks", 4);
  ring.close(0, Error("No space left on device"));
  ring.publish(0);  // an empty chunk is not handed on
  publish_text(ring, "+later", 4);
  ring.close(1, Status());
  EXPECT_EQ(take_all(ring, 0), "first chunkserror: No space left on device");
  EXPECT_EQ(take_all(ring, 0), "error: No space left on device");
  ChunkRingStream stream(ring, 1);
  EXPECT_EQ(drain(stream, 3), "first chunks+later");
  EXPECT_EQ(drain(stream, 3), "");
}

}  // namespace
}  // namespace vexmark::testing
