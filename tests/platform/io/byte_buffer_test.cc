#include "platform/io/byte_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace vexmark::testing {
namespace {

// Gathered in reads of 64 KiB up to 64 MiB, the bytes stay as written and the
// memory grows by half at the least each time, so that it is grown a few dozen
// times and not once per read: the gathering is linear in the bytes.
TEST(ByteBuffer, GrowsByHalfKeepingItsBytes) {
  constexpr std::size_t READ = 64 * 1024;
  constexpr std::size_t TOTAL = 64 * 1024 * 1024;
  ByteBuffer buffer;
  int growths = 0;
  std::size_t capacity = 0;
  for (std::size_t at = 0; at < TOTAL; at += READ) {
    char* room = buffer.room(READ);
    ASSERT_EQ(room, buffer.data() + at);
    std::memset(room, static_cast<char>('a' + at / READ % 26), READ);
    // The slack after the room is there to be read (and written: it is the room
    // of the next read).
    std::memset(room + READ, '\n', ByteBuffer::SLACK);
    buffer.resize(at + READ);
    if (buffer.capacity() != capacity) {
      EXPECT_GE(buffer.capacity(), capacity + capacity / 2);
      capacity = buffer.capacity();
      ++growths;
    }
  }
  EXPECT_LE(growths, static_cast<int>(std::log(TOTAL / READ) / std::log(1.5)) + 2);
  for (std::size_t at = 0; at < TOTAL; at += READ) {
    ASSERT_EQ(buffer.data()[at], static_cast<char>('a' + at / READ % 26)) << at;
    ASSERT_EQ(buffer.data()[at + READ - 1], static_cast<char>('a' + at / READ % 26)) << at;
  }
}

TEST(ByteBuffer, MovesItsMemoryAndGivesItBack) {
  ByteBuffer first;
  std::memcpy(first.room(5), "bytes", 5);
  first.resize(5);
  ByteBuffer second = std::move(first);
  EXPECT_EQ(second.view(), "bytes");
  EXPECT_EQ(first.size(), 0U);  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
  ByteBuffer third;
  third = std::move(second);
  EXPECT_EQ(third.view(), "bytes");
  third.clear();
  EXPECT_EQ(third.view(), "");
  EXPECT_GE(third.capacity(), 5U);  // cleared, the memory stays for the next bytes
  third.release();
  EXPECT_EQ(third.capacity(), 0U);
  // An empty buffer still has room with its slack.
  ByteBuffer empty;
  EXPECT_NE(empty.room(0), nullptr);
}

}  // namespace
}  // namespace vexmark::testing
