#pragma once
// Running the scanner on a few lines of SQL and writing its table down as text.

#include <string>
#include <string_view>

#include "scan/creature.h"

namespace vexmark::testing {

// One line per creature, in ascending class id: "id name type=N resist=value ...",
// resists in RESIST_KINDS order.
std::string describe(const CreatureTable& table);

// Scans `sql` written to a file: the table described, or "error: " and the message.
std::string scan_text(std::string_view sql);

}  // namespace vexmark::testing
