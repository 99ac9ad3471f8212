#include "scan/scanner.h"

#include "platform/process.h"
#include "platform/utf8.h"

namespace vexmark {

Result<CreatureTable> parse_sql_file(const std::filesystem::path& path) {
  print_status("Parsing SQL file: " + display_path(path) + "\n");
  return Error("scanning SQL dumps is not built yet");
}

}  // namespace vexmark
