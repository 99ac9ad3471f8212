#pragma once
// The release lookup and download stage.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/error.h"

namespace vexmark {

class ArrivingFile;

struct DownloadPlan {
  // Where the download is written.
  std::filesystem::path directory;
  // With -k, where the archive is kept: a regular file there of the asset's
  // name whose SHA-256 equals the release's digest is used as it is.
  std::optional<std::filesystem::path> kept_directory;
  // Sees the asset's name, once it is known to be a plain file name, before
  // anything is downloaded; its error ends the stage.
  std::function<Status(const std::string& name)> accept_name;
  // When given, told of the download's file as its bytes are written, for
  // reading it while it arrives: begun once the file is made and the length
  // checked, ended when the body has arrived, or on the way out of a failure,
  // before the digest is checked and the file appears under its name.
  ArrivingFile* arriving = nullptr;
};

// The archive the stage hands on.
struct ReleaseArchive {
  std::filesystem::path path;
  // False when the kept file was up to date and is handed on in place.
  bool downloaded = true;
};

// Looks up the latest release of ACEmulator/ACE-World-16PY-Patches (at the
// address, with the token and the waits of api_settings.h), downloads its
// first asset into the plan's directory with a progress bar and returns the
// file's path there; or, when the kept file is up to date, says so and returns
// that file's path without downloading. The asset's name is checked to be a
// plain file name without control characters. When the lookup is made over
// https, the download and every redirect must be https too. A lookup or a
// download answered outside 200-299 is an error that says the status; a
// download whose length differs from the asset's `size` in the release is
// refused before a byte is written. The file appears under its name only once
// every announced byte has arrived and its digest, when the release gives
// one, matches; a failed download leaves nothing. Fails with the HTTPS
// client's error, the operating system's error, an error of the settings, or
// one of "No download URL found", "No file name found", "Failed to get
// content length".
Result<ReleaseArchive> download_latest_release(const DownloadPlan& plan);

}  // namespace vexmark
