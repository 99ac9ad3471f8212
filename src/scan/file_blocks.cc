#include "scan/file_blocks.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "platform/core/byte_masks.h"
#include "scan/line_scanner.h"

namespace vexmark {

namespace {

constexpr std::size_t READ_SIZE = 64 * 1024;
// A share is read in pieces that the worker's cache holds while it scans them,
// rather than at once: the bytes a read leaves there are scanned before they
// are pushed out to memory.
constexpr std::size_t PIECE_SIZE = 128 * 1024;
// How far past the first line start after a share's start the cut looks for a
// line that begins a statement. The statements of a patch script are a few
// lines apart; a dump with none in the window costs a read of it at the most.
constexpr std::size_t STATEMENT_WINDOW = 64 * 1024;

constexpr std::uint64_t PAGE_ALIGNMENT = 4096;

constexpr std::uint64_t NO_POSITION = std::numeric_limits<std::uint64_t>::max();

// The line that begins at `from` and ends before `to`, as the line reader gives
// it: without a "\r" before its "\n".
std::string_view line_text(const FileBlock& block, std::uint64_t from, std::uint64_t to) {
  std::string_view text(block.bytes.data() + (from - block.base), to - from);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// Where the line that holds the position `at` begins, among the bytes read.
std::uint64_t line_start_before(const FileBlock& block, std::uint64_t at) {
  const std::size_t size = std::min(at, block.read_end) - block.base;
  const std::size_t hit = find_last_byte(std::string_view(block.bytes.data(), size), size, '\n');
  return hit == std::string_view::npos ? block.base : block.base + hit + 1;
}

}  // namespace

FileBlocks::FileBlocks(const File& file, std::uint64_t offset, std::uint64_t size_at_start,
                       std::size_t block_size, std::size_t max_line, std::size_t largest_worker_block)
    : file_(file),
      offset_(offset),
      size_at_start_(size_at_start),
      // A share no longer than the limit holds no line past it but the one that
      // goes on past its end, and the window none at all: that line is the one
      // a block checks.
      share_size_(std::clamp<std::size_t>(block_size, 1, std::max<std::size_t>(max_line, 1))),
      max_line_(max_line),
      largest_worker_block_(std::max(largest_worker_block, share_size_ + 1)),
      window_(std::clamp<std::size_t>(max_line, 1, STATEMENT_WINDOW)) {}

Error FileBlocks::shrank() const {
  return Error("Cannot read " + file_.name() + ": the file shrank while it was read");
}

Error FileBlocks::changed() const {
  return Error("Cannot read " + file_.name() + ": the file changed while it was read");
}

Result<std::size_t> FileBlocks::read(char* into, std::size_t size, std::uint64_t position) const {
  std::size_t done = 0;
  while (done < size) {
    TRY_ASSIGN(const std::size_t count, file_.read_at(into + done, size - done, position + done));
    if (count == 0) break;
    done += count;
  }
  if (done < size && position + done < size_at_start_) return shrank();
  return done;
}

Result<bool> FileBlocks::read_past(FileBlock& block, std::uint64_t position, std::size_t want) const {
  while (block.read_end <= position) {
    if (block.at_end) return false;
    char* room = block.bytes.room(want);  // throws std::bad_alloc as it does
    TRY_ASSIGN(const std::size_t count, read(room, want, block.read_end));
    block.bytes.resize(block.bytes.size() + count);
    block.read_end += count;
    block.at_end = count < want;
  }
  return true;
}

Result<std::uint64_t> FileBlocks::find_line_end(FileBlock& block, std::uint64_t from,
                                                std::uint64_t bound) const {
  for (std::uint64_t at = from; at < bound;) {
    TRY_ASSIGN(const bool more, read_past(block, at, READ_SIZE));
    if (!more) break;
    const std::uint64_t to = std::min(bound, block.read_end);
    const std::string_view text(block.bytes.data() + (at - block.base), to - at);
    const std::size_t hit = find_byte(text, 0, '\n');
    if (hit < text.size()) return at + hit;
    at = to;
  }
  return NO_POSITION;
}

Result<std::uint64_t> FileBlocks::cut_from_line_start(FileBlock& block, std::uint64_t line_start,
                                                      bool& at_file_end) const {
  // Only what lies inside the window decides, never how far a read went, so
  // that two threads reading the same bytes cut at the same place.
  const std::uint64_t window_end = line_start + window_;
  at_file_end = false;
  for (std::uint64_t at = line_start;;) {
    TRY_ASSIGN(const std::uint64_t end, find_line_end(block, at, window_end));
    if (end == NO_POSITION) {
      at_file_end = block.at_end && block.read_end < window_end;
      return at_file_end ? block.read_end : at;
    }
    if (begins_statement(line_text(block, at, end))) return at;
    at = end + 1;
  }
}

Status FileBlocks::end_block(FileBlock& block, std::uint64_t line_start, std::uint64_t line_end,
                             bool at_file_end) const {
  // The one line of the block that may pass the limit; one that begins before
  // the block's start lies in the window of the cut, shorter than the limit.
  if (line_start >= block.start && line_end - line_start > max_line_) {
    block.long_line_follows = true;
    block.end = line_start;
  } else if (at_file_end) {
    block.end = line_end;
    block.last = true;
  } else {
    TRY_ASSIGN(block.end, cut_from_line_start(block, line_end + 1, block.last));
  }
  block.empty = block.start >= block.end;
  return {};
}

Status FileBlocks::read_block(FileBlock& block, const std::function<void(std::uint64_t)>& lines_ready) const {
  const std::uint64_t share_begin = share_start(block.share);
  const std::uint64_t share_end = share_begin + share_size_;
  // The bytes go where the file's bytes lie in their pages, the buffer's
  // start read from a page's start: the kernel's copy of bytes whose place in
  // a cache line differs from the one they come from takes several times as long.
  block.base = block.share == 0 ? offset_ : std::max(offset_, (share_begin - 1) & ~(PAGE_ALIGNMENT - 1));
  block.read_end = block.base;
  block.bytes.clear();
  block.at_end = block.empty = block.last = block.too_long = block.long_line_follows = false;
  // The byte before the share tells whether a line begins at its start.
  if (block.share == 0) {
    block.start = offset_;
  } else {
    TRY_ASSIGN(const std::uint64_t end, find_line_end(block, share_begin - 1, share_end - 1));
    if (end == NO_POSITION) {
      // No line begins in the share: it lies in a line of an earlier block, or
      // the file ends in it.
      block.empty = true;
      block.last = block.at_end && block.read_end < share_end;
      return {};
    }
    bool at_file_end = false;
    TRY_ASSIGN(block.start, cut_from_line_start(block, end + 1, at_file_end));
    if (at_file_end) {
      block.empty = block.last = true;
      return {};
    }
  }
  // The rest of the share a piece at a time, its whole lines handed on while
  // they are still in the cache.
  while (block.read_end < share_end && !block.at_end) {
    TRY(read_past(block, block.read_end, std::min<std::uint64_t>(PIECE_SIZE, share_end - block.read_end)));
    const std::uint64_t ready = line_start_before(block, share_end);
    if (ready > block.start && lines_ready) lines_ready(ready);
  }
  const std::uint64_t crossing = line_start_before(block, share_end - 1);
  if (block.at_end && block.read_end < share_end) return end_block(block, crossing, block.read_end, true);
  // A start past the share's end comes after a line end that the search meets first.
  const std::uint64_t share_read_from = block.share == 0 ? offset_ : share_begin - 1;
  const std::uint64_t bound = std::max(share_read_from + largest_worker_block_, block.start);
  TRY_ASSIGN(const std::uint64_t end, find_line_end(block, share_end - 1, bound));
  if (end != NO_POSITION) return end_block(block, crossing, end, false);
  if (block.at_end && block.read_end < bound) {
    return end_block(block, crossing, block.read_end, true);  // a last line without its "\n"
  }
  block.too_long = true;
  block.long_line_start = crossing;
  block.searched_to = bound;
  return {};
}

Status FileBlocks::read_on(FileBlock& block, const std::function<void(std::uint64_t)>& progress) const {
  const std::uint64_t line_start = block.long_line_start;
  const std::size_t read_size = std::clamp<std::size_t>(max_line_, 1, READ_SIZE);
  block.too_long = false;
  block.long_line_end = 0;
  std::uint64_t at = block.searched_to;
  std::uint64_t reported = at - block.start;
  progress(reported);
  while (true) {
    if (at - line_start > max_line_) return end_block(block, line_start, at, false);
    if (at >= block.read_end) {
      bool more = false;
      try {
        TRY_ASSIGN(more, read_past(block, at, read_size));
      } catch (const std::bad_alloc&) {
        // A line that never ends may outgrow memory before the limit: that
        // ends the reading with an error, as the line reader's own does.
        block.bytes.release();
        return Error::out_of_memory();
      }
      if (!more) {
        TRY(end_block(block, line_start, block.read_end, true));  // a last line without its "\n"
        break;
      }
    }
    const std::uint64_t to = std::min(block.read_end, line_start + max_line_ + 1);
    const std::string_view text(block.bytes.data() + (at - block.base), to - at);
    const std::size_t hit = find_byte(text, 0, '\n');
    if (hit < text.size()) {
      const std::uint64_t line_end = at + hit;
      block.long_line_end = line_end + 1;
      TRY(end_block(block, line_start, line_end, false));
      break;
    }
    progress(to - at);
    reported += to - at;
    at = to;
  }
  // The rest of the block, past its long line.
  if (!block.empty && block.end - block.start > reported) progress(block.end - block.start - reported);
  return {};
}

Result<std::size_t> FileBlocksStream::read(void* buffer, std::size_t size) {
  if (before_read_) before_read_(position_);
  TRY_ASSIGN(const std::size_t count, blocks_.read(static_cast<char*>(buffer), size, position_));
  position_ += count;
  return count;
}

}  // namespace vexmark
