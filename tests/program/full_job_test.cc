// A bare run and a run with -k against the local server: the whole job from the
// release lookup to the JSON table, and which files remain afterwards.

#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/format/sha256.h"
#include "support/local_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

using nlohmann::json;

// The sample world, served as the release's only asset behind a redirect,
// with the given `digest` member when not null.
json sample_release_routes(const std::string& asset_name = "sample-world.zip", const json& digest = nullptr) {
  const std::string archive = source_path("examples/sample-world.zip").string();
  // The braces around the object make "assets" an array of one: nlohmann reads a list of pairs
  // that start with strings as an object, and any other list as an array.
  json document = {{"assets", {{{"name", asset_name}, {"browser_download_url", "{base}/download/1"}}}}};
  // Without a digest the member is left out altogether, not written as null.
  if (!digest.is_null()) document["assets"][0]["digest"] = digest;
  // The body is the document already dumped to a string, so a test that wants to change it has to
  // parse it and dump it again.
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

// Names only, in a set, so the order of the directory does not matter. Names starting with a dot
// are included, which lets the tests notice a leftover work directory.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// The table the local route makes of the same archive: what the download
// route must make too.
std::string table_from_local_archive() {
  // The run has a directory of its own, so its table cannot mix with the caller's files. No -o is
  // given, which makes creature_resists.json the name to read.
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  RunResult result = run_vexmark({"-i", source_path("examples/sample-world.zip").string()}, options);
  // EXPECT, because a fatal ASSERT can only be used in a function returning void.
  EXPECT_EQ(result.exit_status, 0) << result.err;
  return dir.read("creature_resists.json");
}

std::string sha256_of(const std::string& bytes) {
  Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  return hash.hex_digest();
}

// What one complete download asks for, in order: the lookup, the asset's address and the place its
// redirect leads to.
const std::vector<std::string> LOOKUP_AND_DOWNLOAD = {LATEST_RELEASE_PATH, "/download/1",
                                                      "/storage/sample-world.zip"};

// The paths the server was asked for since it saw `before` requests.
std::vector<std::string> paths_since(const LocalServer& server, std::size_t before) {
  std::vector<std::string> paths;
  // The server's list covers all runs against it, so a test that shares one server between runs
  // notes the count first and passes it as `before`.
  const std::vector<SeenRequest> seen = server.requests();
  for (std::size_t i = before; i < seen.size(); ++i) paths.push_back(seen[i].path);
  return paths;
}

std::string regex_escape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // In the replacement "$&" stands for the matched character and the backslash for itself, so
  // "/tmp/a.b" becomes "/tmp/a\.b".
  return std::regex_replace(text, special, R"(\$&)");
}

TEST(FullJob, BareRunLeavesOnlyTheJsonTable) {
  LocalServer server(sample_release_routes());
  TempDir cwd;
  RunResult result = run_against(server, cwd.path(), {});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // The archive and the dump live in a private directory of the run.
  const std::string work = regex_escape((cwd / ".vexmark-").string()) + "[A-Za-z0-9]{6}";
  // regex_match has to cover the whole text. The closing "[^]*" takes the rest, line ends
  // included, which "." would not match.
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
  // Checked first because the subtraction below would wrap around on a shorter text and make
  // substr throw.
  ASSERT_GE(result.err.size(), closing.size());
  EXPECT_EQ(result.err.substr(result.err.size() - closing.size()), closing);
  // This also shows that the private directory is gone, as its dotted name would be listed.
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
  // Only the last route changes: the lookup and the redirect still work, so the run gets as far as
  // opening the archive and fails there.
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
      // The kept archive stays as it was downloaded, even though it cannot be opened; no dump and
      // no table stand beside it.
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
  LocalServer server(sample_release_routes("notes.txt"));
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "with -k" : "without -k");
    TempDir cwd;
    // One file for each name the release chooses: the asset's and its entry's.
    cwd.write("notes.txt", "my notes\n");
    cwd.write("sample-world.sql", "my own dump\n");
    RunResult result =
        run_against(server, cwd.path(), keep ? std::vector<std::string>{"-k"} : std::vector<std::string>{});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // The names are the same with and without -k, so only the contents checked below tell whose
    // files they are.
    EXPECT_EQ(names_in(cwd.path()),
              (std::set<std::string>{"creature_resists.json", "notes.txt", "sample-world.sql"}));
    EXPECT_EQ(cwd.read("notes.txt"),
              keep ? read_file(source_path("examples/sample-world.zip")) : "my notes\n");
    EXPECT_EQ(cwd.read("sample-world.sql"),
              keep ? read_file(source_path("examples/sample-world.sql")) : "my own dump\n");
  }
}

