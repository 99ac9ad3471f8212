// How a local input is classified: only a final component whose extension is
// exactly "zip" is extracted; everything else goes to the scanner as it is.

#include "bin/vexmark/run.h"

#include <gtest/gtest.h>

namespace vexmark {
namespace {

TEST(InputRoute, OnlyALowerCaseZipExtensionIsExtracted) {
  struct Case {
    const char* input;
    bool zip;
  };
  const Case cases[] = {
      {"world.zip", true},       {"/data/world.zip", true},
      {"archive.tar.zip", true}, {"dir.zip/world.zip", true},
      {"world.ZIP", false},      {"world.Zip", false},
      {"dump.sql", false},       {"dump", false},
      {"dump.", false},          {".zip", false},
      {"dir/.zip", false},       {"dir.zip/dump", false},
      {"world.zip.sql", false},  {"..zip", true},
      {"world.zip/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_zip_input(c.input), c.zip) << c.input;
  }
}

}  // namespace
}  // namespace vexmark
