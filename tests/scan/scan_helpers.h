#pragma once
// Running the scanner on a few lines of SQL and writing its table down as text.

#include <cstddef>
#include <string>
#include <string_view>

#include "scan/creature.h"
#include "support/byte_streams.h"

namespace vexmark::testing {

// One line per creature, in ascending class id: "id name type=N resist=value ...",
// resists in RESIST_KINDS order.
std::string describe(const CreatureRecords& table);

// Scans `sql` written to a file: the table described, or "error: " and the message.
// Scans it as a stream of small reads too, and expects the same.
std::string scan_text(std::string_view sql);

// One row of a table of scanner cases: a few lines of SQL and the table they give.
struct ScanCase {
  const char* what;
  std::string sql;
  std::string expected;  // as describe() or scan_text() writes it
};

}  // namespace vexmark::testing
