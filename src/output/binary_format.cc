/*
 * Packs a creature's id, resist levels and type into one 64-bit integer, then cuts it into bytes,
 * lowest first.
 */
#include "output/binary_format.h"

#include <algorithm>
#include <cmath>

namespace vexmark {

std::uint8_t quantize_resist(const ResistMap& resists, std::string_view name) {
  const double* value = resists.find(name);
  if (value == nullptr) return 15;
  // Caught before the clamp, which would let NaN through to an integer cast that is undefined for
  // it.
  if (std::isnan(*value)) return 0;
  // std::round takes halves away from zero, as the format wants (7.5 -> 8).
  const double level = std::clamp(std::round(*value * 15.0), 0.0, 15.0);
  return static_cast<std::uint8_t>(level);
}

BinaryRecord encode_binary_record(std::uint32_t class_id, const CreatureResists& creature) {
  std::uint64_t packed = class_id & 0xFFFFFFu;
  for (const auto& field : BINARY_RESIST_FIELDS) {
    // A level never exceeds 15, so it stays within its nibble: fire at 0.5 gives 8, in the high
    // half of byte 5.
    packed |= std::uint64_t{quantize_resist(creature.resists, field.name)} << field.shift;
  }
  packed |= std::uint64_t{creature.creature_type & 0xFFu} << 56;
  BinaryRecord record;
  for (std::size_t i = 0; i < BINARY_RECORD_SIZE; ++i) {
    record[i] = static_cast<std::uint8_t>(packed >> (8 * i));
  }
  return record;
}

}  // namespace vexmark
