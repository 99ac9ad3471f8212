// Both table writers fail the same way: after their status line, with the
// system's error naming the file, whether it cannot be made or not written.

#include <gtest/gtest.h>

#include <string>

#include "output/binary_output.h"
#include "output/json_output.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace vexmark {
namespace {

TEST(WriteTable, EachWriterFailsWithTheSystemsErrorAfterItsStatusLine) {
  testing::TempDir dir;
  // Not empty: an empty binary table has no byte to write and so no write to fail.
  CreatureRecords table;
  CreatureResists creature("Sample Beast");
  creature.set_resist(0, 0.5);
  table.emplace(1001u, creature);
  const struct {
    const char* status_line;
    Status (*write)(const CreatureRecords&, const std::string&);
  } writers[] = {
      {"Writing JSON to ", write_json},
      {"Writing compact binary to ", write_compact_binary},
  };
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {(dir / "missing" / "out").string(),
       "Cannot create " + (dir / "missing" / "out").string() + ": No such file or directory"},
      {"", "Cannot create : No such file or directory"},
      {"/dev/full", "Cannot write to /dev/full: No space left on device"},
  };
  for (const auto& writer : writers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(writer.status_line + c.path);
      testing::StderrCapture err;
      Status status = writer.write(table, c.path);
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().message(), c.message);
      EXPECT_EQ(err.text(), writer.status_line + c.path + "...\n");
    }
  }
}

}  // namespace
}  // namespace vexmark
