// The program's options table and the Args record its matches land in. The
// parser's own forms (clusters, attached values) are tested in tests/platform.

#include "bin/vexmark/args.h"

#include <gtest/gtest.h>

namespace vexmark {
namespace {

Args parse_ok(const std::vector<std::string>& argv) {
  cli::Outcome outcome = cli::parse(command(), "vexmark", argv);
  EXPECT_TRUE(outcome.matches.has_value()) << outcome.standard_error;
  if (!outcome.matches) return {};
  return args_from_matches(*outcome.matches);
}

TEST(Args, NoArgumentsGiveTheDefaults) {
  Args args = parse_ok({});
  EXPECT_EQ(args.output, "creature_resists.json");
  EXPECT_FALSE(args.binary);
  EXPECT_FALSE(args.input);
  EXPECT_FALSE(args.keep);
}

TEST(Args, EveryOptionTogether) {
  Args args = parse_ok({"-k", "-b", "-", "--input", "world.zip", "-o", "-"});
  EXPECT_EQ(args.output, "-");
  EXPECT_EQ(args.binary, "-");
  EXPECT_EQ(args.input, std::filesystem::path("world.zip"));
  EXPECT_TRUE(args.keep);
}

TEST(Args, InputTakesAnyBytes) { EXPECT_EQ(parse_ok({"-i", "caf\xE9.sql"}).input->native(), "caf\xE9.sql"); }

}  // namespace
}  // namespace vexmark
