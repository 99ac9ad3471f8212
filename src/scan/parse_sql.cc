#include "scan/parse_sql.h"

#include <functional>
#include <string>

#include <fmt/format.h>

#include "platform/console/progress.h"
#include "platform/console/status_line.h"
#include "platform/core/utf8.h"
#include "scan/block_scan.h"

namespace vexmark {

namespace {

constexpr std::string_view BAR_TEMPLATE =
    "{spinner:.green} [{elapsed_precise}] [{wide_bar:.magenta/blue}] {percent}% Parsing SQL...";
constexpr std::string_view BAR_CHARS = "#>-";

// Statements not applied are each named up to this many; then one line counts the rest.
constexpr std::uint64_t NAMED_WARNINGS = 5;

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
                                statement_form_text(warning.form), dump_table_def(warning.table).name));
  }

  // Prints the warnings of a scan made before, as take() would have.
  void replay(const HeldScan& held) {
    for (const ScanWarning& warning : held.named) take(warning);
    unread_ = held.not_applied;
    no_weenie_rows_ = held.no_weenie_rows;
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
// the scan with the bar's progress and the warnings' handler.
template <typename Scan>
Result<CreatureRecords> scan_with_bar(const std::filesystem::path& shown_path, const DumpMeasure& measure,
                                      const Scan& scan) {
  ProgressBar bar(measure.total, BAR_TEMPLATE, BAR_CHARS);
  ScanWarnings warnings(bar, shown_path);
  const std::function<void(std::uint64_t)> progress = [&](std::uint64_t bytes) {
    bar.inc(measure.position ? measure.position() - bar.position() : bytes);
  };
  TRY_ASSIGN(CreatureRecords table,
             scan(progress, [&](const ScanWarning& warning) { warnings.take(warning); }));
  bar.finish();
  warnings.finish();
  return table;
}

}  // namespace

Result<CreatureRecords> parse_sql(ByteStream& input, const std::filesystem::path& shown_path,
                                  const DumpMeasure& measure) {
  return scan_with_bar(shown_path, measure, [&](const auto& progress, const WarningHandler& on_warning) {
    return scan_dump(input, default_stream_scan_options(), progress, on_warning);
  });
}

Result<CreatureRecords> parse_sql_file(const File& file, std::uint64_t offset,
                                       const std::filesystem::path& shown_path, const DumpMeasure& measure) {
  return scan_with_bar(shown_path, measure, [&](const auto& progress, const WarningHandler& on_warning) {
    return scan_dump_file(file, offset, default_scan_options(), progress, on_warning);
  });
}

Result<HeldScan> scan_held(ByteStream& input) {
  HeldScan held;
  auto hold = [&](const ScanWarning& warning) {
    if (warning.kind == ScanWarning::Kind::no_weenie_rows) {
      held.no_weenie_rows = true;
    } else if (++held.not_applied <= NAMED_WARNINGS) {
      held.named.push_back(warning);
    }
  };
  TRY_ASSIGN(held.table, scan_dump(
                             input, default_stream_scan_options(), [](std::uint64_t) {}, hold));
  return held;
}

CreatureRecords print_held_scan(HeldScan held, const std::filesystem::path& shown_path,
                                std::optional<std::uint64_t> total) {
  ProgressBar bar(total, BAR_TEMPLATE, BAR_CHARS);
  ScanWarnings warnings(bar, shown_path);
  warnings.replay(held);
  bar.finish();
  warnings.finish();
  return std::move(held.table);
}

}  // namespace vexmark
