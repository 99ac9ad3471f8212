/*
 * Checks CP437 decoding to UTF-8 on both sides of 0x80.
 */
#include "platform/zip/cp437.h"

#include <gtest/gtest.h>

namespace vexmark {
namespace {

TEST(Cp437, MapsTheUpperHalfOfCodePage437) {
  EXPECT_EQ(cp437_to_utf8("A\x7f"), "A\x7f");
  // Byte 0xFF becomes a no-break space, U+00A0.
  EXPECT_EQ(cp437_to_utf8("\x80\x9e\xb0\xe1\xfb\xff"), "\u00c7\u20a7\u2591\u00df\u221a\u00a0");
}

}  // namespace
}  // namespace vexmark
