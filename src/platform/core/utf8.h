#pragma once
// UTF-8 checks and the lossy, escaped conversion used to show paths and names.

#include <filesystem>
#include <string>
#include <string_view>

namespace vexmark {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `bytes` with every invalid sequence replaced by U+FFFD, one replacement for
// each maximal invalid subpart, as the Unicode standard recommends.
std::string to_utf8_lossy(std::string_view bytes);

// The length in bytes of the control character (C0, DEL, or C1 in UTF-8) that
// begins at `at` in `text`: 1 or 2, or 0 when none does.
std::size_t control_character_at(std::string_view text, std::size_t at);

// Text from outside (a name of the release's or an archive's, a path made of
// one) as it may be shown on a terminal: `to_utf8_lossy`, with every control
// character (C0, DEL, C1) written as \xHH, so that no name can move the cursor,
// clear the screen or retitle the window.
std::string display_text(std::string_view bytes);

// A path as text for a status line or an error.
inline std::string display_path(const std::filesystem::path& path) { return display_text(path.native()); }

}  // namespace vexmark
