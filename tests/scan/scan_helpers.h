#pragma once
// Running the scanner on a few lines of SQL and writing its table down as text.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/byte_stream.h"
#include "scan/creature.h"

namespace vexmark::testing {

// One line per creature, in ascending class id: "id name type=N resist=value ...",
// resists in RESIST_KINDS order.
std::string describe(const CreatureTable& table);

// Scans `sql` written to a file: the table described, or "error: " and the message.
// Scans it as a stream of small reads too, and expects the same.
std::string scan_text(std::string_view sql);

// A stream of `text` in reads of at most `piece` bytes, then `end`: the end of the
// stream when it is success, or its error, given from then on.
class TextStream final : public ByteStream {
 public:
  explicit TextStream(std::string text, std::size_t piece = 7, Status end = {})
      : text_(std::move(text)), piece_(piece), end_(std::move(end)) {}
  Result<std::size_t> read(void* buffer, std::size_t size) override;

 private:
  std::string text_;
  std::size_t piece_;
  Status end_;
  std::size_t at_ = 0;
};

// One row of a table of scanner cases: a few lines of SQL and the table they give.
struct ScanCase {
  const char* what;
  std::string sql;
  std::string expected;  // as describe() or scan_text() writes it
};

}  // namespace vexmark::testing
