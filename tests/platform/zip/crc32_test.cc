/*
 * Checks the running CRC-32 against its standard check value.
 */
#include "platform/zip/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace vexmark {
namespace {

TEST(Crc32, ComputesTheZipCrc32InPieces) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32_update(0, check.data(), check.size()), 0xCBF43926u);
  // The first result seeds the second call, so splitting 4 + 5 changes nothing.
  EXPECT_EQ(crc32_update(crc32_update(0, check.data(), 4), check.data() + 4, 5), 0xCBF43926u);
  EXPECT_EQ(crc32_update(0, nullptr, 0), 0u);
}

}  // namespace
}  // namespace vexmark
