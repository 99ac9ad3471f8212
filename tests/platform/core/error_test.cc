/*
 * Checks how an error report is laid out for different numbers of causes, and how an error travels
 * through functions that return Result or Status. Three small functions built on each other give
 * the TRY macros a value to unwrap and an error to hand on.
 */
#include "platform/core/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace vexmark {
namespace {

TEST(ErrorReport, LaysOutCausesByTheirCount) {
  struct Case {
    const char* what;
    Error error;
    const char* report;
  };
  const Case cases[] = {
      {"no cause", Error("boom"), "Error: boom\n"},
      {"one cause", Error("boom", {"deeper"}), "Error: boom\n\nCaused by:\n    deeper\n"},
      {"two causes", Error("boom", {"first", "second"}),
       "Error: boom\n\nCaused by:\n    0: first\n    1: second\n"},
      {"one cause over lines", Error("boom", {"line one\nline two"}),
       "Error: boom\n\nCaused by:\n    line one\n    line two\n"},
      {"numbered cause over lines", Error("boom", {"a\nb", "c"}),
       "Error: boom\n\nCaused by:\n    0: a\n       b\n    1: c\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_error_report(c.error), c.report) << c.what;
  }
}

// Eleven causes carry the indexes 0 to 10, the fewest that reach two digits: 9 gets four spaces
// before it and 10 gets three, so the colons line up.
TEST(ErrorReport, NumbersRightAlignedInFiveColumns) {
  std::vector<std::string> causes(11, "x");
  std::string report = format_error_report(Error("boom", causes));
  EXPECT_NE(report.find("\n    9: x\n   10: x\n"), std::string::npos) << report;
}

TEST(ErrorValue, OperatingSystemErrorsCarryTheSystemDescriptionOnly) {
  EXPECT_EQ(Error::from_errno(ENOENT).message(), "No such file or directory");
  EXPECT_TRUE(Error::from_errno(ENOSPC).causes().empty());
}

Result<int> half(int n) {
  if (n % 2 != 0) return Error("odd");
  return n / 2;
}

// For 8 the steps give 4, then 2. For 6 the first gives 3 and the second returns "odd" before q is
// used.
Result<int> quarter(int n) {
  TRY_ASSIGN(int h, half(n));
  TRY_ASSIGN(int q, half(h));
  return q;
}

Status check_even(int n) {
  // The halved number is dropped; only an error leaves here, moving from a Result<int> into a
  // Status.
  TRY(half(n));
  return {};
}

TEST(ErrorValue, TryPassesTheFirstErrorUpUnchanged) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error().message(), "odd");
  EXPECT_TRUE(check_even(4).ok());
  EXPECT_EQ(check_even(3).error().message(), "odd");
}

}  // namespace
}  // namespace vexmark
