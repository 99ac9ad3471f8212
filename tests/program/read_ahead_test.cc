// The download route reads the archive while it arrives, and must end as if it
// had not: every archive served by the local server gives the status lines,
// the errors, the tables and the kept files that the same archive gives when
// read from disk, whether or not what was read ahead is the entry that the
// central directory chooses.

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/fs/file.h"
#include "platform/zip/byte_source.h"
#include "platform/zip/zip_reader.h"
#include "support/local_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

using nlohmann::json;

// Every archive of the ZIP reader's tests, the archive stage's and this route's own, and the
// sample world.
std::vector<std::filesystem::path> served_archives() {
  std::vector<std::filesystem::path> archives = {source_path("examples/sample-world.zip")};
  for (const char* folder : {"tests/archive/data", "tests/platform/zip/data", "tests/program/data"}) {
    for (const auto& entry : std::filesystem::directory_iterator(source_path(folder)))
      if (entry.path().extension() == ".zip") archives.push_back(entry.path());
  }
  std::sort(archives.begin(), archives.end());
  return archives;
}

// One release per archive, each under a prefix of its own: "/N" is the API
// base of the Nth.
json routes_for(const std::vector<std::filesystem::path>& archives) {
  json routes = json::object();
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const std::string prefix = fmt::format("/{}", i);
    json document = {{"assets",
                      {{{"name", archives[i].filename().string()},
                        {"browser_download_url", "{base}" + prefix + "/asset"}}}}};
    routes[prefix + LATEST_RELEASE_PATH] = {{"body", document.dump()}};
    routes[prefix + "/asset"] = {{"body_file", archives[i].string()}};
  }
  return routes;
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// What a run left in its working directory, each regular file with its bytes.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), dir).string()] = read_file(entry.path());
  }
  return files;
}

// Without -k the dump is never written, so it needs no directory: the run
// from disk is given the directories of the archive's entry names, so that
// the two routes meet the same work.
void make_entry_directories(const std::filesystem::path& archive, const std::filesystem::path& dir) {
  Result<File> file = File::open_read(archive);
  if (!file) return;
  Result<FileByteSource> source = FileByteSource::open(file.value());
  if (!source) return;
  Result<ZipArchive> opened = ZipArchive::open(source.value());
  if (!opened) return;
  for (std::size_t i = 0; i < opened.value().entry_count(); ++i) {
    const std::filesystem::path name(opened.value().entry(i).name);
    const std::string parent = name.parent_path().string();
    if (name.is_relative() && !parent.empty() && parent.find("..") == std::string::npos &&
        parent.find('\0') == std::string::npos)
      std::filesystem::create_directories(dir / parent);
  }
}

std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done).append(to);
    done = at + from.size();
  }
  return out.append(text, done, std::string::npos);
}

// The download run's standard error from the extraction on, its private
// directory and working directory both written as "HERE".
std::string after_download(const std::string& err, const std::filesystem::path& cwd) {
  static const std::regex download_lines(
      "^Looking up latest release from ACEmulator/ACE-World-16PY-Patches\\.\\.\\.\n"
      "Downloading [^\n]*\\.\\.\\.\n");
  static const std::regex private_directory("/\\.vexmark-[A-Za-z0-9]{6}");
  const std::string rest =
      std::regex_replace(err, download_lines, "", std::regex_constants::format_first_only);
  return replaced(std::regex_replace(rest, private_directory, ""), cwd.string(), "HERE");
}

TEST(ReadAhead, EveryArchiveServedEndsAsTheSameArchiveReadFromDisk) {
  const std::vector<std::filesystem::path> archives = served_archives();
  LocalServer server(routes_for(archives));
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const std::filesystem::path& archive = archives[i];
    const std::string asset = archive.filename().string();
    for (bool keep : {false, true}) {
      SCOPED_TRACE(asset + (keep ? " with -k" : " without -k"));
      std::vector<std::string> args = {"-b", "resists.bin"};
      if (keep) args.emplace_back("-k");

      TempDir from_disk;
      write_file(from_disk / asset, read_file(archive));
      if (!keep) make_entry_directories(archive, from_disk.path());
      std::vector<std::string> local_args = args;
      local_args.insert(local_args.end(), {"-i", (from_disk / asset).string()});
      RunOptions local;
      local.cwd = from_disk.path();
      const RunResult expected = run_vexmark(local_args, local);

      TempDir downloaded;
      RunOptions remote;
      remote.cwd = downloaded.path();
      remote.env = server.client_environment();
      remote.env["VEXMARK_API_URL"] = fmt::format("{}/{}", server.base(), i);
      const RunResult got = run_vexmark(args, remote);

      EXPECT_EQ(got.exit_status, expected.exit_status) << got.err;
      EXPECT_EQ(after_download(got.err, downloaded.path()),
                replaced(expected.err, from_disk.path().string(), "HERE"));
      std::map<std::string, std::string> left = files_in(downloaded.path());
      std::map<std::string, std::string> wanted = files_in(from_disk.path());
      if (!keep) {
        // Only the tables stay; the archive and the dump are the run from disk's own.
        std::erase_if(wanted, [](const auto& file) {
          return file.first != "creature_resists.json" && file.first != "resists.bin";
        });
      }
      EXPECT_EQ(left, wanted);
      for (const std::string& name : names_in(downloaded.path()))
        EXPECT_EQ(name.find(".vexmark-"), std::string::npos) << name << " was left behind";
    }
  }
}

// A download that fails ends the run before any extraction, whatever was read
// ahead: no line of the extraction or of the scan, and nothing left.
TEST(ReadAhead, AFailedDownloadEndsTheRunWithItsOwnErrorAndLeavesNothing) {
  const std::string archive = read_file(source_path("examples/sample-world.zip"));
  struct Case {
    const char* title;
    json asset;  // beside the name and the URL
    json download;
    std::string error;  // the beginning of its report
  };
  const std::string zeros(64, '0');
  const std::vector<Case> cases = {
      {"a digest that does not match",
       {{"digest", "sha256:" + zeros}},
       {{"body_file", source_path("examples/sample-world.zip").string()}},
       "Error: The download of sample-world.zip does not match the release's digest: expected sha256:" +
           zeros + ", got sha256:"},
      {"a body cut short",
       json::object(),
       {{"body_file", source_path("examples/sample-world.zip").string()}, {"length", archive.size() + 100}},
       "Error: Transferred a partial file\n"},
  };
  for (const Case& c : cases) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.title) + (keep ? " with -k" : " without -k"));
      json asset = {{"name", "sample-world.zip"}, {"browser_download_url", "{base}/asset"}};
      asset.update(c.asset);
      LocalServer server(
          {{LATEST_RELEASE_PATH, {{"body", json{{"assets", {asset}}}.dump()}}}, {"/asset", c.download}});
      TempDir cwd;
      RunOptions options;
      options.cwd = cwd.path();
      options.env = server.client_environment();
      const RunResult result =
          run_vexmark(keep ? std::vector<std::string>{"-k"} : std::vector<std::string>{}, options);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_NE(result.err.find("...\n" + c.error), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find("Extracting"), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find("Parsing SQL file"), std::string::npos) << result.err;
      EXPECT_EQ(names_in(cwd.path()), std::set<std::string>{});
    }
  }
}

}  // namespace
}  // namespace vexmark::testing
