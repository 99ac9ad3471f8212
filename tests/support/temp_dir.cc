/*
 * Gives tests a private scratch directory and whole-file reading and writing. The constructor
 * creates the directory on disk and keeps its path, onto which the members join the names they are
 * given; the destructor deletes the tree. Failing to create or write throws, while reading and
 * cleanup stay silent.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vexmark::testing {

TempDir::TempDir() {
  std::string base = (std::filesystem::temp_directory_path() / "vexmark-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(base.begin(), base.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again, in case a test took permissions away.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Comes before the increment that descends into a directory, so one that a test locked can be
    // opened by then.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view content) const {
  auto p = path_ / name;
  write_file(p, content);
  return p;
}

std::string TempDir::read(const std::filesystem::path& name) const { return read_file(path_ / name); }

bool TempDir::exists(const std::filesystem::path& name) const {
  std::error_code ec;
  // Looks at the link itself, so a dangling symlink counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / name, ec));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path source_path(std::string_view relative) {
  return std::filesystem::path(VEXMARK_SOURCE_DIR) / relative;
}

}  // namespace vexmark::testing
