#pragma once
// The SQL dump scanner stage.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/core/error.h"
#include "platform/fs/file.h"
#include "platform/io/byte_stream.h"
#include "scan/creature.h"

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

}  // namespace vexmark