// Each is refused before the download (the asset's name) or before the
// extraction (the entry's), the working directory left as it was.
TEST(FullJob, KeepRefusesANameItCouldNotKeepBeforeTheWorkThatNeedsIt) {
  LocalServer server(sample_release_routes());
  struct Case {
    std::vector<std::string> args;
    std::string directory;  // made at this name first, when not empty
    std::string error;
    // Shows how far the run got: the lookup alone means that it was refused before the download,
    // all three requests that it was refused after it.
    std::vector<std::string> requests;
  };
  // The asset's name is known from the lookup, but the entry's only once the archive has arrived,
  // so the cases about sample-world.sql cost a download. The path "./sample-world.sql" is spelled
  // unlike the entry's name and must still be recognized as the same file.
  const std::vector<Case> cases = {
      {{"-k", "-o", "sample-world.zip"},
       "",
       "Refusing to keep sample-world.zip in the working directory: it is the --output file",
       {LATEST_RELEASE_PATH}},
      {{"-k", "-b", "./sample-world.sql"},
       "",
       "Refusing to keep sample-world.sql in the working directory: it is the --binary file",
       LOOKUP_AND_DOWNLOAD},
      {{"-k"},
       "sample-world.zip",
       "Refusing to keep sample-world.zip in the working directory: a directory stands at that name",
       {LATEST_RELEASE_PATH}},
      {{"-k"},
       "sample-world.sql",
       "Refusing to keep sample-world.sql in the working directory: a directory stands at that name",
       LOOKUP_AND_DOWNLOAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir cwd;
    // A table from an earlier run stands at the default output name; a refused run must leave its
    // content as it is.
    cwd.write("creature_resists.json", "{}\n");
    std::set<std::string> before{"creature_resists.json"};
    if (!c.directory.empty()) {
      std::filesystem::create_directory(cwd / c.directory);
      // A file inside shows that the directory is neither emptied nor replaced.
      cwd.write(c.directory + "/mine.txt", "kept\n");
      before.insert(c.directory);
    }
    // The server serves all cases, so the requests of this one are counted from here.
    const std::size_t seen = server.requests().size();
    RunResult result = run_against(server, cwd.path(), c.args);
    EXPECT_EQ(result.exit_status, 1);
    // The "...\n" in front demands that the error directly follows a status line, with nothing
    // reported between them.
    EXPECT_TRUE(result.err.ends_with("...\nError: " + c.error + "\n")) << result.err;
    EXPECT_EQ(paths_since(server, seen), c.requests);
    // The downloaded archive must be gone too in the cases that are refused after the download.
    EXPECT_EQ(names_in(cwd.path()), before);
    EXPECT_EQ(cwd.read("creature_resists.json"), "{}\n");
    if (!c.directory.empty()) {
      EXPECT_EQ(cwd.read(c.directory + "/mine.txt"), "kept\n");
    }
  }
}

TEST(FullJob, KeepTwiceDownloadsOnceAndWritesTheSameTables) {
  const std::string archive = read_file(source_path("examples/sample-world.zip"));
  // The digest is what lets the second run recognize the kept archive; the cases of the next test
  // show that without a matching one it downloads again.
  json routes = sample_release_routes("sample-world.zip", "sha256:" + sha256_of(archive));
  json document = json::parse(routes[LATEST_RELEASE_PATH]["body"].get<std::string>());
  // The true size of the archive, so the release describes the kept file consistently by size and
  // by digest.
  document["assets"][0]["size"] = archive.size();
  routes[LATEST_RELEASE_PATH]["body"] = document.dump();
  LocalServer server(routes);
  TempDir cwd;
  const std::vector<std::string> args = {"-k", "-b", "resists.bin"};
  RunResult first = run_against(server, cwd.path(), args);
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(paths_since(server, 0), LOOKUP_AND_DOWNLOAD);
  const std::string json_table = cwd.read("creature_resists.json");
  const std::string binary_table = cwd.read("resists.bin");

  RunResult second = run_against(server, cwd.path(), args);
  ASSERT_EQ(second.exit_status, 0) << second.err;
  // The first run accounts for the first three requests; after them only the new lookup may
  // follow.
  EXPECT_EQ(paths_since(server, LOOKUP_AND_DOWNLOAD.size()), std::vector<std::string>{LATEST_RELEASE_PATH});
  // The second run extracts the kept archive from the working directory, so its path appears here
  // without a private directory.
  EXPECT_TRUE(
      second.err.starts_with("Looking up latest release from ACEmulator/ACE-World-16PY-Patches...\n"
                             "sample-world.zip is up to date (sha256 matches the release): not downloaded\n"
                             "Extracting " +
                             (cwd / "sample-world.zip").string() + "...\n"))
      << second.err;
  EXPECT_EQ(names_in(cwd.path()), (std::set<std::string>{"creature_resists.json", "resists.bin",
                                                         "sample-world.sql", "sample-world.zip"}));
  EXPECT_EQ(cwd.read("sample-world.zip"), archive);
  EXPECT_EQ(cwd.read("sample-world.sql"), read_file(source_path("examples/sample-world.sql")));
  EXPECT_EQ(cwd.read("creature_resists.json"), json_table);
  EXPECT_EQ(cwd.read("resists.bin"), binary_table);
}

// Only a regular file with the release's bytes, under a sha256 digest, saves
// the download; a link is replaced as always, and what it leads to is left.
TEST(FullJob, KeepDownloadsAgainOverAKeptFileThatIsNotTheReleasesOwn) {
  const std::string archive = read_file(source_path("examples/sample-world.zip"));
  const std::string sha256 = "sha256:" + sha256_of(archive);
  struct Case {
    const char* title;
    json digest;
    bool link;  // the kept name is a link to a file with the release's bytes
    std::string kept;
  };
  // Each case breaks one condition for reusing the kept file. In the last one the bytes and the
  // digest both match, so only the link itself stands in the way. The 128 digits give the sha512
  // digest its proper length, though it is not the archive's.
  const Case cases[] = {
      {"other bytes", sha256, false, "an archive of an older release"},
      {"no digest", nullptr, false, archive},
      {"another algorithm", "sha512:" + std::string(128, 'a'), false, archive},
      {"a link", sha256, true, archive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A server for each case, as the digest is part of its routes; the requests can therefore be
    // counted from 0.
    LocalServer server(sample_release_routes("sample-world.zip", c.digest));
    TempDir cwd;
    TempDir elsewhere;
    if (c.link) {
      elsewhere.write("world.zip", c.kept);
      // The link leads to the right bytes, so a check that simply followed it would skip the
      // download.
      std::filesystem::create_symlink(elsewhere / "world.zip", cwd / "sample-world.zip");
    } else {
      cwd.write("sample-world.zip", c.kept);
    }
    RunResult result = run_against(server, cwd.path(), {"-k"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(paths_since(server, 0), LOOKUP_AND_DOWNLOAD);
    EXPECT_NE(result.err.find("Downloading sample-world.zip...\n"), std::string::npos) << result.err;
    // A regular file has taken the link's place, instead of the download being written through it.
    EXPECT_FALSE(std::filesystem::is_symlink(cwd / "sample-world.zip"));
    EXPECT_EQ(cwd.read("sample-world.zip"), archive);
    if (c.link) {
      EXPECT_EQ(elsewhere.read("world.zip"), c.kept);
    }
  }
}

// An asset named like its own entry: the dump would replace the archive, kept
// or just downloaded; the archive is what stays.
TEST(FullJob, AnEntryNamedLikeTheArchiveIsRefusedAlsoWhenTheKeptArchiveIsUsed) {
  const std::string archive = read_file(source_path("examples/sample-world.zip"));
  // The asset is named like the entry inside it, and the digest matches, so a kept copy is used
  // without a download.
  LocalServer server(sample_release_routes("sample-world.sql", "sha256:" + sha256_of(archive)));
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "downloaded");
    TempDir cwd;
    if (kept) cwd.write("sample-world.sql", archive);
    RunResult result = run_against(server, cwd.path(), {"-k"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.err.ends_with(
        "...\nError: refusing to extract entry sample-world.sql over the archive it comes from\n"))
        << result.err;
    // The message must appear when the archive was kept and must not when it was downloaded, which
    // proves that each pass took its own route to the same refusal.
    EXPECT_EQ(result.err.find("sample-world.sql is up to date") != std::string::npos, kept) << result.err;
    EXPECT_EQ(names_in(cwd.path()), std::set<std::string>{"sample-world.sql"});
    // Despite its name the file still holds the ZIP archive's bytes, not the dump.
    EXPECT_EQ(cwd.read("sample-world.sql"), archive);
  }
}

TEST(FullJob, ALinkNamedLikeTheAssetIsLeftAlone) {
  LocalServer server(sample_release_routes());
  TempDir cwd;
  TempDir elsewhere;
  elsewhere.write("important.txt", "precious\n");
  // Both names the run might write to, the archive's and the dump's, lead to the same file outside
  // the working directory.
  std::filesystem::create_symlink(elsewhere / "important.txt", cwd / "sample-world.zip");
  std::filesystem::create_symlink(elsewhere / "important.txt", cwd / "sample-world.sql");
  RunResult result = run_against(server, cwd.path(), {});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // Writing through either link would have changed this file; the two checks below rule out that a
  // link was replaced instead.
  EXPECT_EQ(elsewhere.read("important.txt"), "precious\n");
  EXPECT_TRUE(std::filesystem::is_symlink(cwd / "sample-world.zip"));
  EXPECT_TRUE(std::filesystem::is_symlink(cwd / "sample-world.sql"));
}

}  // namespace
}  // namespace vexmark::testing
