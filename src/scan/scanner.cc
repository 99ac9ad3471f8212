#include "scan/scanner.h"

#include "platform/decompressing_stream.h"
#include "platform/file.h"
#include "platform/line_reader.h"
#include "platform/process.h"
#include "platform/progress.h"
#include "platform/utf8.h"
#include "scan/dump_scanner.h"

namespace vexmark {

namespace {

constexpr std::string_view BAR_TEMPLATE =
    "{spinner:.green} [{elapsed_precise}] [{wide_bar:.magenta/blue}] {percent}% Parsing SQL...";
constexpr std::string_view BAR_CHARS = "#>-";
constexpr std::size_t SCAN_BUFFER_SIZE = 64 * 1024;

void print_scan_line(const std::filesystem::path& shown_path) {
  print_status("Parsing SQL file: " + display_path(shown_path) + "\n");
}

// The scan after the status line: the bar, the lines, the table. The bar moves
// by the bytes of the lines, or to what `file` read of a compressed file.
Result<CreatureTable> scan_stream(ByteStream& input, std::uint64_t total,
                                  const DecompressingStream* file = nullptr) {
  ProgressBar bar(total, BAR_TEMPLATE, BAR_CHARS);
  auto report = [&](std::uint64_t lines) { bar.inc(file ? file->source_bytes_read() - bar.position() : lines); };
  LineReader reader(input, SCAN_BUFFER_SIZE);
  TRY_ASSIGN(DumpScanner scanner, DumpScanner::create());
  Line line;
  // The bar moves once per read's worth of lines rather than once per line: a
  // call per line costs as much as the scan of a short one.
  std::uint64_t unreported = 0;
  while (reader.next(line)) {
    unreported += line.text.size() + 1;
    if (unreported >= SCAN_BUFFER_SIZE) {
      report(unreported);
      unreported = 0;
    }
    TRY(scanner.scan_line(line));
  }
  report(unreported);
  TRY(reader.status());
  bar.finish();
  return scanner.take_table();
}

}  // namespace

Result<CreatureTable> parse_sql_file(const std::filesystem::path& path) {
  // The status line comes before the open, so that it stands also when the open fails.
  print_scan_line(path);
  TRY_ASSIGN(File file, File::open_read(path));
  TRY_ASSIGN(const std::uint64_t size, file.size());
  FileStream file_input(file);
  TRY_ASSIGN(const auto input, DecompressingStream::open(file_input));
  return scan_stream(*input, size, input->compression() == Compression::NONE ? nullptr : input.get());
}

Result<CreatureTable> parse_sql_stream(ByteStream& input, const std::filesystem::path& shown_path,
                                       std::uint64_t total) {
  print_scan_line(shown_path);
  return scan_stream(input, total);
}

}  // namespace vexmark
