// A table that cannot be made is refused before the lookup, the download, the
// extraction and the scan, with an error that names it, and the run changes
// no file.

#include <algorithm>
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

// Every name under `dir`, hidden ones included, with the content of each file.
std::string snapshot(const fs::path& dir) {
  std::string out;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) paths.push_back(entry.path());
  // Directory iteration has no fixed order; sorting makes two snapshots of an unchanged tree equal
  // strings.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    out += path.lexically_relative(dir).string();
    // is_regular_file follows links, so the dangling link made below is listed by name alone, as a
    // directory is, and is not opened.
    if (fs::is_regular_file(path)) out += " = " + read_file(path);
    out += "\n";
  }
  return out;
}

TEST(EarlyRefusal, ATableThatCannotBeMadeIsRefusedBeforeAnyWork) {
  TempDir inputs;
  const std::string dump = creature_dump(3);
  const fs::path zip = inputs.write("world.zip", make_zip({deflated_entry("world.sql", dump)}));
  const fs::path sql = inputs.write("world.sql", dump);
  nlohmann::json document = {
      {"assets", {{{"name", "world.zip"}, {"browser_download_url", "{base}/download"}}}}};
  // Offers a release and its archive, so that a run that went on to the lookup or the download
  // would show up in the request count.
  LocalServer server(
      {{LATEST_RELEASE_PATH, {{"body", document.dump()}}}, {"/download", {{"body_file", zip.string()}}}});
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string missing = ": No such file or directory\n";
  // In the second case out.json could be made but the binary table could not; the snapshot check
  // then shows that no out.json is left behind. dangling.json fails because its target's directory
  // is missing, not because it is a link.
  const Case cases[] = {
      {{"-o", "missing/dir/x.json"}, "Error: Cannot create missing/dir/x.json" + missing},
      {{"-o", "out.json", "-b", "missing/x.bin"}, "Error: Cannot create missing/x.bin" + missing},
      {{"-o", "folder"}, "Error: Cannot create folder: Is a directory\n"},
      {{"-o", "-", "-b", "file.txt/x.bin"}, "Error: Cannot create file.txt/x.bin: Not a directory\n"},
      {{"-o", "dangling.json"}, "Error: Cannot create dangling.json" + missing},
      // The local routes refuse it before the extraction and the scan.
      {{"-i", zip.string(), "-o", "missing/x.json"}, "Error: Cannot create missing/x.json" + missing},
      {{"-i", sql.string(), "-b", "missing/x.bin"}, "Error: Cannot create missing/x.bin" + missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    fs::create_directory(dir / "folder");
    dir.write("file.txt", "a file of the user's\n");
    // The JSON table's name when -o is not given, as in the last case: its old content must
    // outlive the refusal.
    dir.write("creature_resists.json", "{}\n");
    fs::create_symlink("missing/target.json", dir / "dangling.json");
    const std::string before = snapshot(dir.path());
    // One server serves all the cases, so the count is compared with its value just before this
    // run.
    const std::size_t requests_before = server.requests().size();
    RunOptions options;
    options.cwd = dir.path();
    options.env = server.client_environment();
    const RunResult r = run_vexmark(c.args, options);
    EXPECT_EQ(r.exit_status, 1);
    // The match is exact: an "Extracting" or "Parsing SQL file" line ahead of the error would mean
    // that work had begun.
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(server.requests().size(), requests_before);
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

}  // namespace
}  // namespace vexmark::testing
