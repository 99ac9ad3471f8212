#pragma once
// UTF-8 checks and the lossy conversion used to show paths.

#include <filesystem>
#include <string>
#include <string_view>

namespace vexmark {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `bytes` with every invalid sequence replaced by U+FFFD, one replacement for
// each maximal invalid subpart, as the Unicode standard recommends.
std::string to_utf8_lossy(std::string_view bytes);

// A path as text for a status line.
inline std::string display_path(const std::filesystem::path& path) {
  return to_utf8_lossy(path.native());
}

}  // namespace vexmark
