#include "platform/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

// Every line of `content`, read through a buffer of `buffer_size` bytes, joined by "|".
std::string read_lines(std::string_view content, std::size_t buffer_size) {
  TempDir dir;
  auto file = File::open_read(dir.write("f", content));
  FileStream input(file.value());
  LineReader reader(input, buffer_size);
  std::string out;
  Line line;
  while (reader.next(line)) out += std::string(line.text) + (line.ascii ? "|" : "*|");
  if (!reader.status()) return out + "error: " + reader.status().error().message();
  // Once ended, the reader stays ended.
  EXPECT_FALSE(reader.next(line));
  return out;
}

TEST(LineReader, SplitsLinesWhateverTheBufferSize) {
  struct Case {
    std::string content;
    std::string expected;
  };
  const std::string long_line(100, 'x');
  const Case cases[] = {
      {"", ""},
      {"\n", "|"},
      {"a\nb\n", "a|b|"},
      {"a\r\nb\r\n", "a|b|"},
      {"a\r\r\n", "a\r|"},  // only the "\r" just before "\n" goes
      {"last", "last|"},    // no final line end
      {"a\n\nb", "a||b|"},
      {long_line + "\n" + long_line, long_line + "|" + long_line + "|"},
      {"caf\xC3\xA9\n", "caf\xC3\xA9*|"},
      {"\xC3\xA9\nplain\n", "\xC3\xA9*|plain|"},  // an ASCII line after one that is not
      {"ok\nbad \xC3\n", "ok|error: stream did not contain valid UTF-8 (line 2)"},
      {"\xED\xA0\x80", "error: stream did not contain valid UTF-8 (line 1)"},
  };
  for (std::size_t buffer_size : std::initializer_list<std::size_t>{1, 3, 7, 64, 8192}) {
    for (const Case& c : cases)
      EXPECT_EQ(read_lines(c.content, buffer_size), c.expected) << buffer_size << " " << c.content;
  }
}

// A stream that gives its text a few bytes at a time, then fails.
class FailingStream final : public ByteStream {
 public:
  explicit FailingStream(std::string text) : text_(std::move(text)) {}
  Result<std::size_t> read(void* buffer, std::size_t size) override {
    if (at_ == text_.size()) return Error("device gone");
    const std::size_t count = std::min({size, std::size_t{3}, text_.size() - at_});
    std::memcpy(buffer, text_.data() + at_, count);
    at_ += count;
    return count;
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

TEST(LineReader, ReadErrorEndsTheReadingAfterTheLinesBeforeIt) {
  FailingStream input("one\ntwo\nthr");
  LineReader reader(input, 64);
  Line line;
  std::string lines;
  while (reader.next(line)) lines += std::string(line.text) + "|";
  EXPECT_EQ(lines, "one|two|");  // the unfinished line is not given
  ASSERT_FALSE(reader.status());
  EXPECT_EQ(reader.status().error().message(), "device gone");
  EXPECT_FALSE(reader.next(line));
}

TEST(LineReader, AsciiCheckLooksAtEveryByte) {
  std::string text(200, 'a');
  EXPECT_TRUE(is_ascii(text));
  for (std::size_t at : std::initializer_list<std::size_t>{0, 63, 64, 130, 199}) {
    std::string marked = text;
    marked[at] = '\x80';
    EXPECT_FALSE(is_ascii(marked)) << at;
  }
}

}  // namespace
}  // namespace vexmark::testing
