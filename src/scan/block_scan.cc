#include "scan/block_scan.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/byte_masks.h"
#include "platform/io/byte_buffer.h"
#include "platform/io/line_reader.h"
#include "platform/io/thread.h"
#include "scan/creature_builder.h"
#include "scan/file_blocks.h"
#include "scan/line_scanner.h"

namespace vexmark {

namespace {

constexpr std::size_t READ_SIZE = 64 * 1024;
// On a stream more threads than this gain nothing: the calling thread reads
// and cuts for them all. Measured on the release dump, four are as fast as
// eight, with 30 MiB of memory at the most instead of 43.
constexpr std::size_t MAX_STREAM_THREADS = 4;
// A file's workers read their own blocks, so each core they may use helps; past
// this many, the memory of their blocks and row logs would grow with the machine
// (measured on the release dump: ten on 2 MiB shares take 51 MiB at the most).
constexpr std::size_t MAX_FILE_THREADS = 10;
// A file's share: past the longest line of a dump's extended inserts (1 MB),
// so that the bytes between a share's start and its first line start, which
// the worker before reads too, are a small part of it.
constexpr std::size_t FILE_SHARE_SIZE = 2 * 1024 * 1024;
// The text of the memory error that needed no memory of its own.
constexpr std::string_view SHORT_OUT_OF_MEMORY = "Out of memory";

using Progress = std::function<void(std::uint64_t)>;

struct LinesScanned {
  Status status;
  std::uint64_t lines = 0;
};

// Scans the lines of `reader` with `scanner`, from the state it is in, into
// `sink`, counting the lines from the reader's first. Reports progress when given.
LinesScanned scan_lines(LineReader& reader, LineScanner& scanner, RowSink& sink, const Progress* progress) {
  const std::uint64_t lines_before = reader.line_number();
  LinesScanned result;
  Line line;
  // Progress once per read's worth of lines rather than once per line: a call per
  // line costs as much as the scan of a short one.
  std::uint64_t unreported = 0;
  // The bytes of the line in hand already reported while it was read: a long
  // line moves the bar as it comes in, and counts in full once whole.
  std::uint64_t reported_early = 0;
  if (progress != nullptr) {
    reader.report_partial_lines([&](std::uint64_t bytes) {
      (*progress)(bytes);
      reported_early += bytes;
    });
  }
  while (reader.next(line)) {
    if (progress != nullptr &&
        (unreported += line.text.size() + 1 - std::exchange(reported_early, 0)) >= READ_SIZE) {
      (*progress)(unreported);
      unreported = 0;
    }
    if (auto status = scanner.scan_line(line, reader.line_number(), sink); !status) {
      result.status = std::move(status);
      break;
    }
  }
  if (result.status) result.status = reader.status();
  if (result.status && progress != nullptr) (*progress)(unreported);
  result.lines = reader.line_number() - lines_before;
  return result;
}

// Reads a stream as blocks of whole lines.
class BlockCutter {
 public:
  // Reads `input` in blocks of about `block_size` bytes, calling `progress(bytes)`
  // as bytes are read; a line of more than `max_line` bytes ends the reading.
  BlockCutter(ByteStream& input, std::size_t block_size, std::size_t max_line, const Progress& progress)
      : input_(input),
        block_size_(block_size),
        max_line_(max_line),
        read_size_(std::min(READ_SIZE, max_line)),
        progress_(progress) {}

  // Puts the next block into `block`, and whether its first line begins a
  // statement; false at the end of the stream, after a read error, which status()
  // gives, and before a line past the limit. The lines read whole before a read
  // error, or before that line, come first.
  bool next(ByteBuffer& block, bool& starts_statement);
  const Status& status() const { return status_; }
  // True when the reading ended at the start of a line past the limit: the line
  // after those of the blocks.
  bool stopped_at_long_line() const { return long_line_at_ != std::string_view::npos; }

 private:
  // Reads until the pending bytes fill a block and hold a line end, or the stream
  // ends, or a line passes the limit.
  void fill();
  // Reads once into the pending bytes; sets at_end_ when the reading has ended.
  void read_more();
  // Where to cut the pending bytes, and whether a statement begins there.
  std::size_t cut(bool& at_statement) const;

