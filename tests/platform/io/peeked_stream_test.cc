#include "platform/io/peeked_stream.h"

#include <gtest/gtest.h>

#include "support/byte_streams.h"

namespace vexmark::testing {
namespace {

// The bytes looked at come first in what the stream gives, then the rest; a
// source that ends or fails before the look is over gives its end or its error
// after them, as it would have.
TEST(PeekedStream, GivesTheBytesLookedAtThenTheRest) {
  struct Case {
    const char* what;
    std::string text;
    Status end;
    std::string head;      // what a look at 4 bytes sees
    std::string expected;  // what drain() gives after it
  };
  const Case cases[] = {
      {"a long source", "PK\x03\x04 and more", {}, "PK\x03\x04", "PK\x03\x04 and more"},
      {"a short source", "PK", {}, "PK", "PK"},
      {"an empty source", "", {}, "", ""},
      {"a source failing early", "PK", Error("device gone"), "PK", "PKerror: device gone"},
      {"a source failing later", "PK\x03\x04 and more", Error("device gone"), "PK\x03\x04",
       "PK\x03\x04 and moreerror: device gone"},
  };
  for (const Case& c : cases) {
    TextStream source(c.text, 1, c.end);  // a byte a time, as a slow pipe gives it
    PeekedStream stream(source);
    EXPECT_EQ(stream.peek(4), c.head) << c.what;
    EXPECT_EQ(stream.peek(2), c.head.substr(0, 2)) << c.what;  // a second look reads nothing more
    EXPECT_EQ(drain(stream, 3), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vexmark::testing
