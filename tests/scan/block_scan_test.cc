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

}  // namespace
}  // namespace vexmark::testing
