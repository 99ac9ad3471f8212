#pragma once
// The JSON table.

#include <string>

#include "platform/core/error.h"
#include "scan/creature.h"

namespace vexmark {

// Writes the table as JSON: compact to standard output when `output` is "-",
// otherwise indented to that file (printing "Writing JSON to {output}..." first).
// The file appears under its name only when complete and synced; a failed
// write leaves the name as it was. Fails with the operating system's error.
Status write_json(const CreatureRecords& table, const std::string& output);

}  // namespace vexmark
