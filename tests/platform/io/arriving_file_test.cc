#include "platform/io/arriving_file.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/fs/file.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

// The writer's side of a file made as the download makes its own: open for
// writing only, so that readers must open it again to read it.
File write_only_file(const TempDir& dir) {
  const std::filesystem::path path = dir / "arriving";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  return File::adopt(fd, path.string());
}

std::string read_string(ArrivingFile& file, std::size_t size, std::uint64_t offset) {
  std::string bytes(size, '\0');
  Result<std::size_t> got = file.read_at(bytes.data(), size, offset);
  if (!got) return "error: " + got.error().message();
  bytes.resize(got.value());
  return bytes;
}

// What has arrived is read as it is, cut at the length announced; what lies
// past the bytes written so far is waited for.
TEST(ArrivingFile, ReadsWhatArrivedAndWaitsForTheRest) {
  TempDir dir;
  File writer = write_only_file(dir);
  ArrivingFile arriving;
  arriving.begin(writer, 10);
  ASSERT_TRUE(writer.write_all("01234").ok());
  arriving.arrived(5);
  EXPECT_EQ(arriving.length(), std::optional<std::uint64_t>(10));
  EXPECT_EQ(read_string(arriving, 3, 1), "123");

  // The reader asks for bytes not yet written; the writer writes them after.
  std::string later;
  std::thread reader([&] { later = read_string(arriving, 8, 3); });
  ASSERT_TRUE(writer.write_all("567").ok());
  arriving.arrived(8);
  ASSERT_TRUE(writer.write_all("89").ok());
  arriving.arrived(10);
  reader.join();
  EXPECT_EQ(later, "3456789");  // cut at the length
  EXPECT_EQ(read_string(arriving, 4, 10), "");

  // The writer's file may go: the readers hold a descriptor of their own.
  writer.close();
  std::filesystem::remove(dir / "arriving");
  arriving.end();
  EXPECT_EQ(read_string(arriving, 10, 0), "0123456789");
}

// A reader never waits for bytes that will not come: the end of the writing
// or a cancel ends its wait with an error, a cancel even for bytes that are there.
TEST(ArrivingFile, AnEndOrACancelEndsEveryWait) {
  struct Case {
    const char* title;
    bool cancel;              // cancel instead of ending
    std::uint64_t requested;  // bytes asked for from offset 0, of 4 arrived
    std::string result;
  };
  const Case cases[] = {
      {"an end before the bytes", false, 6, "error: the file ended before the bytes read arrived"},
      {"an end after them", false, 4, "abcd"},
      {"a cancel", true, 6, "error: the reading of an arriving file was stopped"},
      {"a cancel of bytes there", true, 2, "error: the reading of an arriving file was stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    File writer = write_only_file(dir);
    ArrivingFile arriving;
    arriving.begin(writer, 8);
    ASSERT_TRUE(writer.write_all("abcd").ok());
    arriving.arrived(4);
    std::string got;
    std::thread reader([&] { got = read_string(arriving, c.requested, 0); });
    if (c.cancel)
      arriving.cancel();
    else
      arriving.end();
    reader.join();
    // A read of bytes there may have been served before the cancel came.
    if (c.cancel && c.requested <= 4 && got == "ab") continue;
    EXPECT_EQ(got, c.result);
  }
}

TEST(ArrivingFile, AWritingThatNeverBeganHasNoLength) {
  ArrivingFile ended;
  std::optional<std::uint64_t> length = std::uint64_t{1};
  std::thread reader([&] { length = ended.length(); });
  ended.end();
  reader.join();
  EXPECT_EQ(length, std::nullopt);
  EXPECT_FALSE(ended.read_at(nullptr, 0, 0).ok());
}

}  // namespace
}  // namespace vexmark::testing
