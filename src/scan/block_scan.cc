#include "scan/block_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/line_reader.h"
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

// Scans the lines of `input` with `scanner`, from the state it is in, into `sink`;
// the lines are numbered from `lines_before` + 1. Reports progress when given.
LinesScanned scan_lines(ByteStream& input, LineScanner& scanner, RowSink& sink, std::uint64_t lines_before,
                        const Progress* progress) {
  LineReader reader(input, READ_SIZE, lines_before);
  LinesScanned result;
  Line line;
  // Progress once per read's worth of lines rather than once per line: a call per
  // line costs as much as the scan of a short one.
  std::uint64_t unreported = 0;
  while (reader.next(line)) {
    if (progress != nullptr && (unreported += line.text.size() + 1) >= READ_SIZE) {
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

// Bytes with room to read into. A string would zero what it grows by before the
// read writes it, which costs as much as the read's own copy.
struct Bytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;

  // Room for `more` bytes after the first `size`.
  char* room(std::size_t more) {
    if (size + more > capacity) {
      capacity = std::max(size + more, 2 * capacity);
      auto grown = std::make_unique_for_overwrite<char[]>(capacity);
      if (size > 0) std::memcpy(grown.get(), data.get(), size);
      data = std::move(grown);
    }
    return data.get() + size;
  }
  std::string_view view() const { return {data.get(), size}; }
};

// Reads a stream as blocks of whole lines.
class BlockCutter {
 public:
  BlockCutter(ByteStream& input, std::size_t block_size) : input_(input), block_size_(block_size) {}

  // Puts the next block into `block`, and whether its first line begins a
  // statement; false at the end of the stream, or after a read error, which
  // status() gives. The lines read whole before a read error come first.
  bool next(Bytes& block, bool& starts_statement);
  const Status& status() const { return status_; }

 private:
  // Reads until the pending bytes fill a block and hold a line end, or the stream ends.
  void fill();
  // Where to cut the pending bytes, and whether a statement begins there.
  std::size_t cut(bool& at_statement) const;

  ByteStream& input_;
  const std::size_t block_size_;
  Bytes pending_;
  bool at_end_ = false;
  bool next_starts_statement_ = false;
  Status status_;
};

void BlockCutter::fill() {
  while (!at_end_ &&
         (pending_.size < block_size_ || std::memchr(pending_.data.get(), '\n', pending_.size) == nullptr)) {
    char* room = nullptr;
    try {
      room = pending_.room(READ_SIZE);
    } catch (const std::bad_alloc&) {
      // A line that never ends (a device, a damaged dump) outgrows memory: that
      // ends the reading with an error, as the line reader's own does.
      pending_ = Bytes();
      status_ = Error::from_errno(ENOMEM);
      at_end_ = true;
      return;
    }
    auto count = input_.read(room, READ_SIZE);
    if (!count) {
      status_ = std::move(count).error();
      at_end_ = true;
      return;
    }
    pending_.size += count.value();
    at_end_ = count.value() == 0;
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
  const std::size_t last_end = last_line_end(pending, pending.size());
  if (last_end == std::string_view::npos) return 0;  // a read error inside the first line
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

bool BlockCutter::next(Bytes& block, bool& starts_statement) {
  fill();
  bool at_statement = false;
  const std::size_t size = cut(at_statement);
  if (size == 0) {
    pending_.size = 0;
    return false;
  }
  // The block takes the pending bytes whole; what follows the cut, short beside
  // it, is copied back into the block's old storage, which becomes the pending one.
  std::swap(block, pending_);
  const std::size_t rest = block.size - size;
  pending_.size = 0;
  if (rest > 0) std::memcpy(pending_.room(rest), block.data.get() + size, rest);
  pending_.size = rest;
  block.size = size;
  starts_statement = next_starts_statement_;
  next_starts_statement_ = at_statement;
  return true;
}

// A thread of its own that scans the blocks handed to it, one at a time, each as
// if it began the dump. The thread lives as long as the worker, so that a block
// costs two wake-ups rather than a thread's start.
class BlockWorker {
 public:
  explicit BlockWorker(LineScanner scanner) : scanner_(std::move(scanner)), thread_([this] { run(); }) {}
  BlockWorker(const BlockWorker&) = delete;
  BlockWorker& operator=(const BlockWorker&) = delete;
  // Waits for the block in hand, if any, and ends the thread.
  ~BlockWorker() {
    if (busy_) wait();
    stopping_ = true;
    start_.release();
    thread_.join();
  }

  // Starts the scan of `bytes`, which the caller has filled.
  void start() {
    busy_ = true;
    start_.release();
  }
  // Waits until the scan started last is done: then `log`, `result` and the
  // scanner's state are the block's.
  void wait() {
    done_.acquire();
    busy_ = false;
  }
  const LineScanner& scanner() const { return scanner_; }

  // The block, and what its scan gave: the caller's while no scan runs.
  Bytes bytes;
  bool starts_statement = false;
  RowLog log;
  LinesScanned result;

 private:
  void run() {
    while (true) {
      start_.acquire();
      if (stopping_) return;
      scanner_.start_fresh();
      log.clear();
      MemoryStream stream(bytes.view());
      try {
        result = scan_lines(stream, scanner_, log, 0, nullptr);
      } catch (const std::bad_alloc&) {
        // Not this thread's to report: the block is scanned again by the caller.
        result.status = Error::from_errno(ENOMEM);
      }
      done_.release();
    }
  }

  LineScanner scanner_;
  std::binary_semaphore start_{0};
  std::binary_semaphore done_{0};
  bool busy_ = false;      // the caller's
  bool stopping_ = false;  // set before the last release of start_
  std::thread thread_;     // last: it starts once the rest is made
};

// The table built, after the warning of a dump in which no `weenie` row was read.
CreatureTable finish(CreatureBuilder& builder) {
  if (builder.weenie_rows() == 0) builder.warn(ScanWarning{ScanWarning::Kind::no_weenie_rows, 0, {}, {}});
  return std::move(builder.table());
}

Result<CreatureTable> scan_on_this_thread(ByteStream& input, const Progress& progress,
                                          const WarningHandler& on_warning) {
  TRY_ASSIGN(LineScanner scanner, LineScanner::create());
  CreatureBuilder builder(on_warning);
  LinesScanned scanned = scan_lines(input, scanner, builder, 0, &progress);
  TRY(std::move(scanned.status));
  return finish(builder);
}

Result<CreatureTable> scan_in_blocks(ByteStream& input, const ScanOptions& options, const Progress& progress,
                                     const WarningHandler& on_warning) {
  std::vector<std::unique_ptr<BlockWorker>> workers;
  for (std::size_t k = 0; k < options.threads; ++k) {
    TRY_ASSIGN(LineScanner scanner, LineScanner::create());
    try {
      workers.push_back(std::make_unique<BlockWorker>(std::move(scanner)));
    } catch (const std::system_error&) {
      break;  // no more threads to be had (a process limit): the scan goes on with fewer
    }
  }
  if (workers.empty()) return scan_on_this_thread(input, progress, on_warning);
  // The scanner whose state is the dump's, block after block.
  TRY_ASSIGN(LineScanner scanner, LineScanner::create());
  CreatureBuilder builder(on_warning);
  BlockCutter cutter(input, options.block_size);
  std::uint64_t lines = 0;
  // Block k goes to worker k % threads, so the blocks come back in dump order.
  std::size_t started = 0;
  for (; started < workers.size(); ++started) {
    BlockWorker& worker = *workers[started];
    if (!cutter.next(worker.bytes, worker.starts_statement)) break;
    worker.start();
  }
  for (std::size_t applied = 0; applied < started; ++applied) {
    BlockWorker& worker = *workers[applied % workers.size()];
    worker.wait();
    const bool scan_holds =
        !scanner.in_statement() || (worker.starts_statement && !scanner.in_text_or_comment());
    if (scan_holds && worker.result.status) {
      worker.log.apply_to(builder, lines);
      scanner.continue_from(worker.scanner(), lines);
      lines += worker.result.lines;
    } else {
      // Again from where the dump stands: the rows as they really go, or the
      // error with the number of its line in the dump.
      MemoryStream stream(worker.bytes.view());
      LinesScanned again = scan_lines(stream, scanner, builder, lines, nullptr);
      TRY(std::move(again.status));
      lines += again.lines;
    }
    progress(worker.bytes.size);
    if (cutter.next(worker.bytes, worker.starts_statement)) {
      worker.start();
      ++started;
    }
  }
  TRY(cutter.status());
  return finish(builder);
}

}  // namespace

ScanOptions default_scan_options() {
  ScanOptions options;
  options.threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_DEFAULT_THREADS);
  return options;
}

Result<CreatureTable> scan_dump(ByteStream& input, const ScanOptions& options, const Progress& progress,
                                const WarningHandler& on_warning) {
  if (options.threads > 1) return scan_in_blocks(input, options, progress, on_warning);
  return scan_on_this_thread(input, progress, on_warning);
}

}  // namespace vexmark
