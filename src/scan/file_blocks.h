#pragma once
// The blocks of a dump held in a regular file, each read by the thread that
// scans it, so that no thread reads the file for the others and no worker
// waits for another.
//
// The file is cut into shares of a fixed size. A block holds the lines that
// begin in its share, give or take a shift: where a share begins, the cut goes
// to the first line start at or after it and then, within a short window, on
// to a line that begins a statement, so that the scan of a block from a fresh
// start is likely to hold. The cut depends only on the bytes at the share's
// start, so the worker of a share finds its block's start and the worker of
// the share before finds the same place as its end, each on its own. A share
// inside a longer line holds no line start and makes an empty block.
//
// Every read is by position. A file that ends before the size it had when the
// scan began has shrunk under it: an error, never a shorter table. A file that
// grows is read to its new end, as a stream would be.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/core/error.h"
#include "platform/fs/file.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/byte_stream.h"

namespace vexmark {

// One block of a file and the bytes read for it.
struct FileBlock {
  std::uint64_t share = 0;  // the share's number: it begins at offset + share × share size
  // The bytes read, from the position `base` up to `read_end`; `at_end` when
  // the file ends at read_end.
  ByteBuffer bytes;
  std::uint64_t base = 0;
  std::uint64_t read_end = 0;
  bool at_end = false;
  // The block's lines, [start, end) in the file; none when empty.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool empty = false;
  // The file ends at the block's end.
  bool last = false;
  // The line that goes on past the share ran longer than a worker holds: the
  // calling thread reads on (FileBlocks::read_on()). That line begins at
  // `long_line_start` and holds no "\n" before `searched_to`.
  bool too_long = false;
  std::uint64_t long_line_start = 0;
  std::uint64_t searched_to = 0;
  // Once read on: where the line after the long one begins (past its "\n").
  std::uint64_t long_line_end = 0;
  // A line past the line limit follows the block's lines (`end` is where it
  // begins): the scan ends with its error once they are scanned.
  bool long_line_follows = false;

  std::string_view lines() const {
    return empty ? std::string_view() : std::string_view(bytes.data() + (start - base), end - start);
  }
};

class FileBlocks {
 public:
  // Reads `file` from `offset`, whose size was `size_at_start` when the scan
  // began, in shares of `block_size` bytes (at most `max_line`), lines of at
  // most `max_line` bytes, and no more than about `largest_worker_block` bytes
  // on a worker.
  FileBlocks(const File& file, std::uint64_t offset, std::uint64_t size_at_start, std::size_t block_size,
             std::size_t max_line, std::size_t largest_worker_block);

  std::uint64_t offset() const { return offset_; }
  // Where share `share` begins.
  std::uint64_t share_start(std::uint64_t share) const { return offset_ + share * share_size_; }
  // The first share that holds a line start at or after `position`, which
  // follows a line end: those before it, past the line, hold none of theirs.
  std::uint64_t first_share_past(std::uint64_t position) const {
    return position <= offset_ ? 0 : (position - offset_) / share_size_;
  }
  // The error of a block that does not begin where the one before it ended:
  // the file's bytes changed between the reads of the two.
  Error changed() const;

  // Reads the block of share `block.share`, calling `lines_ready(position)`,
  // when given, as the block's lines up to `position` (a line start) are read.
  Status read_block(FileBlock& block, const std::function<void(std::uint64_t)>& lines_ready = {}) const;
  // Ends a block that was too long for a worker, reading on to its end and
  // calling `progress` with the bytes of its long line as they are read.
  Status read_on(FileBlock& block, const std::function<void(std::uint64_t)>& progress) const;

  // Reads up to `size` bytes at `position`, as many as the file holds there;
  // fails when it holds fewer than it did at the start.
  Result<std::size_t> read(char* into, std::size_t size, std::uint64_t position) const;

 private:
  // Reads on until the block's bytes reach past `position`, or the file ends,
  // `want` bytes at a time at the most: false at the end of the file.
  Result<bool> read_past(FileBlock& block, std::uint64_t position, std::size_t want) const;
  // The position of the first "\n" at or after `from` and before `bound`,
  // reading on as far as needed; `bound` when there is none before it.
  Result<std::uint64_t> find_line_end(FileBlock& block, std::uint64_t from, std::uint64_t bound) const;
  // Where a block is cut past the line start `line_start`: there, or on at a
  // line that begins a statement within the window, or at the end of the file
  // when it comes within the window (`at_file_end`).
  Result<std::uint64_t> cut_from_line_start(FileBlock& block, std::uint64_t line_start,
                                            bool& at_file_end) const;
  // Ends the block at the cut after the line from `line_start` to `line_end`
  // (its "\n", or the end of the file when `at_file_end`), unless that line
  // passes the limit: the block then ends before it.
  Status end_block(FileBlock& block, std::uint64_t line_start, std::uint64_t line_end,
                   bool at_file_end) const;
  Error shrank() const;

  const File& file_;
  const std::uint64_t offset_;
  const std::uint64_t size_at_start_;
  const std::size_t share_size_;
  const std::size_t max_line_;
  const std::size_t largest_worker_block_;
  const std::size_t window_;
};

// The stream of a file's bytes from a position on, read by position, with the
// check of FileBlocks::read: for the scan on one thread.
class FileBlocksStream final : public ByteStream {
 public:
  // Reads the file of `blocks`, which must outlive the stream, calling
  // `before_read(position)`, when given, before each read.
  explicit FileBlocksStream(const FileBlocks& blocks, std::function<void(std::uint64_t)> before_read = {})
      : blocks_(blocks), before_read_(std::move(before_read)), position_(blocks.offset()) {}

  Result<std::size_t> read(void* buffer, std::size_t size) override;

 private:
  const FileBlocks& blocks_;
  std::function<void(std::uint64_t)> before_read_;
  std::uint64_t position_;
};

}  // namespace vexmark