  ByteStream& input_;
  const std::size_t block_size_;
  const std::size_t max_line_;
  const std::size_t read_size_;
  const Progress& progress_;
  ByteBuffer pending_;
  // Where the last line of the pending bytes begins, after their last "\n" (0
  // when they hold none): each byte is searched once as it comes in, since a
  // search from the start after every read takes time with the square of a long
  // line.
  std::size_t line_start_ = 0;
  // Where a line past the limit begins, once one is met.
  std::size_t long_line_at_ = std::string_view::npos;
  bool at_end_ = false;
  bool next_starts_statement_ = false;
  Status status_;
};

void BlockCutter::fill() {
  while (!at_end_ && (pending_.size() < block_size_ || line_start_ == 0)) read_more();
}

void BlockCutter::read_more() {
  char* room = nullptr;
  try {
    room = pending_.room(read_size_);
  } catch (const std::bad_alloc&) {
    // A line that never ends (a device, a damaged dump) may outgrow memory before
    // the limit: that ends the reading with an error, as the line reader's own does.
    pending_.release();
    line_start_ = 0;
    long_line_at_ = std::string_view::npos;
    status_ = Error::out_of_memory();
    at_end_ = true;
    return;
  }
  auto count = input_.read(room, read_size_);
  if (!count) {
    status_ = std::move(count).error();
    at_end_ = true;
    return;
  }
  const std::size_t read = count.value();
  pending_.resize(pending_.size() + read);
  progress_(read);
  at_end_ = read == 0;
  // Reads no longer than the limit: only the line going on from earlier bytes
  // can pass it.
  const std::string_view pending = pending_.view();
  const std::size_t first_end = find_byte(pending, pending.size() - read, '\n');
  if (first_end - line_start_ > max_line_) {
    long_line_at_ = line_start_;
    at_end_ = true;
    return;
  }
  if (first_end < pending.size()) line_start_ = find_last_byte(pending, pending.size(), '\n') + 1;
}

std::size_t BlockCutter::cut(bool& at_statement) const {
  at_statement = false;
  const std::string_view pending = pending_.view();
  if (at_end_ && status_) return pending.size();  // the rest, its last line perhaps without "\n"
  if (line_start_ == 0) return 0;                 // a read error inside the first line
  const std::size_t last_end = line_start_ - 1;
  // The latest line, among the whole ones of the block's second half, that begins a statement.
  for (std::size_t end = last_end; end > pending.size() / 2;) {
    const std::size_t before = find_last_byte(pending, end, '\n');
    if (before == std::string_view::npos) break;
    const std::size_t start = before + 1;
    if (begins_statement(pending.substr(start, end - start))) {
      at_statement = true;
      return start;
    }
    end = before;
  }
  return last_end + 1;
}

bool BlockCutter::next(ByteBuffer& block, bool& starts_statement) {
  fill();
  bool at_statement = false;
  // The lines before a line past the limit go as a block of their own; that
  // line never does.
  const std::size_t size = stopped_at_long_line() ? long_line_at_ : cut(at_statement);
  if (size == 0) {
    pending_.release();
    return false;
  }
  // The block takes the pending bytes whole; what follows the cut, short beside
  // it, is copied back into the block's old storage, which becomes the pending one.
  // The line past the limit, if that is what follows, is dropped there.
  std::swap(block, pending_);
  const std::size_t rest = stopped_at_long_line() ? 0 : block.size() - size;
  pending_.clear();
  if (rest > 0) std::memcpy(pending_.room(rest), block.data() + size, rest);
  pending_.resize(rest);
  line_start_ = line_start_ > size ? line_start_ - size : 0;
  if (stopped_at_long_line()) long_line_at_ = 0;
  block.resize(size);
  starts_statement = next_starts_statement_;
  next_starts_statement_ = at_statement;
  return true;
}

// The first line of `text`, as the line reader gives it.
std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, std::min(text.find('\n'), text.size()));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A thread of its own that scans the blocks handed to it, one at a time, each as
// if it began the dump; on a file it first reads the block itself. The thread
// lives as long as the worker, so that a block costs two wake-ups rather than a
// thread's start.
class BlockWorker {
 public:
  explicit BlockWorker(LineScanner scanner) : scanner_(std::move(scanner)) {}
  BlockWorker(const BlockWorker&) = delete;
  BlockWorker& operator=(const BlockWorker&) = delete;
  // Waits for the block in hand, if any, and ends the thread.
  ~BlockWorker() {
    if (!thread_) return;
    wait();
    stopping_ = true;
    start_.release();
    static_cast<void>(thread_->join());
  }

