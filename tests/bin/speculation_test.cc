#include "bin/vexmark/speculation.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "archive/extract.h"
#include "platform/fs/file.h"
#include "platform/io/arriving_file.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

// The archive as the download writes it, in pieces that the speculation may
// read as they come; then the entry the directory chooses, as the route
// opens it once the archive is complete.
std::optional<Result<CreatureRecords>> read_ahead(const std::string& fixture, const TempDir& dir, bool keep,
                                                  std::string& printed) {
  const std::string bytes = read_file(source_path(fixture));
  std::unique_ptr<Speculation> speculation = Speculation::start(dir.path(), keep);
  EXPECT_TRUE(speculation);
  const std::filesystem::path archive = dir / "world.zip";
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  File writer = File::adopt(fd, archive.string());
  speculation->arriving().begin(writer, bytes.size());
  for (std::size_t done = 0; done < bytes.size(); done += 100) {
    EXPECT_TRUE(writer.write_all(bytes.substr(done, 100)).ok());
    speculation->arriving().arrived(std::min(bytes.size(), done + 100));
  }
  speculation->arriving().end();
  writer.close();
  Result<SqlEntry> entry = open_sql_entry(
      archive, dir.path(), [](const std::string&) { return Status(); }, keep);
  EXPECT_TRUE(entry.ok());
  StderrCapture capture;
  std::optional<Result<CreatureRecords>> taken = speculation->take(entry.value());
  speculation.reset();
  printed = capture.text();
  return taken;
}

// The reading ahead is taken when the directory chooses the entry read, with
// the sizes and CRC-32 of its local header, and only then; what it wrote goes
// in every case but the dump that is taken, which appears under its name.
TEST(Speculation, IsTakenExactlyWhenTheDirectoryChoosesTheEntryReadAhead) {
  struct Case {
    const char* fixture;
    bool taken;
    std::string dump;    // the name the dump appears at when taken
    bool warns = false;  // of a dump without `weenie` rows, after the status line
  };
  const Case cases[] = {
      {"examples/sample-world.zip", true, "sample-world.sql"},
      {"tests/platform/zip/data/method-deflate.zip", true, "dump.sql"},
      {"tests/platform/zip/data/zip64.zip", true, "big.sql", true},
      {"tests/program/data/directory-order.zip", false, ""},
      {"tests/program/data/local-crc-differs.zip", false, ""},
      {"tests/program/data/local-size-differs.zip", false, ""},
      {"tests/program/data/directory-crc-differs.zip", false, ""},
      {"tests/program/data/notes-first.zip", false, ""},
      {"tests/platform/zip/data/descriptor.zip", false, ""},
  };
  for (const Case& c : cases) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.fixture) + (keep ? " with -k" : " without -k"));
      TempDir dir;
      std::string printed;
      std::optional<Result<CreatureRecords>> taken = read_ahead(c.fixture, dir, keep, printed);
      ASSERT_EQ(taken.has_value(), c.taken) << printed;
      std::set<std::string> left;
      for (const auto& file : std::filesystem::directory_iterator(dir.path()))
        left.insert(file.path().filename().string());
      std::set<std::string> expected = {"world.zip"};
      if (!c.taken) {
        EXPECT_EQ(printed, "");
        EXPECT_EQ(left, expected);
        continue;
      }
      ASSERT_TRUE(taken->ok()) << taken->error().message();
      EXPECT_EQ(taken->value().empty(), c.warns);
      const std::string shown = (dir / c.dump).string();
      EXPECT_EQ(
          printed,
          "Parsing SQL file: " + shown + "\n" +
              (c.warns ? "Warning: no `weenie` rows in " + shown + ": is it a world database dump?\n" : ""));
      if (keep) expected.insert(c.dump);
      EXPECT_EQ(left, expected);
      if (keep && c.dump == "sample-world.sql") {
        EXPECT_EQ(dir.read(c.dump), read_file(source_path("examples/sample-world.sql")));
      }
    }
  }
}

}  // namespace
}  // namespace vexmark::testing
