// Arbitrary dump text through the line reader and the scanner: no input crashes
// them, hangs them or grows memory beyond the input, and the table does not
// depend on the read buffer's size (a line spread over many small reads must
// scan as it does in one), nor on whether the dump comes from a file or through
// a chunk pipe from another thread, as a ZIP entry's decoder hands it over, nor
// on the scan in blocks on three threads (blocks of about the small size); the
// warnings, with their line numbers, are the same on every route too.
//
// Input layout: the first byte chooses the small buffer size (1 to 64 bytes),
// which is also the pipe's chunk size and the block size; the rest is the dump.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/utf8.h"
#include "platform/fs/file.h"
#include "platform/io/byte_stream.h"
#include "platform/io/chunk_pipe.h"
#include "platform/io/line_reader.h"
#include "scan/block_scan.h"
#include "scan/creature_builder.h"
#include "scan/line_scanner.h"
#include "support/byte_streams.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The dump lives in one memory file for the whole run, reached by path so that
// it is opened as the scanner opens a dump.
int dump_descriptor() {
  static const int fd = ::memfd_create("dump", 0);
  check(fd >= 0);
  return fd;
}

struct ScanResult {
  bool ok = false;
  std::string error;
  vexmark::CreatureRecords table;
  std::string warnings;
};

void describe_warning(const vexmark::ScanWarning& warning, std::string& out) {
  out += std::to_string(static_cast<int>(warning.kind)) + ":" + std::to_string(warning.line) + ":" +
         std::to_string(static_cast<int>(warning.form)) + ":" +
         std::to_string(static_cast<int>(warning.table)) + "\n";
}

ScanResult scan_stream(vexmark::ByteStream& input, std::size_t buffer_size) {
  ScanResult result;
  vexmark::LineReader reader(input, buffer_size);
  auto scanner = vexmark::LineScanner::create();
  check(scanner.ok());
  vexmark::CreatureBuilder builder(
      [&](const vexmark::ScanWarning& warning) { describe_warning(warning, result.warnings); });
  vexmark::Line line;
  while (reader.next(line)) {
    check(vexmark::is_valid_utf8(line.text));
    check(line.ascii == vexmark::is_ascii(line.text));
    if (auto status = scanner.value().scan_line(line, reader.line_number(), builder); !status) {
      result.error = status.error().message();
      return result;
    }
  }
  if (!reader.status()) {
    result.error = reader.status().error().message();
    return result;
  }
  result.ok = true;
  if (builder.weenie_rows() == 0) {
    describe_warning(vexmark::ScanWarning{vexmark::ScanWarning::Kind::no_weenie_rows, 0, {}, {}},
                     result.warnings);
  }
  result.table = std::move(builder.creatures());
  return result;
}

ScanResult scan(std::size_t buffer_size) {
  auto file = vexmark::File::open_read("/proc/self/fd/" + std::to_string(dump_descriptor()));
  check(file.ok());
  vexmark::FileStream input(file.value());
  return scan_stream(input, buffer_size);
}

// The dump pushed `piece` bytes at a time through a pipe of two chunks of that size.
ScanResult scan_piped(const std::uint8_t* dump, std::size_t size, std::size_t piece) {
  vexmark::ChunkPipe pipe(piece, 2);
  vexmark::ProducerThread producer(pipe, [&](vexmark::ChunkPipe& p) -> vexmark::Status {
    for (std::size_t at = 0; at < size; at += piece) p.push(dump + at, std::min(piece, size - at));
    return {};
  });
  ScanResult result = scan_stream(pipe, vexmark::LineReader::DEFAULT_BUFFER_SIZE);
  pipe.abandon();  // a scan that failed reads no further
  check(producer.join().ok());
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t small_buffer = 1 + data[0] % 64;
  const int fd = dump_descriptor();
  check(::ftruncate(fd, 0) == 0);
  const auto dump_size = static_cast<ssize_t>(size - 1);
  check(::pwrite(fd, data + 1, size - 1, 0) == dump_size);

  const ScanResult normal = scan(vexmark::LineReader::DEFAULT_BUFFER_SIZE);
  const ScanResult small = scan(small_buffer);
  check(normal.ok == small.ok);
  check(normal.error == small.error);
  check(normal.table == small.table);
  check(normal.warnings == small.warnings);
  const ScanResult piped = scan_piped(data + 1, size - 1, small_buffer);
  check(normal.ok == piped.ok);
  check(normal.error == piped.error);
  check(normal.table == piped.table);
  check(normal.warnings == piped.warnings);
  for (const std::size_t threads : {std::size_t{3}}) {
    // Read at most the small size at a time, so that blocks are cut as small as they are asked to be.
    vexmark::testing::TextStream input(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                                       small_buffer);
    std::string warnings;
    auto blocks = vexmark::scan_dump(
        input, vexmark::ScanOptions{threads, small_buffer}, [](std::uint64_t) {},
        [&](const vexmark::ScanWarning& warning) { describe_warning(warning, warnings); });
    check(normal.ok == blocks.ok());
    check(normal.ok ? normal.table == blocks.value() : normal.error == blocks.error().message());
    check(normal.warnings == warnings);
  }
  for (const auto& [id, creature] : normal.table) check(vexmark::is_valid_utf8(creature.name));
  return 0;
}
