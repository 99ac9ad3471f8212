#include "scan/block_scan.h"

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

#include "platform/io/byte_buffer.h"
#include "platform/io/line_reader.h"
#include "platform/io/thread.h"
#include "scan/creature_builder.h"
#include "scan/line_scanner.h"

namespace vexmark {

namespace {

constexpr std::size_t READ_SIZE = 64 * 1024;
// More threads than this gain nothing: the calling thread reads and applies for
// them all. Measured on the release dump, four are as fast as eight, with 30
// MiB of memory at the most instead of 43.
constexpr std::size_t MAX_DEFAULT_THREADS = 4;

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
  const void* first = read == 0 ? nullptr : std::memchr(room, '\n', read);
  const std::size_t first_end =
      first == nullptr ? pending_.size()
                       : static_cast<std::size_t>(static_cast<const char*>(first) - pending_.data());
  if (first_end - line_start_ > max_line_) {
    long_line_at_ = line_start_;
    at_end_ = true;
    return;
  }
  if (first != nullptr) {
    const void* last = memrchr(room, '\n', read);
    line_start_ = static_cast<std::size_t>(static_cast<const char*>(last) - pending_.data()) + 1;
  }
}

// The index of the last "\n" in the first `size` bytes of `text`, or npos.
std::size_t last_line_end(std::string_view text, std::size_t size) {
  if (size == 0) return std::string_view::npos;        // and no pointer to hand memrchr
  const void* hit = memrchr(text.data(), '\n', size);  // far faster than rfind's loop
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

std::size_t BlockCutter::cut(bool& at_statement) const {
  at_statement = false;
  const std::string_view pending = pending_.view();
  if (at_end_ && status_) return pending.size();  // the rest, its last line perhaps without "\n"
  if (line_start_ == 0) return 0;                 // a read error inside the first line
  const std::size_t last_end = line_start_ - 1;
  // The latest line, among the whole ones of the block's second half, that begins a statement.
  for (std::size_t end = last_end; end > pending.size() / 2;) {
    const std::size_t before = last_line_end(pending, end);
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

// A thread of its own that scans the blocks handed to it, one at a time, each as
// if it began the dump. The thread lives as long as the worker, so that a block
// costs two wake-ups rather than a thread's start.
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

  // Starts the scan of `bytes`, which the caller has filled, unless they are
  // more than `largest`: the caller then scans them itself, in dump order,
  // since the log of a long line's rows would take memory with every row.
  void start(std::size_t largest) {
    busy_ = bytes.size() <= largest;
    if (busy_) start_.release();
  }
  // Waits until the scan started last is done, if one was started: then true,
  // and `log`, `result` and the scanner's state are the block's.
  bool wait() {
    if (!busy_) return false;
    done_.acquire();
    busy_ = false;
    return true;
  }
  const LineScanner& scanner() const { return scanner_; }

  // The block, and what its scan gave: the caller's while no scan runs.
  ByteBuffer bytes;
  bool starts_statement = false;
  RowLog log;
  LinesScanned result;

 private:
  void run() {
    while (true) {
      start_.acquire();
      if (stopping_) return;
      // Out of memory is not this thread's to report: a failed block is
      // scanned again by the caller.
      Status scanned = catching_bad_alloc([&] {
        scanner_.start_fresh();
        log.clear();
        LineReader reader = LineReader::in_place(bytes.view());
        result = scan_lines(reader, scanner_, log, nullptr);
        return Status();
      });
      if (!scanned) result.status = std::move(scanned);
      done_.release();
    }
  }

  LineScanner scanner_;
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

Result<CreatureRecords> scan_in_blocks(ByteStream& input, const ScanOptions& options,
                                       const Progress& progress, const WarningHandler& on_warning) {
  std::vector<std::unique_ptr<BlockWorker>> workers;
  for (std::size_t k = 0; k < options.threads; ++k) {
    TRY_ASSIGN(LineScanner scanner, LineScanner::create());
    auto worker = std::make_unique<BlockWorker>(std::move(scanner));
    // No more threads to be had (a limit on processes or memory): the scan goes on with fewer.
    if (!worker->start_thread()) break;
    workers.push_back(std::move(worker));
  }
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
      if (!cutter.next(worker.bytes, worker.starts_statement)) {
        cut_all = true;
        break;
      }
      worker.start(options.largest_worker_block);
      long_block_waits = worker.bytes.size() > options.largest_worker_block;
      ++started;
    }
  };
  cut_blocks();
  for (; applied < started; ++applied, cut_blocks()) {
    BlockWorker& worker = *workers[applied % workers.size()];
    if (worker.bytes.size() > options.largest_worker_block) long_block_waits = false;
    const bool scanned = worker.wait();
    const bool scan_holds =
        scanned && (!scanner.in_statement() || (worker.starts_statement && !scanner.in_text_or_comment()));
    if (scan_holds && worker.result.status) {
      worker.log.apply_to(builder, lines);
      scanner.continue_from(worker.scanner(), lines);
      lines += worker.result.lines;
    } else {
      // Here, or again, from where the dump stands: the rows as they really go,
      // or the error with the number of its line in the dump.
      LineReader reader = LineReader::in_place(worker.bytes.view(), lines);
      LinesScanned again = scan_lines(reader, scanner, builder, nullptr);
      TRY(std::move(again.status));
      lines += again.lines;
    }
  }
  TRY(cutter.status());
  if (cutter.stopped_at_long_line()) return line_too_long(lines + 1, options.max_line);
  return finish(builder);
}

}  // namespace

ScanOptions default_scan_options() {
  ScanOptions options;
  options.threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_DEFAULT_THREADS);
  return options;
}

Result<CreatureRecords> scan_dump(ByteStream& input, const ScanOptions& options, const Progress& progress,
                                  const WarningHandler& on_warning) {
  if (options.threads > 1) return scan_in_blocks(input, options, progress, on_warning);
  return scan_on_this_thread(input, options, progress, on_warning);
}

}  // namespace vexmark
