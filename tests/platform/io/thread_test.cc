#include "platform/io/thread.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "platform/io/chunk_pipe.h"

namespace vexmark::testing {
namespace {

// What a thread's work ends in reaches whoever joins it; running out of memory
// there is the ENOMEM error, never std::terminate.
TEST(Thread, HandsTheWorksStatusToTheJoiningSide) {
  struct Case {
    const char* title;
    std::function<Status()> work;
    std::string error;  // empty for success
  };
  const Case cases[] = {
      {"success", [] { return Status(); }, ""},
      {"an error", [] { return Status(Error("the work failed")); }, "the work failed"},
      {"out of memory", []() -> Status { throw std::bad_alloc(); }, "Cannot allocate memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::optional<Thread> thread = Thread::start(c.work);
    ASSERT_TRUE(thread);
    const Status status = thread->join();
    EXPECT_EQ(status.ok(), c.error.empty());
    if (!status) {
      EXPECT_EQ(status.error().message(), c.error);
    }
  }
}

TEST(Thread, OutOfMemoryOnTheCallingThreadIsTheSameError) {
  const Status status = catching_bad_alloc([]() -> Status { throw std::bad_alloc(); });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "Cannot allocate memory");
}

// A producer that runs out of memory still closes the pipe: the consumer reads
// what came before, then the error, instead of waiting for ever.
TEST(Thread, AProducerOutOfMemoryEndsThePipeWithTheError) {
  ChunkPipe pipe(16, 2);
  ProducerThread producer(pipe, [](ChunkPipe& feed) -> Status {
    feed.push("first", 5);
    throw std::bad_alloc();
  });
  ASSERT_TRUE(producer.started());
  char buffer[16];
  Result<std::size_t> got = pipe.read(buffer, sizeof buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buffer, got.value()), "first");
  got = pipe.read(buffer, sizeof buffer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "Cannot allocate memory");
  const Status joined = producer.join();
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), "Cannot allocate memory");
}

}  // namespace
}  // namespace vexmark::testing
