#pragma once
// The release lookup and download stage.

#include <filesystem>
#include <functional>
#include <string>

#include "platform/error.h"

namespace vexmark {

// Looks up the latest release of ACEmulator/ACE-World-16PY-Patches, downloads
// its first asset into `directory` with a progress bar and returns the file's
// path there. The asset's name is checked to be a plain file name without
// control characters, then handed to `accept_name`, whose error ends the stage
// before the download starts. When the lookup is made over https, the download
// and every redirect must be https too. The file appears under its name only
// once every announced byte has arrived; a failed download leaves nothing.
// Fails with the HTTPS client's error, the operating system's error, or one of
// "No download URL found", "No file name found", "Failed to get content length".
Result<std::filesystem::path> download_latest_release(
    const std::filesystem::path& directory,
    const std::function<Status(const std::string& name)>& accept_name);

}  // namespace vexmark
