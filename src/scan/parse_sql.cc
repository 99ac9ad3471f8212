#include "scan/parse_sql.h"

#include <optional>

#include "platform/decompressing_stream.h"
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

// The scan after the status line: the bar, the lines, the table. The bar moves
// by the bytes of the lines, or to what `file` read of a compressed file.
Result<CreatureTable> scan_stream(ByteStream& input, std::optional<std::uint64_t> total,
                                  const DecompressingStream* file = nullptr) {
  ProgressBar bar(total, BAR_TEMPLATE, BAR_CHARS);
  // A compressed file's bar follows the compressed bytes read, against its size.
  auto progress = [&](std::uint64_t bytes) {
    bar.inc(file ? file->source_bytes_read() - bar.position() : bytes);
  };
  TRY_ASSIGN(CreatureTable table, scan_dump(input, default_scan_options(), progress));
  bar.finish();
  return table;
}

// The scan of an open file, read through `file_input`.
Result<CreatureTable> scan_file(const File& file, ByteStream& file_input) {
  TRY_ASSIGN(const std::uint64_t size, file.size());
  // A pipe or a terminal tells no size: the bar then counts the bytes read.
  const std::optional<std::uint64_t> total = file.is_regular() ? std::optional(size) : std::nullopt;
  TRY_ASSIGN(const auto input, DecompressingStream::open(file_input));
  Result<CreatureTable> table =
      scan_stream(*input, total, input->compression() == Compression::none ? nullptr : input.get());
  // As on the ZIP route, the decoder's error wins over the scan's, even one the
  // scan met first in bytes that a damaged block gave before its check failed.
  if (!table) TRY(input->read_to_end());
  return table;
}

}  // namespace

Result<CreatureTable> parse_sql_file(const std::filesystem::path& path) {
  // The status line comes before the open, so that it stands also when the open fails.
  print_scan_line(path);
  TRY_ASSIGN(File file, File::open_read(path));
  FileStream file_input(file);
  return scan_file(file, file_input);
}

Result<CreatureTable> parse_sql_file(const std::filesystem::path& path, const File& file, ByteStream& input) {
  print_scan_line(path);
  return scan_file(file, input);
}

Result<CreatureTable> parse_sql_stream(ByteStream& input, const std::filesystem::path& shown_path,
                                       std::uint64_t total) {
  print_scan_line(shown_path);
  return scan_stream(input, total);
}

}  // namespace vexmark