  // Starts the worker's thread; false when no thread can be had.
  bool start_thread() {
    thread_ = Thread::start([this] {
      run();
      return Status();
    });
    return thread_.has_value();
  }

  // Starts the scan of `block.bytes`, which the caller has filled, unless they
  // are more than `largest`: the caller then scans them itself, in dump order,
  // since the log of a long line's rows would take memory with every row.
  void start(std::size_t largest) {
    busy_ = block.bytes.size() <= largest;
    if (busy_) start_.release();
  }
  // Starts the reading of the block of share `share` of `blocks`, then its scan.
  void start_reading(const FileBlocks& blocks, std::uint64_t share) {
    blocks_ = &blocks;
    block.share = share;
    busy_ = true;
    start_.release();
  }
  // Waits until the scan started last is done, if one was started: then true,
  // and `block`, `read_status`, `log`, `result` and the scanner's state are the block's.
  bool wait() {
    if (!busy_) return false;
    done_.acquire();
    busy_ = false;
    return true;
  }
  const LineScanner& scanner() const { return scanner_; }
  // The lines of the block: a stream's cut, or a file's.
  std::string_view text() const { return blocks_ == nullptr ? block.bytes.view() : block.lines(); }

  // The block, and what its reading and its scan gave: the caller's while no
  // scan runs. A block read from a file and not scanned here (too long, or its
  // reading failed) has no `result`.
  FileBlock block;
  bool starts_statement = false;
  Status read_status;
  RowLog log;
  LinesScanned result;

 private:
  void run() {
    while (true) {
      start_.acquire();
      if (stopping_) return;
      if (blocks_ == nullptr) {
        scan_from_start(block.bytes.view());
      } else {
        read_and_scan_block();
      }
      done_.release();
    }
  }

  // Reads the block from the file, scanning its lines as they come.
  void read_and_scan_block() {
    scan_from_start({});
    std::uint64_t scanned_to = 0;
    const auto scan_to = [&](std::uint64_t position) {
      const std::uint64_t from = std::max(scanned_to, block.start);
      if (position > from)
        scan_more(std::string_view(block.bytes.data() + (from - block.base), position - from));
      scanned_to = position;
    };
    read_status = catching_bad_alloc([&] { return blocks_->read_block(block, scan_to); });
    if (!read_status || block.too_long || block.empty) return;
    scan_to(block.end);
    starts_statement = begins_statement(first_line(block.lines()));
  }

  // Scans `text` as the block's first lines.
  void scan_from_start(std::string_view text) {
    scanner_.start_fresh();
    log.clear();
    result = LinesScanned{};
    scan_more(text);
  }

  // Scans `text`, whole lines that follow those scanned, unless a scan failed.
  void scan_more(std::string_view text) {
    if (!result.status || text.empty()) return;
    // Out of memory is not this thread's to report: a failed block is
    // scanned again by the caller.
    Status scanned = catching_bad_alloc([&] {
      LineReader reader = LineReader::in_place(text, result.lines);
      LinesScanned more = scan_lines(reader, scanner_, log, nullptr);
      result.status = std::move(more.status);
      result.lines += more.lines;
      return Status();
    });
    if (!scanned) result.status = std::move(scanned);
  }

