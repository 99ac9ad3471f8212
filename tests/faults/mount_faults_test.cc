// Faults that need a file system of their own: a tiny full one and a read-only
// one, mounted in a private mount namespace. They run only where the test may
// create such a namespace (root, or unprivileged user namespaces), and say so
// when skipped.

#include <gtest/gtest.h>

#include "faults/fixtures.h"
#include "faults/zip_fixture.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

const char* const UNSHARE = "/usr/bin/unshare";

// Mounts a tmpfs with options $1 on $2, extracts archive $4 there with binary $3,
// and lists what is left inside the namespace, before the mount goes away with it.
const char* const SCRIPT =
    "mount -t tmpfs -o \"$1\" none \"$2\" && cd \"$2\" && \"$3\" -i \"$4\"; s=$?;"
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
  struct Case {
    const char* mount_options;
    bool scan_started;  // whether the scan began before the failure
    const char* error;
    const char* left;  // the files on the mount afterwards, with their sizes
  };
  const Case cases[] = {
      // A dump cut short by the full disk never appears under its name.
      {"size=64k", true, "Error: No space left on device\n", ""},
      {"ro", false, "Error: Read-only file system\n", ""},
  };
  TempDir dir;
  // Some 400 KiB of dump: several times what the small mount holds.
  const auto zip = dir.write("world.zip", make_zip({deflated_entry("world.sql", creature_dump(3000))}));
  std::filesystem::create_directory(dir / "mnt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mount_options);
    RunOptions options;
    options.program = UNSHARE;
    options.argv0 = "unshare";
    RunResult r = run_vexmark({"-rm", "/bin/sh", "-c", SCRIPT, "sh", c.mount_options, (dir / "mnt").string(),
                               vexmark_launcher().string(), zip.string()},
                              options);
    EXPECT_EQ(r.exit_status, 1);
    const std::string scanning = "Parsing SQL file: " + (dir / "mnt" / "world.sql").string() + "\n";
    EXPECT_EQ(r.err, "Extracting " + zip.string() + "...\n" + (c.scan_started ? scanning : "") + c.error);
    EXPECT_EQ(r.out, c.left);
  }
}

}  // namespace
}  // namespace vexmark::testing
