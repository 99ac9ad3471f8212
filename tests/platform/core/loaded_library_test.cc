#include "platform/core/loaded_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vexmark::testing {
namespace {

TEST(LoadedLibrary, GivesTheFunctionsOfALibraryItCouldLoad) {
  const LoadedLibrary c("libc.so.6");
  EXPECT_EQ(c.error(), "");
  auto* length = c.function<decltype(::strlen)>("strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("vexmark"), 7U);
  EXPECT_EQ(c.function<decltype(::strlen)>("no_such_function_anywhere"), nullptr);
}

// A library that is not installed is no crash: every function is missing and
// the loader's words say why, naming it.
TEST(LoadedLibrary, SaysWhyALibraryCouldNotBeLoaded) {
  const LoadedLibrary missing("libvexmark-not-installed.so.0");
  EXPECT_EQ(missing.function<decltype(::strlen)>("strlen"), nullptr);
  EXPECT_NE(missing.error().find("libvexmark-not-installed.so.0"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace vexmark::testing
