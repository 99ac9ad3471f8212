#pragma once
// The archive an earlier run kept, checked against the release's digest.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vexmark {

enum class KeptArchive {
  none,     // no regular file of that name (a link is none), or it cannot be read
  differs,  // a regular file with other bytes
  matches,  // a regular file with the release's bytes
};

// Compares the SHA-256 of the regular file `name` in `directory` with `sha256`
// (64 lower-case hex digits); a file whose length is not `size`, when given,
// differs without being read. A link at that name is not followed; the file is
// only read, never changed.
KeptArchive check_kept_archive(const std::filesystem::path& directory, const std::string& name,
                               const std::string& sha256, std::optional<std::uint64_t> size);

}  // namespace vexmark
