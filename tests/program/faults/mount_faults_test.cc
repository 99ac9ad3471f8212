// Faults that need a file system of their own: a tiny full one, a read-only
// one and an empty one over /proc, mounted in a private mount namespace. They run only where the test may
// create such a namespace (root, or unprivileged user namespaces), and say so
// when skipped.

#include <gtest/gtest.h>

#include <regex>

#include "program/faults/fixtures.h"
#include "program/faults/zip_fixture.h"
#include "support/local_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

const char* const UNSHARE = "/usr/bin/unshare";

// Mounts a file system of type $5 with options $1 on $2, extracts archive $4
// there with binary $3, under a file-size limit of $6 bytes when given, and
// lists what is left inside the namespace, before the mount goes away with it.
// The table goes to /dev/null, so that the extraction is what meets the mount.
const char* const SCRIPT =
    "mount -t \"$5\" -o \"$1\" none \"$2\" && cd \"$2\" && limit=\"$6\" && set -- \"$3\" -i \"$4\" -o "
    "/dev/null &&"
    " if [ -n \"$limit\" ]; then set -- prlimit --fsize=\"$limit\" -- \"$@\"; fi && \"$@\"; s=$?;"
    " for f in *; do [ -f \"$f\" ] && echo \"$f $(stat -c %s \"$f\")\"; done; exit $s";

bool can_mount_privately() {
  RunOptions options;
  options.program = UNSHARE;
  options.argv0 = "unshare";
  RunResult r = run_vexmark({"-rm", "/bin/sh", "-c", "mount -t tmpfs none /mnt"}, options);
  return r.exit_status == 0;
}

TEST(MountFaults, ExtractingOntoAFullOrReadOnlyFileSystemFails) {
  if (!std::filesystem::exists(UNSHARE) || !can_mount_privately()) {
    GTEST_SKIP() << "cannot mount a tmpfs in a private namespace here (needs root or user namespaces)";
  }
  TempDir dir;
  // Some 400 KiB of dump: several times what the small mount holds.
  const std::string content = creature_dump(3000);
  const auto zip = dir.write("world.zip", make_zip({deflated_entry("world.sql", content)}));
  const std::string written = "world.sql " + std::to_string(content.size()) + "\n";
  struct Case {
    const char* type;
    const char* mount_options;
    const char* size_limit;  // the file-size limit of the run, in bytes; none when empty
    bool scan_started;       // whether the scan began before the failure
    const char* failed;      // what could not be done to the dump; nothing when the run succeeds
    std::string error;       // after "Cannot ... {the dump}"
    std::string left;        // the files on the mount afterwards, with their sizes
  };
  const Case cases[] = {
      // A dump cut short by the full disk never appears under its name:
      // found when its room is asked for at once, or by the write that meets
      // the limit where the file system gives no room ahead (ramfs).
      {"tmpfs", "size=64k", "", true, "write to", ": No space left on device\n", ""},
      {"ramfs", "mode=0755", "100000", true, "write to", ": File too large\n", ""},
      {"tmpfs", "ro", "", false, "create", ": Read-only file system\n", ""},
      // A file system that gives no room ahead is no error.
      {"ramfs", "mode=0755", "", true, nullptr, "", written},
  };
  std::filesystem::create_directory(dir / "mnt");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.mount_options + " " + c.size_limit);
    RunOptions options;
    options.program = UNSHARE;
    options.argv0 = "unshare";
    RunResult r = run_vexmark({"-rm", "/bin/sh", "-c", SCRIPT, "sh", c.mount_options, (dir / "mnt").string(),
                               vexmark_launcher().string(), zip.string(), c.type, c.size_limit},
                              options);
    EXPECT_EQ(r.out, c.left);
    if (c.failed == nullptr) {
      EXPECT_EQ(r.exit_status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_status, 1);
    const std::string scanning = "Parsing SQL file: " + (dir / "mnt" / "world.sql").string() + "\n";
    const std::string dump = (dir / "mnt" / "world.sql").string();
    EXPECT_EQ(r.err, "Extracting " + zip.string() + "...\n" + (c.scan_started ? scanning : "") +
                         "Error: Cannot " + c.failed + " " + dump + c.error);
  }
}

