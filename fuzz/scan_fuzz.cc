// Arbitrary dump text through the line reader and the scanner: no input crashes
// them, hangs them or grows memory beyond the input, and the table does not
// depend on the read buffer's size (a line spread over many small reads must
// scan as it does in one).
//
// Input layout: the first byte chooses the small buffer size (1 to 64 bytes);
// the rest is the dump.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/byte_stream.h"
#include "platform/file.h"
#include "platform/line_reader.h"
#include "platform/utf8.h"
#include "scan/dump_scanner.h"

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
  vexmark::CreatureTable table;
};

ScanResult scan(std::size_t buffer_size) {
  ScanResult result;
  auto file = vexmark::File::open_read("/proc/self/fd/" + std::to_string(dump_descriptor()));
  check(file.ok());
  vexmark::FileStream input(file.value());
  vexmark::LineReader reader(input, buffer_size);
  auto scanner = vexmark::DumpScanner::create();
  check(scanner.ok());
  vexmark::Line line;
  while (reader.next(line)) {
    check(vexmark::is_valid_utf8(line.text));
    check(line.ascii == vexmark::is_ascii(line.text));
    if (auto status = scanner.value().scan_line(line); !status) {
      result.error = status.error().message();
      return result;
    }
  }
  if (!reader.status()) {
    result.error = reader.status().error().message();
    return result;
  }
  result.ok = true;
  result.table = scanner.value().take_table();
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
  for (const auto& [id, creature] : normal.table) check(vexmark::is_valid_utf8(creature.name));
  return 0;
}
