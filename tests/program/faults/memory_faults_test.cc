// Running out of memory is an error like any other: an endless line under an
// address-space limit ends the run with a report, not an abort.

#include <gtest/gtest.h>

#include "program/faults/fixtures.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

TEST(MemoryFaults, AnEndlessLineUnderAMemoryLimitFailsWithAReport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under an address-space limit";
#else
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  // /dev/zero never ends a line; 600 MB of address space ends the line's growth.
  RunResult r = run_shell("ulimit -v 600000 && exec \"$0\" \"$@\"", {"-i", "/dev/zero"}, options);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "Parsing SQL file: /dev/zero\nError: Cannot allocate memory\n");
  EXPECT_EQ(listing(dir.path()), "");
#endif
}

}  // namespace
}  // namespace vexmark::testing
