#include "platform/io/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/io/byte_buffer.h"
#include "support/byte_streams.h"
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

// The lines of `content` split one byte at a time, as the reader must give them.
std::vector<std::string> plain_split(std::string_view content) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : content) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    line.clear();
  }
  // A last line without its "\n" loses a "\r" at its end too.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!line.empty() || (!content.empty() && content.back() != '\n')) lines.push_back(std::move(line));
  return lines;
}

// Random ASCII dumps of short and long lines with LF, CRLF and lone CR, read
// through buffers of every size up to a little past 64-byte steps, from streams
// that hand over a few bytes at a time: every line end falls at every place of
// a buffer and of its 64-byte blocks.
TEST(LineReader, FastPathGivesThePlainSplitOfRandomText) {
  std::mt19937 random(8192);
  const std::string_view pieces[] = {"a", "bc", " ", "\n", "\r\n", "\r", "\n\n", "(1,'x',10,'t'),"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> long_line(0, 19);
  for (int round = 0; round < 300; ++round) {
    std::string content;
    const int count = round % 60;
    for (int k = 0; k < count; ++k) {
      content += pieces[pick(random)];
      if (long_line(random) == 0) content += std::string(static_cast<std::size_t>(random() % 300), 'y');
    }
    const std::vector<std::string> expected = plain_split(content);
    for (std::size_t buffer_size = 1; buffer_size <= 140;
         buffer_size += static_cast<std::size_t>(round % 7 + 1)) {
      TextStream input(content, 1 + static_cast<std::size_t>(round) % 97);
      LineReader reader(input, buffer_size);
      std::vector<std::string> lines;
      Line line;
      while (reader.next(line)) {
        ASSERT_TRUE(line.ascii);
        lines.emplace_back(line.text);
      }
      ASSERT_TRUE(reader.status());
      ASSERT_EQ(lines, expected) << "buffer " << buffer_size << ": " << content;
      EXPECT_EQ(reader.line_number(), expected.size());
    }
    // The same text read where it lies, with the slack of a buffer behind it
    // full of line ends that must not be seen.
    ByteBuffer held;
    std::memset(held.room(content.size()), '\n', content.size() + ByteBuffer::SLACK);
    std::memcpy(held.data(), content.data(), content.size());
    held.resize(content.size());
    LineReader in_place = LineReader::in_place(held.view());
    std::vector<std::string> lines;
    Line line;
    while (in_place.next(line)) lines.emplace_back(line.text);
    ASSERT_TRUE(in_place.status());
    ASSERT_EQ(lines, expected) << "in place: " << content;
  }
}

// Every line of `content` read with lines of at most `max_line` bytes, through a
// buffer of `buffer_size`, and how much of the stream was read.
struct CappedRead {
  std::string lines;
  std::size_t bytes_read = 0;
};

CappedRead read_capped(const std::string& content, std::size_t buffer_size, std::size_t max_line) {
  TextStream input(content, 5);
  LineReader reader(input, buffer_size, 0, max_line);
  CappedRead read;
  Line line;
  while (reader.next(line)) read.lines += std::string(line.text) + "|";
  if (!reader.status()) read.lines += "error: " + reader.status().error().message();
  EXPECT_FALSE(reader.next(line));  // ended for good
  read.bytes_read = input.given();
  return read;
}

TEST(LineReader, LineLongerThanTheLimitEndsTheReadingWithItsNumber) {
  struct Case {
    std::string content;
    std::string expected;
  };
  const std::string ten(10, 'x');
  const Case cases[] = {
      {ten + "\n" + ten, ten + "|" + ten + "|"},  // at the limit, with its end or without
      {"a\n" + ten + "y\nb\n", "a|error: line 2 is longer than 10 bytes"},
      {"a\nb\n" + ten + "y", "a|b|error: line 3 is longer than 10 bytes"},  // the last line too
      // The limit counts every byte before the "\n", a "\r" as well.
      {ten + "\r\n", "error: line 1 is longer than 10 bytes"},
      {"a\n\xC3\xA9" + ten, "a|error: line 2 is longer than 10 bytes"},
  };
  for (std::size_t buffer_size : {std::size_t{1}, std::size_t{4}, std::size_t{64}}) {
    for (const Case& c : cases)
      EXPECT_EQ(read_capped(c.content, buffer_size, 10).lines, c.expected) << buffer_size << " " << c.content;
  }
}

TEST(LineReader, LineLongerThanTheLimitIsNotReadToItsEnd) {
  const std::string content = "a\n" + std::string(100000, 'x') + "\nb\n";
  const CappedRead read = read_capped(content, 64, 1000);
  EXPECT_EQ(read.lines, "a|error: line 2 is longer than 1000 bytes");
  EXPECT_LE(read.bytes_read, 2 + 1000 + 64 + 5);
}

TEST(LineReader, LimitIsTheDatabasesOneGibibyteUnlessGiven) {
  EXPECT_EQ(LineReader::DEFAULT_MAX_LINE, std::size_t{1073741824});
  EXPECT_EQ(line_too_long(3, LineReader::DEFAULT_MAX_LINE).message(), "line 3 is longer than 1 GiB");
  EXPECT_EQ(line_too_long(7, 4096).message(), "line 7 is longer than 4 KiB");
}

// The bytes of a line longer than the buffer are reported as they come in,
// never more than the line holds; short lines report nothing.
TEST(LineReader, LongLineReportsItsBytesBeforeItEnds) {
  const std::string content = "short\n" + std::string(1000, 'x') + "\r\nend";
  TextStream input(content, 64);
  LineReader reader(input, 64);
  std::vector<std::size_t> lines_before_report;
  std::uint64_t reported = 0;
  reader.report_partial_lines([&](std::uint64_t bytes) {
    reported += bytes;
    lines_before_report.push_back(static_cast<std::size_t>(reader.line_number()));
  });
  Line line;
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(reported, 0U);
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line.text.size(), 1000U);
  EXPECT_GE(reported, 900U);
  EXPECT_LE(reported, 1001U);
  // Every report came while the long line was being read, after the short one.
  EXPECT_TRUE(std::all_of(lines_before_report.begin(), lines_before_report.end(),
                          [](std::size_t lines) { return lines == 1; }));
}

}  // namespace
}  // namespace vexmark::testing
