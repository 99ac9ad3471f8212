#pragma once
// Finishing the creature records before they are written.

#include <cstdint>
#include <utility>
#include <vector>

#include "scan/creature.h"

namespace vexmark {

// Removes every creature with no resists or whose resists are all within 0.001
// of 1.0, then prints "Writing {kept} creatures (filtered out {removed} with no
// resists or all 1.0)".
void finish_records(CreatureRecords& records);

// The records by ascending class id, referring into `records`.
std::vector<std::pair<std::uint32_t, const CreatureResists*>> entries_by_class_id(
    const CreatureRecords& records);

}  // namespace vexmark