  LineScanner scanner_;
  const FileBlocks* blocks_ = nullptr;  // the file the blocks are read from, if any
  std::binary_semaphore start_{0};
  std::binary_semaphore done_{0};
  bool busy_ = false;             // the caller's
  bool stopping_ = false;         // set before the last release of start_
  std::optional<Thread> thread_;  // last: it starts once the rest is made
};

// The table built, after the warning of a dump in which no `weenie` row was read.
CreatureRecords finish(CreatureBuilder& builder) {
  if (builder.weenie_rows() == 0) builder.warn(ScanWarning{ScanWarning::Kind::no_weenie_rows, 0, {}, {}});
  return std::move(builder.creatures());
}

Result<CreatureRecords> scan_on_this_thread(ByteStream& input, const ScanOptions& options,
                                            const Progress& progress, const WarningHandler& on_warning) {
  TRY_ASSIGN(LineScanner scanner, LineScanner::create());
  CreatureBuilder builder(on_warning);
  LineReader reader(input, READ_SIZE, 0, options.max_line);
  LinesScanned scanned = scan_lines(reader, scanner, builder, &progress);
  TRY(std::move(scanned.status));
  return finish(builder);
}

// Starts up to `count` workers, as many as threads can be had (a limit on
// processes or memory leaves fewer).
Result<std::vector<std::unique_ptr<BlockWorker>>> start_workers(std::size_t count) {
  std::vector<std::unique_ptr<BlockWorker>> workers;
  for (std::size_t k = 0; k < count; ++k) {
    TRY_ASSIGN(LineScanner scanner, LineScanner::create());
    auto worker = std::make_unique<BlockWorker>(std::move(scanner));
    if (!worker->start_thread()) break;
    workers.push_back(std::move(worker));
  }
  return workers;
}

// Whether the scan of a block from a fresh start, in `worker`, reads it as the
// scan line after line does, now that `scanner` stands at the block's start.
bool scan_holds(const BlockWorker& worker, const LineScanner& scanner) {
  return worker.result.status &&
         (!scanner.in_statement() || (worker.starts_statement && !scanner.in_text_or_comment()));
}

// Takes the scan of the block in `worker` into the table when it holds, or
// scans the block again here, from where the dump stands: the rows as they
// really go, or the error with the number of its line in the dump.
Status apply_block(BlockWorker& worker, bool scanned, LineScanner& scanner, CreatureBuilder& builder,
                   std::uint64_t& lines) {
  if (scanned && scan_holds(worker, scanner)) {
    worker.log.apply_to(builder, lines);
    scanner.continue_from(worker.scanner(), lines);
    lines += worker.result.lines;
    return {};
  }
  LineReader reader = LineReader::in_place(worker.text(), lines);
  LinesScanned again = scan_lines(reader, scanner, builder, nullptr);
  TRY(std::move(again.status));
  lines += again.lines;
  return {};
}

Result<CreatureRecords> scan_in_blocks(ByteStream& input, const ScanOptions& options,
                                       const Progress& progress, const WarningHandler& on_warning) {
  TRY_ASSIGN(auto workers, start_workers(options.threads));
  if (workers.empty()) return scan_on_this_thread(input, options, progress, on_warning);
  // The scanner whose state is the dump's, block after block.
  TRY_ASSIGN(LineScanner scanner, LineScanner::create());
  CreatureBuilder builder(on_warning);
  // The bar follows the bytes as the cutter reads them, so that it moves while a
  // long line comes in, a block or so ahead of the rows applied.
  BlockCutter cutter(input, options.block_size, options.max_line, progress);
  std::uint64_t lines = 0;
  // Block k goes to worker k % threads, so the blocks come back in dump order.
  std::size_t started = 0;
  std::size_t applied = 0;
  bool cut_all = false;
  // A block too long for a worker is scanned here when its turn comes; no block
  // is cut after it until then, so that at most one long line is held at a time.
  bool long_block_waits = false;
  const auto cut_blocks = [&] {
    while (!cut_all && !long_block_waits && started < applied + workers.size()) {
      BlockWorker& worker = *workers[started % workers.size()];
      if (!cutter.next(worker.block.bytes, worker.starts_statement)) {
        cut_all = true;
        break;
      }
      worker.start(options.largest_worker_block);
      long_block_waits = worker.block.bytes.size() > options.largest_worker_block;
      ++started;
    }
  };
  cut_blocks();
  for (; applied < started; ++applied, cut_blocks()) {
    BlockWorker& worker = *workers[applied % workers.size()];
    if (worker.block.bytes.size() > options.largest_worker_block) long_block_waits = false;
    const bool scanned = worker.wait();
    TRY(apply_block(worker, scanned, scanner, builder, lines));
  }
  TRY(cutter.status());
  if (cutter.stopped_at_long_line()) return line_too_long(lines + 1, options.max_line);
  return finish(builder);
}

// The scan of a file in blocks that the workers read themselves: share k goes
// to worker k % threads, which finds where its block begins and ends on its own.
Result<CreatureRecords> scan_file_in_blocks(const FileBlocks& blocks, std::uint64_t size_at_start,
                                            std::vector<std::unique_ptr<BlockWorker>>& workers,
                                            const ScanOptions& options, const Progress& progress,
                                            const WarningHandler& on_warning) {
  TRY_ASSIGN(LineScanner scanner, LineScanner::create());
  CreatureBuilder builder(on_warning);
  std::uint64_t lines = 0;
  // Where the next block must begin: where the last one applied ended.
  std::uint64_t next_start = blocks.offset();
  // The blocks in the order they were started, block n on worker n % threads,
  // and the share the next one reads.
  std::uint64_t started = 0;
  std::uint64_t applied = 0;
  std::uint64_t next_share = 0;
  const auto start_blocks = [&] {
    // Past the size the file had, a share is started only once the blocks
    // before it have found no end: the file may have grown.
    while (started < applied + workers.size() &&
           (blocks.share_start(next_share) < size_at_start || started == applied)) {
      if (options.before_read) options.before_read(blocks.share_start(next_share));
      workers[started % workers.size()]->start_reading(blocks, next_share);
      ++started;
      ++next_share;
    }
  };
  start_blocks();
  for (; applied < started; ++applied, start_blocks()) {
    BlockWorker& worker = *workers[applied % workers.size()];
    worker.wait();
    TRY(std::move(worker.read_status));
    FileBlock& block = worker.block;
    const bool too_long = block.too_long;
    if (too_long) {
      TRY(blocks.read_on(block, progress));
      // The shares that lie inside the long line hold no line start: none of
      // them is read for nothing.
      next_share = std::max(next_share, blocks.first_share_past(block.long_line_end));
    }
    if (!block.empty) {
      if (block.start != next_start) return blocks.changed();
      next_start = block.end;
      if (!too_long) progress(block.end - block.start);
      TRY(apply_block(worker, !too_long, scanner, builder, lines));
    }
    if (block.long_line_follows) return line_too_long(lines + 1, options.max_line);
    if (too_long) block.bytes.release();  // a long line's memory is not kept for the blocks after it
    // The blocks started after the last one hold nothing.
    if (block.last) break;
  }
  return finish(builder);
}

// The number of cores this process may run on.
std::size_t usable_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<std::size_t>(CPU_COUNT(&cores));
  return std::thread::hardware_concurrency();  // more cores than a cpu_set_t holds
}

}  // namespace

