// The archive's entry is scanned while it is decoded: the tables, the errors
// and the files left are those of an extraction followed by a scan.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "program/faults/fixtures.h"
#include "program/faults/zip_fixture.h"
#include "support/local_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

namespace fs = std::filesystem;

RunResult run_in(const fs::path& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.cwd = dir;
  return run_vexmark(args, options);
}

// A dump that the scan fails on at its second line, far from the end.
std::string dump_with_early_scan_error() {
  return "-- a comment\n\xFF\xFE not UTF-8\n" + creature_dump(3000);
}
// A dump that the scan fails on at its last line.
std::string dump_with_late_scan_error() {
  return creature_dump(3000) + "INSERT INTO `weenie` VALUES (99999999999,'too big',10,'t');\n";
}

struct PrecedenceCase {
  const char* title;
  ZipEntry entry;
  std::string error;  // the report's first line
  bool dump_left;     // whether world.sql stands afterwards
};

TEST(OnePass, ReportsTheErrorsOfAnExtractionFollowedByAScan) {
  const std::string good = creature_dump(3000);
  const std::string early = dump_with_early_scan_error();
  const std::string late = dump_with_late_scan_error();
  auto with_crc = [](ZipEntry entry) {
    entry.declared_crc = 0x12345678;
    return entry;
  };
  const PrecedenceCase cases[] = {
      {"a scan error early, an extraction error at the end", with_crc(deflated_entry("world.sql", early)),
       "Error: CRC-32 mismatch in entry world.sql", false},
      {"a scan error early, a good extraction", deflated_entry("world.sql", early),
       "Error: stream did not contain valid UTF-8 (line 2)", true},
      {"a scan error at the end, a good extraction", deflated_entry("world.sql", late),
       "Error: number too large to fit in target type (line 5, `weenie`)", true},
      {"a good scan, an extraction error at the end", with_crc(deflated_entry("world.sql", good)),
       "Error: CRC-32 mismatch in entry world.sql", false},
      {"a good scan, an entry longer than declared",
       deflated_entry("world.sql", good, static_cast<std::uint32_t>(good.size() - 100)),
       "Error: invalid ZIP archive: entry world.sql holds more data than its declared size", false},
      {"a scan error early, an entry longer than declared",
       deflated_entry("world.sql", early, static_cast<std::uint32_t>(early.size() - 100)),
       "Error: invalid ZIP archive: entry world.sql holds more data than its declared size", false},
  };
  for (const PrecedenceCase& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    dir.write("w.zip", make_zip({c.entry}));
    const RunResult result = run_in(dir.path(), {"-i", "w.zip", "-o", "out.json", "-b", "out.bin"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "Extracting w.zip...\nParsing SQL file: " + (dir / "world.sql").string() + "\n" +
                              c.error + "\n");
    EXPECT_FALSE(dir.exists("out.json"));
    EXPECT_FALSE(dir.exists("out.bin"));
    EXPECT_EQ(dir.exists("world.sql"), c.dump_left);
    if (c.dump_left) {
      EXPECT_EQ(dir.read("world.sql"), c.entry.data);
    }
  }
}

// The scan of an archive's entry gives what the scan of the plain dump gives,
// on dumps that stress the scanner: long lines, statements over many lines,
// comments and quotes, CRLF ends.
TEST(OnePass, GivesTheTablesOfThePlainDump) {
  const std::vector<std::string> dumps = {
      creature_dump(20000),
      "-- patch\r\n" + creature_dump(50) +
          "INSERT INTO `weenie_properties_float` (`object_Id`, `type`, `value`)\r\n"
          "VALUES (1000, 66, 0.25) /* bludgeon */,\r\n  (1001, 67, 0.5);\r\nDELETE FROM `weenie` WHERE "
          "`class_Id` = 1002;\r\n",
      std::string(3 << 20, '-') + "\n" + creature_dump(10),
  };
  for (const std::string& dump : dumps) {
    TempDir dir;
    dir.write("plain.sql", dump);
    dir.write("w.zip", make_zip({deflated_entry("world.sql", dump)}));
    const RunResult plain = run_in(dir.path(), {"-i", "plain.sql", "-o", "plain.json", "-b", "plain.bin"});
    const RunResult zipped = run_in(dir.path(), {"-i", "w.zip", "-o", "zip.json", "-b", "zip.bin"});
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    ASSERT_EQ(zipped.exit_status, 0) << zipped.err;
    EXPECT_EQ(dir.read("zip.json"), dir.read("plain.json"));
    EXPECT_EQ(dir.read("zip.bin"), dir.read("plain.bin"));
    EXPECT_EQ(dir.read("world.sql"), dump);
  }
}

// Without -k the download route never writes the dump: a file-size limit
// smaller than the dump does not stop it. With -k the dump is kept.
TEST(OnePass, TheDownloadRouteWithoutKeepWritesNoDump) {
  const std::string dump = std::string(2 << 20, '-') + "\n" + creature_dump(5);
  TempDir data;
  const fs::path archive = data.write("world.zip", make_zip({deflated_entry("world.sql", dump)}));
  nlohmann::json document = {
      {"assets", {{{"name", "world.zip"}, {"browser_download_url", "{base}/download"}}}}};
  LocalServer server(
      {{LATEST_RELEASE_PATH, {{"body", document.dump()}}}, {"/download", {{"body_file", archive.string()}}}});
  ASSERT_LT(fs::file_size(archive), 100000u);

  TempDir limited;
  RunOptions options;
  options.cwd = limited.path();
  options.env = server.client_environment();
  const RunResult result = run_shell("exec prlimit --fsize=1000000 \"$0\"", {}, options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(
      listing(limited.path()),
      "creature_resists.json " + std::to_string(fs::file_size(limited / "creature_resists.json")) + "\n");

  TempDir kept;
  options.cwd = kept.path();
  const RunResult keep = run_shell("exec \"$0\" -k", {}, options);
  ASSERT_EQ(keep.exit_status, 0) << keep.err;
  EXPECT_EQ(kept.read("world.sql"), dump);
  EXPECT_EQ(kept.read("creature_resists.json"), limited.read("creature_resists.json"));
}

}  // namespace
}  // namespace vexmark::testing