// An archive's directory is outside input: a size that the disk could not
// hold does not fill it, nor turn the entry's own fault into a full disk.
TEST(MountFaults, AnEntryClaimingMoreThanTheDiskHoldsGivesItsOwnError) {
  if (!std::filesystem::exists(UNSHARE) || !can_mount_privately()) {
    GTEST_SKIP() << "cannot mount a tmpfs in a private namespace here (needs root or user namespaces)";
  }
  TempDir dir;
  // Some 13 KiB of dump that claims 1 MiB, on a mount of 64 KiB.
  const std::string content = creature_dump(100);
  const auto zip = dir.write("world.zip", make_zip({deflated_entry("world.sql", content, 1 << 20)}));
  std::filesystem::create_directory(dir / "mnt");
  RunOptions options;
  options.program = UNSHARE;
  options.argv0 = "unshare";
  RunResult r = run_vexmark({"-rm", "/bin/sh", "-c", SCRIPT, "sh", "size=64k", (dir / "mnt").string(),
                             vexmark_launcher().string(), zip.string(), "tmpfs", ""},
                            options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "Extracting " + zip.string() +
                       "...\nParsing SQL file: " + (dir / "mnt" / "world.sql").string() +
                       "\nError: invalid ZIP archive: entry world.sql is shorter than its declared size\n");
  EXPECT_EQ(r.out, "");
}

// Mounts a read-only tmpfs on $1 and runs binary $2 there with the arguments
// that follow.
const char* const READ_ONLY_SCRIPT = "mount -t tmpfs -o ro none \"$1\" && cd \"$1\" && shift && exec \"$@\"";

