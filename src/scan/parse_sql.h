#pragma once
// The SQL dump scanner stage.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/core/error.h"
#include "platform/fs/file.h"
#include "platform/io/byte_stream.h"
#include "scan/creature.h"
#include "scan/scan_warning.h"

namespace vexmark {

// How the scan's progress bar measures its dump.
struct DumpMeasure {
  // The bar's length: the bytes of the dump, or of the file it is decoded
  // from; none when nothing tells it (a pipe), and the bar then counts.
  std::optional<std::uint64_t> total;
  // When given, how far the reading stands in `total`, asked as lines are done
  // with: for a compressed file, its own bytes decoded so far. Otherwise the
  // bar moves by the bytes of the lines scanned.
  std::function<std::uint64_t()> position;
};

// Reads the dump `input` line by line to its end with a progress bar, and
// returns every creature found with its creature type and resists. The
// warnings that follow the bar name the dump as `shown_path`. Fails with the
// stream's error, with an error naming the line when a line is not valid
// UTF-8, and with the integer parse error when a number of a matched row does
// not convert.
Result<CreatureRecords> parse_sql(ByteStream& input, const std::filesystem::path& shown_path,
                                  const DumpMeasure& measure);

// Does what parse_sql does with a dump held in the plain regular file `file`
// from `offset` on, whose blocks the scan's workers read themselves by
// position. Fails also when the file shrinks while it is read.
Result<CreatureRecords> parse_sql_file(const File& file, std::uint64_t offset,
                                       const std::filesystem::path& shown_path, const DumpMeasure& measure);

// A scan made before its lines may be printed: its table, and what its
// warnings would have printed (the first few, the count of all, whether the
// dump had no `weenie` row).
struct HeldScan {
  CreatureRecords table;
  std::vector<ScanWarning> named;
  std::uint64_t not_applied = 0;
  bool no_weenie_rows = false;
};

// Does what parse_sql does, printing nothing: no bar, no warning. Fails as
// parse_sql fails.
Result<HeldScan> scan_held(ByteStream& input);

// Prints what parse_sql would have printed for the scan `held`, with the same
// `shown_path` and `total`, and gives its table.
CreatureRecords print_held_scan(HeldScan held, const std::filesystem::path& shown_path,
                                std::optional<std::uint64_t> total);

}  // namespace vexmark
