#pragma once
// The scan of a dump's lines into a creature table: line after line on the
// calling thread, or in blocks of lines on a few threads at once.
//
// A stream's blocks are cut on the calling thread; a regular file's are read
// by the workers themselves (scan/file_blocks.h). Stream blocks are cut, where the lines allow, just before a
// line that begins a statement, and each is scanned on a thread of its own as if it began the dump, its rows
// kept in a RowLog. The logs are applied in dump order on the calling thread. A block's scan holds when no
// statement goes on into it, or when its first line begins a statement and so ends the one still open
// (outside a quoted text or comment, as the line reading ends it); any other block is scanned again after the
// one before it, from where the dump then stands. So the table and the error are those of the scan line after
// line, whatever the thread count and the block size.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/core/error.h"
#include "platform/fs/file.h"
#include "platform/io/byte_stream.h"
#include "platform/io/line_reader.h"
#include "scan/creature.h"
#include "scan/scan_warning.h"

namespace vexmark {

struct ScanOptions {
  std::size_t threads = 1;  // 1: line after line on the calling thread, no thread started
  // The bytes a block holds before it is cut at the next line end (or more, for a
  // longer line): a thread's share, with the memory of the scan at threads + 1 of them.
  std::size_t block_size = 1024 * 1024;
  // The longest line read; a longer one ends the scan with an error naming it,
  // without a read of the rest.
  std::size_t max_line = LineReader::DEFAULT_MAX_LINE;
  // A longer block (a line far longer than a block) is scanned on the calling
  // thread, straight into the table, so that its rows need no memory of their own.
  std::size_t largest_worker_block = 4 * 1024 * 1024;
  // For tests: called on the calling thread of a file's scan with the position
  // of each block before it is handed out (of each read, on one thread), so
  // that a test may change the file there.
  std::function<void(std::uint64_t)> before_read = {};
};

// The options a file's scan runs with: a worker for each core the process may
// use, up to a bound that keeps the memory small.
ScanOptions default_scan_options();
// The options a stream's scan runs with: the few workers that one thread
// reading and cutting the stream keeps busy.
ScanOptions default_stream_scan_options();

using WarningHandler = std::function<void(const ScanWarning&)>;

// Scans the lines of `input` to its end and returns the creatures found, calling
// `progress(bytes)` as bytes are done with and `on_warning`, when given, with each
// warning in dump order, the last being the one of a dump without `weenie` rows.
// Fails with the stream's error, with "stream did not contain valid UTF-8 (line
// N)", with "line N is longer than 1 GiB" (or the limit given), or with the
// integer parse error followed by the line and the row's table.
Result<CreatureRecords> scan_dump(ByteStream& input, const ScanOptions& options,
                                  const std::function<void(std::uint64_t)>& progress,
                                  const WarningHandler& on_warning = {});

// Scans `file`, a regular file, from byte `offset` to its end, as scan_dump
// scans a stream of those bytes, with the same table, warnings and errors; the
// workers read their blocks from the file themselves, by position. Fails also
// with "Cannot read {file}: the file shrank while it was read" when the file
// ends before the size it had at the start.
Result<CreatureRecords> scan_dump_file(const File& file, std::uint64_t offset, const ScanOptions& options,
                                       const std::function<void(std::uint64_t)>& progress,
                                       const WarningHandler& on_warning = {});

}  // namespace vexmark