// On the download route the working directory holds the private directory and,
// by default, the table: a read-only one is refused before the lookup, naming
// the directory or the table and what failed.
TEST(MountFaults, AReadOnlyWorkingDirectoryIsRefusedBeforeTheLookup) {
  if (!std::filesystem::exists(UNSHARE) || !can_mount_privately()) {
    GTEST_SKIP() << "cannot mount a tmpfs in a private namespace here (needs root or user namespaces)";
  }
  LocalServer server(nlohmann::json{{LATEST_RELEASE_PATH, {{"body", "{}"}}}});
  TempDir dir;
  const std::filesystem::path mnt = dir / "mnt";
  std::filesystem::create_directory(mnt);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string read_only = ": Read-only file system\n";
  const Case cases[] = {
      {{}, "Error: Cannot create creature_resists.json" + read_only},
      {{"-o", (dir / "out.json").string()},
       "Error: Cannot create a private directory in " + mnt.string() + read_only},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    RunOptions options;
    options.program = UNSHARE;
    options.argv0 = "unshare";
    options.env = server.client_environment();
    std::vector<std::string> args{
        "-rm", "/bin/sh", "-c", READ_ONLY_SCRIPT, "sh", mnt.string(), vexmark_launcher().string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_vexmark(args, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(listing(dir.path()), "");
  }
}

// Mounts a tmpfs of options $1 on $2 and runs binary $3 there with the
// arguments that follow, then lists what is left, as SCRIPT does.
const char* const DOWNLOAD_SCRIPT =
    "mount -t tmpfs -o \"$1\" none \"$2\" && cd \"$2\" && b=\"$3\" && shift 3 && \"$b\" \"$@\"; s=$?;"
    " for f in *; do [ -f \"$f\" ] && echo \"$f $(stat -c %s \"$f\")\"; done; exit $s";

// The dump decoded while the archive downloads takes room on the same disk:
// where the archive fits but not the dump beside it, the download still
// completes and is kept, and the dump fails as it fails when read from a
// complete archive. The server pauses before the archive's last part, so that
// what is read ahead may run ahead of the download; the outcome is the same
// whether it does or not.
TEST(MountFaults, ADumpReadAheadLeavesTheDownloadItsRoom) {
  if (!std::filesystem::exists(UNSHARE) || !can_mount_privately()) {
    GTEST_SKIP() << "cannot mount a tmpfs in a private namespace here (needs root or user namespaces)";
  }
  // Some 400 KiB of dump, compressed to little, then 160 KiB that do not compress.
  std::string padding;
  std::uint32_t state = 12345;
  for (int i = 0; i < 160 * 1024; ++i) {
    state = state * 1103515245u + 12345u;
    padding.push_back(static_cast<char>(state >> 24));
  }
  const std::string archive =
      make_zip({deflated_entry("world.sql", creature_dump(3000)), stored_entry("padding.bin", padding)});
  TempDir dir;
  const auto served = dir.write("world.zip", archive);
  nlohmann::json asset = {{"name", "world.zip"}, {"browser_download_url", "{base}/asset"}};
  LocalServer server(
      {{LATEST_RELEASE_PATH, {{"body", nlohmann::json{{"assets", {asset}}}.dump()}}},
       {"/asset",
        {{"body_file", served.string()}, {"stall_after", archive.size() - 100 * 1024}, {"stall", 1}}}});
  const std::filesystem::path mnt = dir / "mnt";
  std::filesystem::create_directory(mnt);
  RunOptions options;
  options.program = UNSHARE;
  options.argv0 = "unshare";
  options.env = server.client_environment();
  const RunResult r = run_vexmark({"-rm", "/bin/sh", "-c", DOWNLOAD_SCRIPT, "sh", "size=320k", mnt.string(),
                                   vexmark_launcher().string(), "-k", "-o", "/dev/null"},
                                  options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("\nParsing SQL file: "), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("/world.sql: No space left on device\n")) << r.err;
  EXPECT_EQ(r.err.find("world.zip: No space left"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "world.zip " + std::to_string(archive.size()) + "\n");
}

// Hides /proc behind an empty tmpfs, then runs binary $2 in $1 with the
// arguments that follow.
const char* const NO_PROC_SCRIPT = "mount -t tmpfs none /proc && cd \"$1\" && shift && exec \"$@\"";

// Reading the archive while it arrives opens it again through /proc; where
// there is none, the download route does without and ends as it does with it.
TEST(MountFaults, TheDownloadRouteEndsTheSameWithoutProc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime reads /proc itself, and reports its absence";
#endif
  if (!std::filesystem::exists(UNSHARE) || !can_mount_privately()) {
    GTEST_SKIP() << "cannot mount a tmpfs in a private namespace here (needs root or user namespaces)";
  }
  TempDir dir;
  const auto served = dir.write("served.zip", make_zip({deflated_entry("world.sql", creature_dump(300))}));
  nlohmann::json asset = {{"name", "world.zip"}, {"browser_download_url", "{base}/asset"}};
  LocalServer server({{LATEST_RELEASE_PATH, {{"body", nlohmann::json{{"assets", {asset}}}.dump()}}},
                      {"/asset", {{"body_file", served.string()}}}});
  // Its lines with the private directory's random part taken out, the files
  // left and the table.
  std::string lines[2], left[2], table[2];
  for (bool hide_proc : {false, true}) {
    SCOPED_TRACE(hide_proc ? "without /proc" : "with /proc");
    const std::filesystem::path cwd = dir / (hide_proc ? "without" : "with");
    std::filesystem::create_directory(cwd);
    RunOptions options;
    options.env = server.client_environment();
    RunResult r;
    if (hide_proc) {
      options.program = UNSHARE;
      options.argv0 = "unshare";
      r = run_vexmark(
          {"-rm", "/bin/sh", "-c", NO_PROC_SCRIPT, "sh", cwd.string(), vexmark_launcher().string(), "-k"},
          options);
    } else {
      options.cwd = cwd;
      r = run_vexmark({"-k"}, options);
    }
    EXPECT_EQ(r.exit_status, 0) << r.err;
    lines[hide_proc] =
        std::regex_replace(r.err, std::regex(cwd.string() + "/\\.vexmark-[A-Za-z0-9]{6}"), "HERE");
    left[hide_proc] = listing(cwd);
    table[hide_proc] = read_file(cwd / "creature_resists.json");
  }
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_EQ(left[1], left[0]);
  EXPECT_TRUE(table[1] == table[0]);
}

}  // namespace
}  // namespace vexmark::testing
