#include "scan/scanner.h"

#include "platform/file.h"
#include "platform/process.h"
#include "platform/progress.h"
#include "platform/utf8.h"
#include "scan/block_scan.h"

namespace vexmark {

namespace {

constexpr std::string_view BAR_TEMPLATE =
    "{spinner:.green} [{elapsed_precise}] [{wide_bar:.magenta/blue}] {percent}% Parsing SQL...";
constexpr std::string_view BAR_CHARS = "#>-";

void print_scan_line(const std::filesystem::path& shown_path) {
  print_status("Parsing SQL file: " + display_path(shown_path) + "\n");
}

// The scan after the status line: the bar, the lines, the table.
Result<CreatureTable> scan_stream(ByteStream& input, std::uint64_t total) {
  ProgressBar bar(total, BAR_TEMPLATE, BAR_CHARS);
  TRY_ASSIGN(CreatureTable table, scan_dump(input, default_scan_options(), [&bar](std::uint64_t bytes) { bar.inc(bytes); }));
  bar.finish();
  return table;
}

}  // namespace

Result<CreatureTable> parse_sql_file(const std::filesystem::path& path) {
  // The status line comes before the open, so that it stands also when the open fails.
  print_scan_line(path);
  TRY_ASSIGN(File file, File::open_read(path));
  TRY_ASSIGN(const std::uint64_t size, file.size());
  FileStream input(file);
  return scan_stream(input, size);
}

Result<CreatureTable> parse_sql_stream(ByteStream& input, const std::filesystem::path& shown_path,
                                       std::uint64_t total) {
  print_scan_line(shown_path);
  return scan_stream(input, total);
}

}  // namespace vexmark
