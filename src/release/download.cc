#include "release/download.h"

#include "platform/process.h"

namespace vexmark {

Result<std::filesystem::path> download_latest_release() {
  print_status("Looking up latest release from ACEmulator/ACE-World-16PY-Patches...\n");
  return Error("downloading releases is not built yet");
}

}  // namespace vexmark
