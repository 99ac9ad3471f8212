#pragma once
// The keys that the database holds after the rows read so far, as far as they
// decide what a later row does: a row of INSERT IGNORE is passed over when its
// key is held.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vexmark {

// The class ids of every `weenie` row read, creature or not, and the (class id,
// property type) keys of the property rows whose types the table takes: the
// resists and the creature type. Rows of other types change nothing whatever is
// held, so their keys are not kept.
class HeldKeys {
 public:
  // One bit per kind of key of a class id.
  enum class Key : std::uint8_t {
    weenie = 0,
    first_resist = 1,  // + the index into RESIST_KINDS
    creature_type = 9,
  };

  static constexpr unsigned resist_bit(std::size_t kind) {
    return static_cast<unsigned>(Key::first_resist) + static_cast<unsigned>(kind);
  }
  static constexpr unsigned bit(Key key) { return static_cast<unsigned>(key); }

  // Marks the key `bit` of `class_id` held; yields whether it was held already.
  // Inline for the ids already in the array: every row of the dump comes here.
  bool hold(std::uint32_t class_id, unsigned bit) {
    if (class_id >= dense_.size()) return hold_slow(class_id, bit);
    std::uint16_t& bits = dense_[class_id];
    const auto mask = static_cast<std::uint16_t>(1u << bit);
    const bool held = (bits & mask) != 0;
    bits = static_cast<std::uint16_t>(bits | mask);
    return held;
  }
  // Forgets the property keys of `class_id`, as the cascade of a replaced weenie
  // removes its property rows.
  void release_properties(std::uint32_t class_id);
  // Forgets every key of `class_id`: a deleted weenie and, by the cascade, its properties.
  void release_all(std::uint32_t class_id);

 private:
  // Class ids are small in every world dump: below this they index an array,
  // others go to a map, so that one large id costs no memory beyond its entry.
  static constexpr std::uint32_t DENSE_LIMIT = 1u << 20;

  bool hold_slow(std::uint32_t class_id, unsigned bit);
  std::uint16_t* bits_of(std::uint32_t class_id, bool create);

  std::vector<std::uint16_t> dense_;
  std::unordered_map<std::uint32_t, std::uint16_t> sparse_;
};

}  // namespace vexmark
