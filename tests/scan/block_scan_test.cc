// The scan in blocks on several threads gives what the scan line after line gives.
// scan_text() runs every scanner case both ways; these are the cases where a
// block's first line does not begin afresh, and errors far into the dump.

#include "scan/block_scan.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "platform/fs/file.h"
#include "scan_helpers.h"
#include "support/temp_dir.h"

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

// The table or the error of a scan, then each warning with its line.
std::string outcome(const Result<CreatureRecords>& table, const std::vector<ScanWarning>& warnings) {
  std::string out = table ? describe(table.value()) : "error: " + table.error().message() + "\n";
  for (const ScanWarning& warning : warnings) {
    out += fmt::format("warning: line {}, kind {}, form {}, table {}\n", warning.line,
                       static_cast<int>(warning.kind), static_cast<int>(warning.form),
                       static_cast<int>(warning.table));
  }
  return out;
}

struct FileCase {
  const char* what;
  std::string sql;
  std::size_t max_line = LineReader::DEFAULT_MAX_LINE;
};

std::vector<FileCase> file_cases() {
  std::string inserts;
  std::string crlf;
  for (int id = 1; id <= 40; ++id) {
    const std::string insert = fmt::format("INSERT INTO `weenie` VALUES ({},'n{}',10,'t');", id, id);
    inserts += insert + "\n";
    crlf += insert + "\r\n";
  }
  const std::string cols(COLS);
  const std::string floats =
      "INSERT INTO `weenie_properties_float` (`object_Id`, `type`, `value`)\nVALUES (3, 64, 0.5)\n"
      "     , (3, 65, 0.25) /* ResistPierce */\n     , (4, 66, 1.5);\n";
  return {
      {"lines of 16 bytes, cut at every edge",
       std::string(40, ' ') + "\n" + "-- 345678901234\n" + inserts + "-- 345678901234\n-- 345678901234\n"},
      {"CRLF line ends, cut between the two bytes", crlf},
      {"a line longer than a share and than a worker holds",
       inserts.substr(0, 200) + "-- " + std::string(300, 'x') + "\n" + inserts.substr(200) + "-- " +
           std::string(90, 'y') + "\r\n-- end\n"},
      {"a last line without its end", inserts + "INSERT INTO `weenie` VALUES (77,'last',10,'t');"},
      {"a last comment without its end", inserts + "-- no end"},
      {"an empty file", ""},
      {"line ends alone", "\n\r\n\n"},
      {"statements over lines",
       inserts.substr(0, 100) + cols +
           "VALUES /* a note\nINSERT INTO `weenie` VALUES (2,'b',10,'t');\n*/ (100, 'a', 10);\n" + floats +
           cols + "VALUES (9, 'x\nDELETE FROM `weenie` WHERE `class_Id` = 1;\n', 11),\n" +
           "(101, 'c', 10);\n" + cols + "VALUES (102, 'd', 10)\n" + inserts.substr(100)},
      {"warnings far into the dump", inserts + "UPDATE `weenie` SET `type` = 1;\n" + inserts +
                                         "TRUNCATE `weenie_properties_int`;\n-- end\n"},
      {"no weenie rows", floats + floats},
      {"invalid UTF-8 far into the dump", inserts + inserts + "-- \xFF\n" + inserts},
      {"a number too large inside a statement over lines",
       inserts +
           "INSERT INTO `weenie_properties_int` (`object_Id`, `type`, `value`)\nVALUES (1, 2, 3),\n"
           "(1, 3, 4294967296);\n" +
           inserts},
      {"a line past the limit", inserts + "-- " + std::string(100, 'z') + "\n" + inserts, 64},
      {"a last line past the limit", inserts + "-- " + std::string(100, 'z'), 64},
      {"an error before a line past the limit", "-- \xFF\n" + inserts + std::string(100, 'z') + "\n", 64},
  };
}

