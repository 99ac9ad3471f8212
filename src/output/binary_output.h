#pragma once
// The compact binary table.

#include <string>

#include "platform/core/error.h"
#include "scan/creature.h"

namespace vexmark {

// Writes one 8-byte record per creature, by ascending class id, to standard
// output when `binary` is "-", otherwise to that file (printing "Writing compact
// binary to {binary}..." first). Fails with the operating system's error.
Status write_compact_binary(const CreatureRecords& table, const std::string& binary);

}  // namespace vexmark
