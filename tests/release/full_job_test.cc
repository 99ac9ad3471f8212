// A bare run and a run with -k against the local server: the whole job from the
// release lookup to the JSON table, and which files remain afterwards.

#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "release/local_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

using nlohmann::json;

// The sample world, served as the release's only asset behind a redirect.
json sample_release_routes() {
  const std::string archive = source_path("examples/sample-world.zip").string();
  json document = {{"assets", {{{"name", "sample-world.zip"}, {"browser_download_url", "{base}/download/1"}}}}};
  return {{LATEST_RELEASE_PATH, {{"body", document.dump()}}},
          {"/download/1", {{"redirect", "/storage/sample-world.zip"}}},
          {"/storage/sample-world.zip", {{"body_file", archive}}}};
}

RunResult run_against(const LocalServer& server, const std::filesystem::path& cwd,
                      const std::vector<std::string>& args) {
  RunOptions options;
  options.cwd = cwd;
  options.env = server.client_environment();
  return run_vexmark(args, options);
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The table the local route makes of the same archive: what the download
// route must make too.
std::string table_from_local_archive() {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  RunResult result = run_vexmark({"-i", source_path("examples/sample-world.zip").string()}, options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return dir.read("creature_resists.json");
}

TEST(FullJob, BareRunLeavesOnlyTheJsonTable) {
  LocalServer server(sample_release_routes());
  TempDir cwd;
  RunResult result = run_against(server, cwd.path(), {});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err.rfind("Looking up latest release from ACEmulator/ACE-World-16PY-Patches...\n"
                             "Downloading sample-world.zip...\n"
                             "Extracting " + (cwd / "sample-world.zip").string() + "...\n"
                             "Parsing SQL file: " + (cwd / "sample-world.sql").string() + "\n",
                             0),
            0u)
      << result.err;
  const std::string closing = "Done, bestie! Stay winning. \xF0\x9F\x92\x85\n";
  ASSERT_GE(result.err.size(), closing.size());
  EXPECT_EQ(result.err.substr(result.err.size() - closing.size()), closing);
  EXPECT_EQ(names_in(cwd.path()), std::set<std::string>{"creature_resists.json"});
  EXPECT_EQ(cwd.read("creature_resists.json"), table_from_local_archive());
}

TEST(FullJob, KeepLeavesTheArchiveAndTheDumpBesideTheTable) {
  LocalServer server(sample_release_routes());
  TempDir cwd;
  RunResult result = run_against(server, cwd.path(), {"-k"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(names_in(cwd.path()),
            (std::set<std::string>{"creature_resists.json", "sample-world.sql", "sample-world.zip"}));
  EXPECT_EQ(cwd.read("sample-world.zip"), read_file(source_path("examples/sample-world.zip")));
  EXPECT_EQ(cwd.read("sample-world.sql"), read_file(source_path("examples/sample-world.sql")));
  EXPECT_EQ(cwd.read("creature_resists.json"), table_from_local_archive());
}

TEST(FullJob, FailedExtractionKeepsTheDownloadedFileEvenWithoutKeep) {
  json routes = sample_release_routes();
  routes["/storage/sample-world.zip"] = {{"body", "this is no ZIP archive"}};
  LocalServer server(routes);
  TempDir cwd;
  RunResult result = run_against(server, cwd.path(), {});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err.find("Done, bestie!"), std::string::npos);
  EXPECT_EQ(names_in(cwd.path()), std::set<std::string>{"sample-world.zip"});
  EXPECT_EQ(cwd.read("sample-world.zip"), "this is no ZIP archive");
}

}  // namespace
}  // namespace vexmark::testing