// The scan of a file whose blocks the workers read themselves gives what the
// scan of the same bytes line after line gives: the table, the warnings with
// their lines, the error with its line; for every worker count, share size and
// length of line a worker holds.
TEST(BlockScan, WorkersReadingTheFileGiveWhatTheLineByLineScanGives) {
  TempDir dir;
  for (const FileCase& c : file_cases()) {
    std::vector<ScanWarning> warnings;
    const auto collect = [&](const ScanWarning& warning) { warnings.push_back(warning); };
    TextStream stream(c.sql, 5);
    const auto line_by_line = scan_dump(
        stream, ScanOptions{1, 1 << 20, c.max_line}, [](std::uint64_t) {}, collect);
    const std::string expected = outcome(line_by_line, warnings);
    const auto path = dir.write("dump.sql", c.sql);
    auto file = File::open_read(path);
    ASSERT_TRUE(file);
    for (const std::size_t threads : {1U, 2U, 8U}) {
      for (const std::size_t share : {1U, 3U, 16U, 61U, 4096U}) {
        for (const std::size_t largest : {std::size_t{30}, std::size_t{4} << 20}) {
          warnings.clear();
          std::uint64_t done = 0;
          const auto table = scan_dump_file(
              file.value(), 0, ScanOptions{threads, share, c.max_line, largest},
              [&](std::uint64_t bytes) { done += bytes; }, collect);
          EXPECT_EQ(outcome(table, warnings), expected) << c.what << ": " << threads << " threads, shares of "
                                                        << share << ", " << largest << " on a worker";
          // In blocks the bar moves by the bytes of the file.
          if (table && threads > 1 && share < c.sql.size()) {
            EXPECT_EQ(done, c.sql.size()) << c.what << ", " << threads << " threads";
          }
        }
      }
    }
  }
}

// The scan begins where the caller says, as a stream that was read that far would.
TEST(BlockScan, AFileIsScannedFromTheOffsetGiven) {
  TempDir dir;
  const std::string skipped = "INSERT INTO `weenie` VALUES (1,'skipped',10,'t');\n";
  const std::string read =
      "INSERT INTO `weenie` VALUES (2,'read',10,'t');\nUPDATE `weenie` SET `type` = 1;\n";
  auto file = File::open_read(dir.write("dump.sql", skipped + read));
  ASSERT_TRUE(file);
  for (const std::size_t threads : {1U, 4U}) {
    std::vector<ScanWarning> warnings;
    const auto table = scan_dump_file(
        file.value(), skipped.size(), ScanOptions{threads, 8}, [](std::uint64_t) {},
        [&](const ScanWarning& warning) { warnings.push_back(warning); });
    EXPECT_EQ(outcome(table, warnings), "2 read type=0\nwarning: line 2, kind 0, form " +
                                            std::to_string(static_cast<int>(StatementForm::update)) +
                                            ", table 0\n")
        << threads;
  }
}

// Truncated between two reads, the file ends before its size: an error that
// says so, whichever read meets the new end, never a table of what was read.
TEST(BlockScan, AFileThatShrinksWhileItIsReadIsAnError) {
  std::string sql;
  for (int id = 1; id <= 300; ++id) sql += fmt::format("INSERT INTO `weenie` VALUES ({},'n',10,'t');\n", id);
  TempDir dir;
  for (const std::size_t threads : {1U, 2U, 8U}) {
    const auto path = dir.write("dump.sql", sql);
    auto file = File::open_read(path);
    ASSERT_TRUE(file);
    // On one thread the scan reads all at once: it is cut before its first read.
    const std::uint64_t cut_at = threads == 1 ? 0 : 40 * 64;
    bool cut = false;
    ScanOptions options{threads, 64};
    options.before_read = [&](std::uint64_t position) {
      if (cut || position < cut_at) return;
      std::filesystem::resize_file(path, cut_at / 2);
      cut = true;
    };
    const auto table = scan_dump_file(file.value(), 0, options, [](std::uint64_t) {});
    ASSERT_TRUE(cut) << threads;
    ASSERT_FALSE(table) << threads;
    EXPECT_EQ(table.error().message(),
              "Cannot read " + file.value().name() + ": the file shrank while it was read")
        << threads;
  }
}

// The workers follow the cores the process may use, not those of the machine.
TEST(BlockScan, WorkersFollowTheCoresTheProcessMayUse) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &before)) continue;
    CPU_SET(cpu, &one);
    break;
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t on_one = default_scan_options().threads;
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(on_one, 1U);
  EXPECT_GE(default_scan_options().threads,
            std::min(static_cast<std::size_t>(CPU_COUNT(&before)), std::size_t{4}));
  EXPECT_LE(default_stream_scan_options().threads, 4U);
}

}  // namespace
}  // namespace vexmark::testing
