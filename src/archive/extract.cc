#include "archive/extract.h"

#include "platform/process.h"
#include "platform/utf8.h"

namespace vexmark {

Result<std::filesystem::path> extract_zip(const std::filesystem::path& archive) {
  print_status("Extracting " + display_path(archive) + "...\n");
  return Error("extracting ZIP archives is not built yet");
}

}  // namespace vexmark
