#pragma once
// The release document of the GitHub REST API, read for its first asset.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"

namespace vexmark {

// The first file attached to a release.
struct ReleaseAsset {
  std::string download_url;  // its browser_download_url
  std::string name;          // its name, also the local file name
  // The SHA-256 its `digest` member gives ("sha256:<64 hex digits>"), as 64
  // lower-case hex digits; absent when the member is missing, null, or names
  // another algorithm, in which case `digest_note` says so.
  std::optional<std::string> sha256;
  std::string digest_note;
  // The size in bytes its `size` member gives; absent when missing or null.
  std::optional<std::uint64_t> size;
};

// Parses `document` as JSON and takes element 0 of its `assets`. Fails with the
// decoding error when the text is not JSON, else with "No download URL found"
// or "No file name found" when that member is missing or not a string, and
// with an error naming the asset when its `digest` is malformed (neither a
// string nor null, empty, without an algorithm, or "sha256:" followed by
// anything but 64 hex digits) or its `size` is neither null nor a whole number
// of bytes.
Result<ReleaseAsset> read_release_document(std::string_view document);

// Whether `name` can be used as a file name in the working directory as it is:
// not empty, neither "." nor "..", without '/' and without a control character
// (C0 with NUL, DEL, or C1 in UTF-8).
bool is_plain_file_name(std::string_view name);

}  // namespace vexmark
