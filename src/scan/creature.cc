#include "scan/creature.h"

namespace vexmark {

std::optional<std::size_t> resist_kind_for_name(std::string_view name) {
  for (std::size_t k = 0; k < RESIST_KIND_COUNT; ++k) {
    if (RESIST_KINDS[k].name == name) return k;
  }
  return std::nullopt;
}

bool ResistMap::operator==(const ResistMap& other) const {
  if (present_ != other.present_) return false;
  for (std::size_t k = 0; k < RESIST_KIND_COUNT; ++k) {
    // Compare bit patterns so that equal tables compare equal even with NaN or -0.0.
    if (contains(k) &&
        std::bit_cast<std::uint64_t>(values_[k]) != std::bit_cast<std::uint64_t>(other.values_[k])) {
      return false;
    }
  }
  return true;
}

}  // namespace vexmark
