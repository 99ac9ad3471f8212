#pragma once
// The JSON table.

#include <string>

#include "platform/error.h"
#include "scan/creature.h"

namespace vexmark {

// Writes the table as JSON: compact to standard output when `output` is "-",
// otherwise indented to that file (printing "Writing JSON to {output}..." first).
// Fails with the operating system's error; a partly written file stays.
Status write_json(const CreatureTable& table, const std::string& output);

}  // namespace vexmark
