/*
 * Finds the 16-bit mask of a class id and sets or clears its key bits; marking creates a missing
 * entry, while releasing leaves an id without one alone.
 */
#include "scan/held_keys.h"

#include <algorithm>

namespace vexmark {

namespace {

constexpr std::uint16_t WEENIE_BIT = 1u << static_cast<unsigned>(HeldKeys::Key::weenie);

}  // namespace

// Growing the array may move it, so use the pointer before the next call that creates an entry.
std::uint16_t* HeldKeys::bits_of(std::uint32_t class_id, bool create) {
  if (class_id < DENSE_LIMIT) {
    if (class_id >= dense_.size()) {
      if (!create) return nullptr;
      dense_.resize(std::max<std::size_t>(class_id + 1, 2 * dense_.size()));
    }
    return &dense_[class_id];
  }
  if (create) return &sparse_[class_id];
  const auto found = sparse_.find(class_id);
  return found == sparse_.end() ? nullptr : &found->second;
}

bool HeldKeys::hold_slow(std::uint32_t class_id, unsigned bit) {
  std::uint16_t& bits = *bits_of(class_id, true);
  const auto mask = static_cast<std::uint16_t>(1u << bit);
  const bool held = (bits & mask) != 0;
  bits = static_cast<std::uint16_t>(bits | mask);
  return held;
}

void HeldKeys::release_properties(std::uint32_t class_id) {
  // Bits 0, 1 and 9 set (515) become 1: the weenie key stays held.
  if (std::uint16_t* bits = bits_of(class_id, false)) *bits = static_cast<std::uint16_t>(*bits & WEENIE_BIT);
}

void HeldKeys::release_all(std::uint32_t class_id) {
  if (std::uint16_t* bits = bits_of(class_id, false)) *bits = 0;
}

}  // namespace vexmark