ScanOptions default_scan_options() {
  ScanOptions options;
  options.threads = std::clamp<std::size_t>(usable_cores(), 1, MAX_FILE_THREADS);
  options.block_size = FILE_SHARE_SIZE;
  return options;
}

ScanOptions default_stream_scan_options() {
  ScanOptions options;
  options.threads = std::clamp<std::size_t>(usable_cores(), 1, MAX_STREAM_THREADS);
  return options;
}

Result<CreatureRecords> scan_dump(ByteStream& input, const ScanOptions& options, const Progress& progress,
                                  const WarningHandler& on_warning) {
  if (options.threads > 1) return scan_in_blocks(input, options, progress, on_warning);
  return scan_on_this_thread(input, options, progress, on_warning);
}

Result<CreatureRecords> scan_dump_file(const File& file, std::uint64_t offset, const ScanOptions& options,
                                       const Progress& progress, const WarningHandler& on_warning) {
  TRY_ASSIGN(const std::uint64_t size, file.size());
  const FileBlocks blocks(file, offset, size, options.block_size, options.max_line,
                          options.largest_worker_block);
  // No more workers than shares: a small file is read on this thread alone.
  const std::uint64_t bytes = size > offset ? size - offset : 0;
  const std::uint64_t shares =
      (bytes + options.block_size - 1) / std::max<std::size_t>(options.block_size, 1);
  const std::size_t threads = static_cast<std::size_t>(std::min<std::uint64_t>(options.threads, shares));
  if (threads > 1) {
    std::optional<Result<CreatureRecords>> scanned;
    {
      TRY_ASSIGN(auto workers, start_workers(threads));
      if (!workers.empty())
        scanned = scan_file_in_blocks(blocks, size, workers, options, progress, on_warning);
    }
    if (scanned) {
      // Memory that ran out while every worker held its blocks may have left
      // none for the error's own text: told again, now that theirs is free.
      if (!*scanned && scanned->error().message() == SHORT_OUT_OF_MEMORY) return Error::out_of_memory();
      return std::move(*scanned);
    }
  }
  FileBlocksStream stream(blocks, options.before_read);
  return scan_on_this_thread(stream, options, progress, on_warning);
}

}  // namespace vexmark
