#pragma once
// The SQL dump scanner stage.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/core/error.h"
#include "platform/fs/file.h"
#include "platform/io/byte_stream.h"
#include "scan/creature.h"
#include "scan/scan_warning.h"

namespace vexmark {

// Prints "Parsing SQL file: {path}", reads the dump line by line with a progress
// bar by bytes read, and returns every creature found with its creature type and
// resists. A file that begins with the magic of gzip, Zstandard, XZ or bzip2 is
// decoded as it is read, the bar following the compressed bytes. Fails with the
// operating system's error when the file cannot be opened or read, with the
// decoder's error when its compressed data is damaged or cut (also when the scan
// failed first on bytes before the damage), with an error naming
// the line when a line is not valid UTF-8, and with the integer parse error when a
// number of a matched row does not convert.
Result<CreatureTable> parse_sql_file(const std::filesystem::path& path);

// Does what parse_sql_file does with `file`, already open at `path`, reading it
// through `input`, which gives the file's bytes from its start (a PeekedStream
// over it, whose first bytes have been looked at).
Result<CreatureTable> parse_sql_file(const std::filesystem::path& path, const File& file, ByteStream& input);

// Does what parse_sql_file does with a dump that arrives as a stream, for example
// from the decoder of a ZIP entry: prints "Parsing SQL file: {shown_path}", draws
// the bar with `total` as its length and scans `input` to its end. Fails with the
// stream's error, or with the errors of parse_sql_file's scan.
Result<CreatureTable> parse_sql_stream(ByteStream& input, const std::filesystem::path& shown_path,
                                       std::uint64_t total);

// A scan made before its lines may be printed: its table, and what its
// warnings would have printed (the first few, the count of all, whether the
// dump had no `weenie` row).
struct HeldScan {
  CreatureTable table;
  std::vector<ScanWarning> named;
  std::uint64_t not_applied = 0;
  bool no_weenie_rows = false;
};

// Does what parse_sql_stream does, printing nothing: no status line, no bar,
// no warning. Fails as parse_sql_stream fails.
Result<HeldScan> scan_stream_held(ByteStream& input);

// Prints what parse_sql_stream would have printed for the scan `held`, with
// the same `shown_path` and `total`, and gives its table.
CreatureTable print_held_scan(HeldScan held, const std::filesystem::path& shown_path, std::uint64_t total);

}  // namespace vexmark
