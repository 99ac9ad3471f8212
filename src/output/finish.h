#pragma once
// Finishing the creature table before it is written.

#include <cstdint>
#include <utility>
#include <vector>

#include "scan/creature.h"

namespace vexmark {

// Removes every creature with no resists or whose resists are all within 0.001
// of 1.0, then prints "Writing {kept} creatures (filtered out {removed} with no
// resists or all 1.0)".
void finish_table(CreatureTable& table);

// The table's entries by ascending class id, referring into the table.
std::vector<std::pair<std::uint32_t, const CreatureResists*>> entries_by_class_id(const CreatureTable& table);

}  // namespace vexmark
