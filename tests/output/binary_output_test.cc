/*
 * Checks how creature resists become compact 8-byte records and how a table of them is written to
 * a file. Each resist is first scaled to a level from 0 to 15, then eight levels are packed two to
 * a byte between a three-byte class id and a one-byte creature type. The tests follow that path
 * from one level, through one record, to the bytes on disk, which are compared as hex text.
 */
#include "output/binary_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "output/binary_format.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace vexmark {
namespace {

// RESIST_KINDS indices, by name, for building records.
enum Kind : std::size_t { SLASH, PIERCE, BLUDGEON, FIRE, COLD, ACID, ELECTRIC, NETHER };

std::string hex(const std::string& bytes) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  for (char byte : bytes) {
    // Plain char may be signed, so a byte such as F9 could shift to a negative index into DIGITS
    // without this cast.
    const auto c = static_cast<unsigned char>(byte);
    if (!out.empty()) out.push_back(' ');
    out.push_back(DIGITS[c >> 4]);
    out.push_back(DIGITS[c & 0xF]);
  }
  return out;
}

std::string hex(const BinaryRecord& record) { return hex(std::string(record.begin(), record.end())); }

TEST(QuantizeResist, RoundsFifteenthsHalfAwayFromZeroAndClamps) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    int level;
  } cases[] = {
      {1.0, 15}, {2.0, 15},         {1.25, 15}, {inf, 15}, {0.0, 0},  {-0.5, 0},
      {-inf, 0}, {std::nan(""), 0}, {0.5, 8},  // 7.5 goes up
      {0.1, 2},  {0.0333, 0},       {0.034, 1}, {0.47, 7}, {0.8, 12}, {0.6, 9},
  };
  for (const auto& c : cases) {
    ResistMap resists;
    // Set by index but read back by name, so the order of Kind must agree with the resist names.
    resists.set(FIRE, c.value);
    EXPECT_EQ(quantize_resist(resists, "fire"), c.level) << c.value;
  }
}

// An absent resist reads as 1.0 would, level 15, while a stored 0.0 stays 0.
TEST(QuantizeResist, GivesTheNeutralLevelForAnAbsentResist) {
  ResistMap resists;
  resists.set(SLASH, 0.0);
  EXPECT_EQ(quantize_resist(resists, "pierce"), 15);
  EXPECT_EQ(quantize_resist(resists, "slash"), 0);
}

TEST(BinaryRecord, EncodesTheWorkedExamples) {
  CreatureResists first("Worked");
  first.creature_type = 31;
  for (auto [kind, value] : {std::pair{SLASH, 0.8},
                             {PIERCE, 0.6},
                             {BLUDGEON, 1.0},
                             {FIRE, 0.1},
                             {COLD, 0.0},
                             {ACID, 1.0},
                             {ELECTRIC, 0.47},
                             {NETHER, 0.5}}) {
    first.set_resist(kind, value);
  }
  // 4660 is 0x1234, stored low byte first. Pierce 9 and slash 12 are the low halves of F9 and FC;
  // 20 is fire then cold, 87 nether then electric, and 1F is type 31.
  EXPECT_EQ(hex(encode_binary_record(4660, first)), "34 12 00 F9 FC 20 87 1F");

  CreatureResists sample("Sample Beast");
  sample.creature_type = 7;
  sample.set_resist(SLASH, 0.5);
  sample.set_resist(FIRE, 1.25);
  EXPECT_EQ(hex(encode_binary_record(1001, sample)), "E9 03 00 FF F8 FF FF 07");
}

TEST(BinaryRecord, KeepsTheLowBitsOfClassIdAndCreatureType) {
  const struct {
    std::uint32_t class_id;
    std::uint32_t creature_type;
    const char* bytes;
  } cases[] = {
      {16777215, 255, "FF FF FF F0 FF FF FF FF"},
      {16777221, 256, "05 00 00 F0 FF FF FF 00"},
      {4294967295u, 300, "FF FF FF F0 FF FF FF 2C"},
  };
  for (const auto& c : cases) {
    CreatureResists creature("x");
    creature.creature_type = c.creature_type;
    creature.set_resist(PIERCE, 0.0);
    EXPECT_EQ(hex(encode_binary_record(c.class_id, creature)), c.bytes) << c.class_id;
  }
}

TEST(WriteCompactBinary, WritesRecordsByFullClassIdAndAnnouncesTheFile) {
  testing::TempDir dir;
  CreatureRecords table;
  // Inserted in descending order. 16777221 must still come last, though its stored id, 5, is below
  // the FF FF FF before it.
  for (std::uint32_t id : {16777221u, 16777215u, 3u}) {
    CreatureResists creature("x");
    creature.creature_type = id & 0xFF;
    creature.set_resist(SLASH, 0.0);
    table.emplace(id, creature);
  }
  const std::string path = (dir / "out.bin").string();
  testing::write_file(path, std::string(100, 'z'));  // replaced, not overwritten in place
  testing::StderrCapture err;
  ASSERT_TRUE(write_compact_binary(table, path));
  EXPECT_EQ(err.text(), "Writing compact binary to " + path + "...\n");
  EXPECT_EQ(hex(testing::read_file(path)),
            "03 00 00 FF F0 FF FF 03 "
            "FF FF FF FF F0 FF FF FF "
            "05 00 00 FF F0 FF FF 05");
}

TEST(WriteCompactBinary, AnEmptyTableGivesAnEmptyFile) {
  testing::TempDir dir;
  const std::string path = (dir / "empty.bin").string();
  testing::StderrCapture err;
  ASSERT_TRUE(write_compact_binary(CreatureRecords{}, path));
  EXPECT_TRUE(dir.exists("empty.bin"));
  // With no header or trailer, zero records means zero bytes.
  EXPECT_EQ(testing::read_file(path), "");
}

}  // namespace
}  // namespace vexmark
