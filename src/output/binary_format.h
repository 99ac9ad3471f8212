#pragma once
// The compact binary table: one 8-byte record per creature, no header, no
// trailer, records by ascending class id.
//
// A record is a little-endian 64-bit integer; bit 0 is the least significant.
//
//    byte 0     byte 1     byte 2     byte 3     byte 4     byte 5     byte 6     byte 7
//  +----------+----------+----------+----------+----------+----------+----------+----------+
//  | id  0-7  | id  8-15 | id 16-23 | bludg|pie| acid|sla | fire|cold| neth|ele | type 0-7 |
//  +----------+----------+----------+----------+----------+----------+----------+----------+
//                                    high  low
//
//   bits  0-23  class id modulo 2^24      bits 40-43  cold
//   bits 24-27  pierce                    bits 44-47  fire
//   bits 28-31  bludgeon                  bits 48-51  electric
//   bits 32-35  slash                     bits 52-55  nether
//   bits 36-39  acid                      bits 56-63  creature type modulo 256
//
// In each byte of resists the first named kind sits in the low nibble (byte 3:
// pierce low, bludgeon high). The resist order is the format's own, not that of
// RESIST_KINDS. A level L from 0 to 15 stands for the multiplier L / 15; a
// resist the creature lacks is written as 15, the level of the neutral 1.0.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/creature.h"

namespace vexmark {

inline constexpr std::size_t BINARY_RECORD_SIZE = 8;
using BinaryRecord = std::array<std::uint8_t, BINARY_RECORD_SIZE>;

struct BinaryResistField {
  std::string_view name;  // the resist name as stored in ResistMap
  unsigned shift;         // the position of its nibble in the record
};

// The eight resist nibbles, from bit 24 upwards.
inline constexpr std::array<BinaryResistField, RESIST_KIND_COUNT> BINARY_RESIST_FIELDS{{
    {"pierce", 24},
    {"bludgeon", 28},
    {"slash", 32},
    {"acid", 36},
    {"cold", 40},
    {"fire", 44},
    {"electric", 48},
    {"nether", 52},
}};

// The level (0 to 15) of the resist `name`: 15 when absent, else the value
// times 15 rounded half away from zero and clamped to 0..15; NaN gives 0.
std::uint8_t quantize_resist(const ResistMap& resists, std::string_view name);

// The record of one creature.
BinaryRecord encode_binary_record(std::uint32_t class_id, const CreatureResists& creature);

}  // namespace vexmark
