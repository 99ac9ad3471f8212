// A file that the driver means to remove is deleted by someone else first: the
// run goes on as if the removal had succeeded.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "program/faults/fixtures.h"
#include "program/faults/zip_fixture.h"
#include "support/local_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

const char* const DONE = "Done, bestie! Stay winning. \xF0\x9F\x92\x85\n";

// The JSON table goes to a FIFO, so the run waits on it after scanning: that is
// when the extracted dump is deleted, before the driver's own removal.
const char* const SCRIPT =
    "\"$0\" -o out.json 2>err.txt & pid=$!;"
    " while ! grep -q 'Writing JSON' err.txt 2>/dev/null && kill -0 $pid 2>/dev/null; do sleep 0.05; done;"
    " rm -f world.sql; timeout 60 cat out.json >table.json;"
    " wait $pid; s=$?; cat err.txt >&2; rm -f err.txt out.json; exit $s";

TEST(RemovalFaults, ADumpDeletedBeforeTheDriverRemovesItChangesNothing) {
  TempDir data;
  const auto zip = data.write("world.zip", make_zip({deflated_entry("world.sql", creature_dump(3))}));
  const nlohmann::json release{
      {"assets", {{{"name", "world.zip"}, {"browser_download_url", "{base}/download/world.zip"}}}}};
  const nlohmann::json routes{
      {LATEST_RELEASE_PATH, {{"body", release.dump()}}},
      {"/download/world.zip", {{"body_file", zip.string()}}},
  };
  LocalServer server(routes);
  TempDir work;
  ASSERT_EQ(::mkfifo((work / "out.json").c_str(), 0666), 0);

  RunOptions options;
  options.cwd = work.path();
  options.env = server.client_environment();
  RunResult r = run_shell(SCRIPT, {}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(r.err.size() >= std::string(DONE).size() &&
              r.err.compare(r.err.size() - std::string(DONE).size(), std::string::npos, DONE) == 0)
      << r.err;
  EXPECT_NE(work.read("table.json").find("creature1000"), std::string::npos);
  // Only what the test itself wrote is left: the archive went after extraction.
  EXPECT_EQ(listing(work.path()), "table.json " + std::to_string(work.read("table.json").size()) + "\n");
}

}  // namespace
}  // namespace vexmark::testing
