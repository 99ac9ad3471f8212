#include "scan/parse_sql.h"

#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/codec/decompressing_stream.h"
#include "platform/console/progress.h"
#include "platform/console/status_line.h"
#include "platform/core/utf8.h"
#include "platform/fs/file.h"
#include "scan/block_scan.h"

namespace vexmark {

namespace {

constexpr std::string_view BAR_TEMPLATE =
    "{spinner:.green} [{elapsed_precise}] [{wide_bar:.magenta/blue}] {percent}% Parsing SQL...";
constexpr std::string_view BAR_CHARS = "#>-";

// Statements not applied are each named up to this many; then one line counts the rest.
constexpr std::uint64_t NAMED_WARNINGS = 5;

void print_scan_line(const std::filesystem::path& shown_path) {
  print_status("Parsing SQL file: " + display_path(shown_path) + "\n");
}

// The warnings of one scan: each names the dump as the status line shows it,
// which is the path the user gave, so that it can be pasted back.
class ScanWarnings {
 public:
  ScanWarnings(ProgressBar& bar, const std::filesystem::path& shown_path)
      : bar_(bar), file_(display_path(shown_path)) {}

  void take(const ScanWarning& warning) {
    if (warning.kind == ScanWarning::Kind::no_weenie_rows) {
      no_weenie_rows_ = true;
      return;
    }
    if (++unread_ > NAMED_WARNINGS) return;
    bar_.print_line(fmt::format("Warning: {}:{}: {} of `{}` is not applied\n", file_, warning.line,
                                statement_form_text(warning.form), dump_table(warning.table).name));
  }

  // The lines that come after the bar.
  void finish() const {
    if (unread_ > NAMED_WARNINGS) {
      const std::uint64_t rest = unread_ - NAMED_WARNINGS;
      print_status(fmt::format("Warning: {} more {} in {} {} not applied\n", rest,
                               rest == 1 ? "statement" : "statements", file_, rest == 1 ? "is" : "are"));
    }
    if (no_weenie_rows_)
      print_status(fmt::format("Warning: no `weenie` rows in {}: is it a world database dump?\n", file_));
  }

 private:
  ProgressBar& bar_;
  std::string file_;
  std::uint64_t unread_ = 0;
  bool no_weenie_rows_ = false;
};

// The scan after the status line: the bar, the lines, the table. `scan` runs
// the scan with the bar's progress and the warnings' handler. The bar moves by
// the bytes of the lines, or to what `file` read of a compressed file.
template <typename Scan>
Result<CreatureTable> scan_with_bar(std::optional<std::uint64_t> total,
                                    const std::filesystem::path& shown_path, const DecompressingStream* file,
                                    const Scan& scan) {
  ProgressBar bar(total, BAR_TEMPLATE, BAR_CHARS);
  ScanWarnings warnings(bar, shown_path);
  // A compressed file's bar follows the compressed bytes read, against its size.
  const std::function<void(std::uint64_t)> progress = [&](std::uint64_t bytes) {
    bar.inc(file ? file->source_bytes_read() - bar.position() : bytes);
  };
  TRY_ASSIGN(CreatureTable table,
             scan(progress, [&](const ScanWarning& warning) { warnings.take(warning); }));
  bar.finish();
  warnings.finish();
  return table;
}

Result<CreatureTable> scan_stream(ByteStream& input, std::optional<std::uint64_t> total,
                                  const std::filesystem::path& shown_path,
                                  const DecompressingStream* file = nullptr) {
  return scan_with_bar(total, shown_path, file, [&](const auto& progress, const WarningHandler& on_warning) {
    return scan_dump(input, default_stream_scan_options(), progress, on_warning);
  });
}

// The scan of an open file, read through `file_input`.
Result<CreatureTable> scan_file(const File& file, ByteStream& file_input,
                                const std::filesystem::path& shown_path) {
  TRY_ASSIGN(const std::uint64_t size, file.size());
  // A pipe or a terminal tells no size: the bar then counts the bytes read.
  const std::optional<std::uint64_t> total = file.is_regular() ? std::optional(size) : std::nullopt;
  TRY_ASSIGN(const auto input, DecompressingStream::open(file_input));
  if (input->compression() == Compression::none && total) {
    // A plain file is read by the scan's workers themselves, by position: the
    // file was opened by its path, so its bytes begin at 0, whatever the look
    // at its first bytes read.
    return scan_with_bar(total, shown_path, nullptr,
                         [&](const auto& progress, const WarningHandler& on_warning) {
                           return scan_dump_file(file, 0, default_scan_options(), progress, on_warning);
                         });
  }
  Result<CreatureTable> table = scan_stream(
      *input, total, shown_path, input->compression() == Compression::none ? nullptr : input.get());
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
  return scan_file(file, file_input, path);
}

Result<CreatureTable> parse_sql_file(const std::filesystem::path& path, const File& file, ByteStream& input) {
  print_scan_line(path);
  return scan_file(file, input, path);
}

Result<CreatureTable> parse_sql_stream(ByteStream& input, const std::filesystem::path& shown_path,
                                       std::uint64_t total) {
  print_scan_line(shown_path);
  return scan_stream(input, total, shown_path);
}

}  // namespace vexmark
