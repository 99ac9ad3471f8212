#include "scan_helpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/fs/file.h"
#include "platform/io/byte_stream.h"
#include "scan/block_scan.h"
#include "scan/parse_sql.h"
#include "support/temp_dir.h"

namespace vexmark::testing {

std::string describe(const CreatureRecords& table) {
  std::vector<std::uint32_t> ids;
  for (const auto& entry : table) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  std::string out;
  for (std::uint32_t id : ids) {
    const CreatureResists& creature = table.at(id);
    out += fmt::format("{} {} type={}", id, creature.name, creature.creature_type);
    creature.resists.for_each(
        [&](std::string_view name, double value) { out += fmt::format(" {}={}", name, value); });
    out += '\n';
  }
  return out;
}

namespace {

std::string describe_result(const Result<CreatureRecords>& table) {
  if (!table) return "error: " + table.error().message();
  return describe(table.value());
}

}  // namespace

std::string scan_text(std::string_view sql) {
  // The stage read in large reads, as from a file, and in small pieces, as from a pipe.
  MemoryStream whole(sql);
  std::string read_whole = describe_result(parse_sql(whole, "dump.sql", DumpMeasure{sql.size(), {}}));
  TextStream stream{std::string(sql)};
  EXPECT_EQ(describe_result(parse_sql(stream, "dump.sql", DumpMeasure{sql.size(), {}})), read_whole) << sql;
  // Blocks of a line or a few, read a few bytes at a time: a cut between nearly
  // every two lines, and blocks that come back in every order; and blocks past
  // 30 bytes scanned by the calling thread between those of the others.
  const ScanOptions block_scans[] = {{1, 1}, {2, 1}, {3, 16}, {8, 1}, {8, 40}, {4, 1, 1 << 30, 30}};
  for (const ScanOptions& options : block_scans) {
    TextStream pieces{std::string(sql), 3};
    EXPECT_EQ(describe_result(scan_dump(pieces, options, [](std::uint64_t) {})), read_whole)
        << options.threads << " threads, blocks of " << options.block_size << ": " << sql;
  }
  // The stage on a file that its workers read themselves, and shares of it of
  // a line or two each, blocks that come back in every order, and lines past
  // 30 bytes read on by the calling thread.
  TempDir dir;
  const std::filesystem::path path = dir.write("dump.sql", sql);
  auto file = File::open_read(path);
  EXPECT_TRUE(file) << path;
  if (!file) return read_whole;
  EXPECT_EQ(describe_result(parse_sql_file(file.value(), 0, "dump.sql", DumpMeasure{sql.size(), {}})),
            read_whole)
      << sql;
  for (const ScanOptions& options : {ScanOptions{2, 1}, ScanOptions{8, 40}, ScanOptions{4, 1, 1 << 30, 30}}) {
    EXPECT_EQ(describe_result(scan_dump_file(file.value(), 0, options, [](std::uint64_t) {})), read_whole)
        << options.threads << " threads reading the file, shares of " << options.block_size << ": " << sql;
  }
  return read_whole;
}

}  // namespace vexmark::testing
