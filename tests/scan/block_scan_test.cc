// The scan in blocks on several threads gives what the scan line after line gives.
// scan_text() runs every scanner case both ways; these are the cases where a
// block's first line does not begin afresh, and errors far into the dump.

#include "scan/block_scan.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "scan_helpers.h"

namespace vexmark::testing {
namespace {

using Case = ScanCase;

constexpr std::string_view COLS = "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\n";

TEST(BlockScan, LinesThatOnlyLookLikeAStatementsStartGoOnWithTheOneOpen) {
  const std::string cols(COLS);
  const Case cases[] = {
      {"a comment over lines, one of them INSERT",
       cols + "VALUES /* a note\nINSERT INTO `weenie` VALUES (2,'b',10,'t');\n*/ (1, 'a', 10);\n",
       "1 a type=0\n"},
      {"a quoted text over lines, one of them DELETE",
       "INSERT INTO `weenie` VALUES (1,'a',10,'t');\n" + cols +
           "VALUES (9, 'x\nDELETE FROM `weenie` WHERE `class_Id` = 1;\n', 11), (3, 'c', 10);\n",
       "1 a type=0\n3 c type=0\n"},
      {"rows by position over a comment that holds an INSERT line",
       "INSERT INTO `weenie` VALUES\n(1,'a',10,'t'), /*\nINSERT INTO `weenie` VALUES (2,'b',10,'t');\n*/ "
       "(4,'d',10,'t');\n",
       "1 a type=0\n4 d type=0\n"},
      {"a statement without its semicolon, ended by the next",
       cols + "VALUES (1, 'a', 10)\nINSERT INTO `weenie` VALUES (2,'b',10,'t');\n",
       "1 a type=0\n2 b type=0\n"},
      {"a statement open over lines that begin nothing",
       cols + "VALUES\n(1,\n'a',\n10\n)\n,\n(2, 'b', 10);\n", "1 a type=0\n2 b type=0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

// Many blocks before the failing line: the number counts the lines of them all.
TEST(BlockScan, ErrorsFarIntoTheDumpAreTheFirstInDumpOrder) {
  std::string lines;
  for (int id = 1; id <= 300; ++id)
    lines += fmt::format("INSERT INTO `weenie` VALUES ({},'n{}',10,'t');\n", id, id);
  const Case cases[] = {
      {"invalid UTF-8 on line 301", lines + "-- \xFF\n",
       "error: stream did not contain valid UTF-8 (line 301)"},
      {"invalid UTF-8 inside an open statement", lines + std::string(COLS) + "VALUES (1, 'a', 10),\n(\xFF",
       "error: stream did not contain valid UTF-8 (line 303)"},
      {"a number too large, then invalid UTF-8",
       lines + "INSERT INTO `weenie_properties_int` VALUES (0,1,2,4294967296);\n-- \xFF\n",
       "error: number too large to fit in target type (line 301, `weenie_properties_int`)"},
      {"invalid UTF-8, then a number too large",
       lines + "-- \xFF\nINSERT INTO `weenie_properties_int` VALUES (0,1,2,4294967296);\n",
       "error: stream did not contain valid UTF-8 (line 301)"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

TEST(BlockScan, StreamErrorComesAfterTheWholeLinesBeforeIt) {
  const std::string sql =
      "INSERT INTO `weenie` VALUES (1,'a',10,'t');\nINSERT INTO `weenie` VALUES (2,'b',10,'t');\nINSE";
  for (std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
    TextStream stream(sql, 5, Error("unexpected end of data"));
    auto table = scan_dump(stream, ScanOptions{threads, 1}, [](std::uint64_t) {});
    ASSERT_FALSE(table) << threads;
    EXPECT_EQ(table.error().message(), "unexpected end of data");
    // A scan error before the stream's error wins.
    TextStream bad("-- \xFF\n" + sql, 5, Error("unexpected end of data"));
    auto first = scan_dump(bad, ScanOptions{threads, 1}, [](std::uint64_t) {});
    ASSERT_FALSE(first) << threads;
    EXPECT_EQ(first.error().message(), "stream did not contain valid UTF-8 (line 1)");
  }
}

TEST(BlockScan, ProgressAddsUpToTheStreamsLength) {
  std::string sql;
  for (int id = 1; id <= 200; ++id)
    sql += fmt::format("INSERT INTO `weenie` VALUES ({},'n',10,'t');\r\n", id);
  sql += "last line without its end";
  for (std::size_t threads : {std::size_t{2}, std::size_t{8}}) {
    TextStream stream(sql, 64);
    std::uint64_t done = 0;
    ASSERT_TRUE(scan_dump(stream, ScanOptions{threads, 100}, [&](std::uint64_t bytes) { done += bytes; }));
    EXPECT_EQ(done, sql.size()) << threads;
  }
}

// With one thread the bar moves by each line's length and one; in blocks, by
// the bytes read. Either way a long line moves it before its end is read.
TEST(BlockScan, ProgressMovesWhileALongLineIsRead) {
  const std::string long_line = "-- " + std::string(300000, 'x') + "\r\n";
  const std::string sql = "INSERT INTO `weenie` VALUES (1,'a',10,'t');\n" + long_line + "-- end\n";
  for (std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
    TextStream stream(sql, 4096);
    std::uint64_t done = 0;
    bool moved_inside_the_line = false;
    const auto progress = [&](std::uint64_t bytes) {
      done += bytes;
      if (stream.given() < sql.size() - 8 && done > 100000) moved_inside_the_line = true;
    };
    ASSERT_TRUE(scan_dump(stream, ScanOptions{threads, 1000}, progress));
    EXPECT_TRUE(moved_inside_the_line) << threads;
    EXPECT_EQ(done, threads == 1 ? sql.size() - 1 : sql.size()) << threads;  // "\r\n" counts one
  }
}

// The line past the limit is counted after all the lines of the blocks before
// it, and what follows it is never read.
TEST(BlockScan, LineLongerThanTheLimitEndsTheScanWithItsNumber) {
  std::string lines;
  for (int id = 1; id <= 50; ++id) lines += fmt::format("INSERT INTO `weenie` VALUES ({},'n',10,'t');\n", id);
  const Case cases[] = {
      {"a long line after fifty", lines + std::string(3000, 'x') + "\n-- more\n",
       "error: line 51 is longer than 2 KiB"},
      {"a long last line without its end", lines + "-- \n" + std::string(2049, 'x'),
       "error: line 52 is longer than 2 KiB"},
      {"lines at the limit", lines + std::string(2048, 'x') + "\n" + std::string(2048, 'y'), "50 n type=0"},
      {"an error before the long line wins", "-- \xFF\n" + lines + std::string(3000, 'x') + "\n",
       "error: stream did not contain valid UTF-8 (line 1)"},
  };
  for (std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
    for (const std::size_t block_size : {std::size_t{1}, std::size_t{500}}) {
      for (const Case& c : cases) {
        const std::string sql = c.sql + std::string(100000, '\n');
        TextStream stream(sql, 100);
        auto table = scan_dump(stream, ScanOptions{threads, block_size, 2048}, [](std::uint64_t) {});
        const std::string got = table ? describe(table.value()) : "error: " + table.error().message();
        EXPECT_NE(got.find(c.expected), std::string::npos)
            << c.what << ", " << threads << " threads: " << got;
        if (!table) {
          EXPECT_LT(stream.given(), c.sql.size() + 70000) << c.what << ", " << threads << " threads";
        }
      }
    }
  }
}

}  // namespace
}  // namespace vexmark::testing
