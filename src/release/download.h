#pragma once
// The release lookup and download stage.

#include <filesystem>

#include "platform/error.h"

namespace vexmark {

// Looks up the latest release of ACEmulator/ACE-World-16PY-Patches, downloads
// its first asset into the current working directory with a progress bar and
// returns the file's path. Fails with the HTTPS client's error, the operating
// system's error, or one of "No download URL found", "No file name found",
// "Failed to get content length"; a partly downloaded file stays in place.
Result<std::filesystem::path> download_latest_release();

}  // namespace vexmark
