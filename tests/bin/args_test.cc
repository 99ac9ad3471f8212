// The parsed values that land in Args, for the accepted forms of each option.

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

TEST(Args, ValueFormsAllLandTheSameValue) {
  const std::vector<std::vector<std::string>> forms = {
      {"-o", "out.json"}, {"-oout.json"}, {"-o=out.json"}, {"--output", "out.json"}, {"--output=out.json"},
  };
  for (const auto& argv : forms) {
    EXPECT_EQ(parse_ok(argv).output, "out.json") << argv[0];
  }
}

TEST(Args, EveryOptionTogether) {
  Args args = parse_ok({"-k", "-b", "-", "--input", "world.zip", "-o", "-"});
  EXPECT_EQ(args.output, "-");
  EXPECT_EQ(args.binary, "-");
  EXPECT_EQ(args.input, std::filesystem::path("world.zip"));
  EXPECT_TRUE(args.keep);
}

TEST(Args, ShortFlagsClusterWithAValueOption) {
  Args args = parse_ok({"-ki", "dump.sql"});
  EXPECT_TRUE(args.keep);
  EXPECT_EQ(args.input, std::filesystem::path("dump.sql"));
}

TEST(Args, InputTakesAnyBytes) { EXPECT_EQ(parse_ok({"-i", "caf\xE9.sql"}).input->native(), "caf\xE9.sql"); }

}  // namespace
}  // namespace vexmark
