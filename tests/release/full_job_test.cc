// A bare run and a run with -k against the local server: the whole job from the
// release lookup to the JSON table, and which files remain afterwards.

#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/local_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

using nlohmann::json;

// The sample world, served as the release's only asset behind a redirect.
json sample_release_routes(const std::string& asset_name = "sample-world.zip") {
  const std::string archive = source_path("examples/sample-world.zip").string();
  // The extra braces make assets an array holding one object. The literal {base} stays in the text
  // here, since these routes are built before the server that serves them.
  json document = {{"assets", {{{"name", asset_name}, {"browser_download_url", "{base}/download/1"}}}}};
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

// Takes bare names and does not descend. Names beginning with a dot are included, so a leftover
// .vexmark- directory would make a comparison fail; the set makes the iterator's unspecified order
// irrelevant.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// The table the local route makes of the same archive: what the download
// route must make too.
std::string table_from_local_archive() {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  RunResult result = run_vexmark({"-i", source_path("examples/sample-world.zip").string()}, options);
  // EXPECT rather than ASSERT, since a fatal assertion returns void and cannot be used in a
  // function that returns a string. After a failed run the read below is still attempted.
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return dir.read("creature_resists.json");
}

// Makes a path match itself literally inside a pattern: each special character gets a backslash
// before it, $& standing for the matched text, so /tmp/a.b becomes /tmp/a\.b. Unescaped, a dot in
// the path would match other characters too.
std::string regex_escape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

TEST(FullJob, BareRunLeavesOnlyTheJsonTable) {
  LocalServer server(sample_release_routes());
  TempDir cwd;
  RunResult result = run_against(server, cwd.path(), {});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // The archive and the dump live in a private directory of the run.
  const std::string work = regex_escape((cwd / ".vexmark-").string()) + "[A-Za-z0-9]{6}";
  // The archive is named after the asset and the dump after the entry inside it. regex_match must
  // cover the whole text, so the tail takes the rest of the output; [^]* is used because a dot
  // does not match a newline in this grammar.
  const std::regex start(
      "Looking up latest release from ACEmulator/ACE-World-16PY-Patches\\.\\.\\.\n"
      "Downloading sample-world\\.zip\\.\\.\\.\n"
      "Extracting " +
      work +
      "/sample-world\\.zip\\.\\.\\.\n"
      "Parsing SQL file: " +
      work +
      "/sample-world\\.sql\n"
      "[^]*");
  EXPECT_TRUE(std::regex_match(result.err, start)) << result.err;
  const std::string closing = "Done, bestie! Stay winning. \xF0\x9F\x92\x85\n";
  // A shorter output would make the unsigned subtraction below wrap and substr throw, so the test
  // stops here first.
  ASSERT_GE(result.err.size(), closing.size());
  EXPECT_EQ(result.err.substr(result.err.size() - closing.size()), closing);
  // The private directory must be gone as well, since names_in would list it.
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

TEST(FullJob, AFailedExtractionLeavesNothingWithoutKeepAndTheArchiveWithIt) {
  json routes = sample_release_routes();
  // Lookup and redirect still work and the final body alone changes, so the download succeeds and
  // the run fails at the archive.
  routes["/storage/sample-world.zip"] = {{"body", "this is no ZIP archive"}};
  LocalServer server(routes);
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "with -k" : "without -k");
    TempDir cwd;
    RunResult result =
        run_against(server, cwd.path(), keep ? std::vector<std::string>{"-k"} : std::vector<std::string>{});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.err.ends_with("...\nError: not a ZIP archive: no end of central directory record\n"))
        << result.err;
    EXPECT_EQ(result.err.find("Done, bestie!"), std::string::npos);
    if (keep) {
      EXPECT_EQ(names_in(cwd.path()), std::set<std::string>{"sample-world.zip"});
      EXPECT_EQ(cwd.read("sample-world.zip"), "this is no ZIP archive");
    } else {
      EXPECT_EQ(names_in(cwd.path()), std::set<std::string>{});
    }
  }
}

// A release may name its asset and its entry like anything: notes.txt holding
// sample-world.sql meets two files of the user's.
TEST(FullJob, NamesTheReleaseChoosesReplaceTheUsersFilesOnlyWithKeep) {
  // The asset's name changes while the entry keeps its own, so a kept archive goes to notes.txt
  // and a kept dump to sample-world.sql.
  LocalServer server(sample_release_routes("notes.txt"));
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "with -k" : "without -k");
    TempDir cwd;
    cwd.write("notes.txt", "my notes\n");
    cwd.write("sample-world.sql", "my own dump\n");
    RunResult result =
        run_against(server, cwd.path(), keep ? std::vector<std::string>{"-k"} : std::vector<std::string>{});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // The names are the same in both rounds, as the user's files stand where kept ones would go;
    // the contents checked next tell them apart.
    EXPECT_EQ(names_in(cwd.path()),
              (std::set<std::string>{"creature_resists.json", "notes.txt", "sample-world.sql"}));
    EXPECT_EQ(cwd.read("notes.txt"),
              keep ? read_file(source_path("examples/sample-world.zip")) : "my notes\n");
    EXPECT_EQ(cwd.read("sample-world.sql"),
              keep ? read_file(source_path("examples/sample-world.sql")) : "my own dump\n");
  }
}

TEST(FullJob, KeepRefusesATableNamedLikeTheAssetOrTheEntry) {
  LocalServer server(sample_release_routes());
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // One case clashes with the asset through -o, the other with the entry through -b. The ./ prefix
  // requires that another spelling of the same path is caught too.
  const std::vector<Case> cases = {
      {{"-k", "-o", "sample-world.zip"},
       "Refusing to keep sample-world.zip in the working directory: it is the --output file"},
      {{"-k", "-b", "./sample-world.sql"},
       "Refusing to keep sample-world.sql in the working directory: it is the --binary file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    TempDir cwd;
    // An earlier table under the default name: a refused run must neither replace nor remove it.
    cwd.write("creature_resists.json", "{}\n");
    RunResult result = run_against(server, cwd.path(), c.args);
    EXPECT_EQ(result.exit_status, 1);
    const std::string tail = "Error: " + c.error + "\n";
    ASSERT_GE(result.err.size(), tail.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail) << result.err;
    EXPECT_EQ(names_in(cwd.path()), std::set<std::string>{"creature_resists.json"});
    EXPECT_EQ(cwd.read("creature_resists.json"), "{}\n");
  }
}

TEST(FullJob, ALinkNamedLikeTheAssetIsLeftAlone) {
  LocalServer server(sample_release_routes());
  TempDir cwd;
  TempDir elsewhere;
  elsewhere.write("important.txt", "precious\n");
  // Both names a kept run would use now point outside the working directory; writing through
  // either link would overwrite important.txt.
  std::filesystem::create_symlink(elsewhere / "important.txt", cwd / "sample-world.zip");
  std::filesystem::create_symlink(elsewhere / "important.txt", cwd / "sample-world.sql");
  RunResult result = run_against(server, cwd.path(), {});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(elsewhere.read("important.txt"), "precious\n");
  // is_symlink looks at the link itself without following it, so a link replaced by a regular file
  // would fail here even with important.txt intact.
  EXPECT_TRUE(std::filesystem::is_symlink(cwd / "sample-world.zip"));
  EXPECT_TRUE(std::filesystem::is_symlink(cwd / "sample-world.sql"));
}

}  // namespace
}  // namespace vexmark::testing
