// extract_tool [--null] ARCHIVE: runs the extraction stage alone in the working
// directory and prints the written path; bench/extract.sh times it against
// unzip. With --null the entry is only decoded, written nowhere: the floor of
// any job that reads the entry (bench/onepass.py).
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "archive/extract.h"
#include "platform/core/error.h"
#include "platform/fs/file.h"

namespace {

int fail(const vexmark::Error& error) {
  std::fputs(vexmark::format_error_report(error).c_str(), stderr);
  return 1;
}

vexmark::Status accept_any(const std::string&) { return {}; }

}  // namespace

int main(int argc, char** argv) {
  const bool null_sink = argc == 3 && std::strcmp(argv[1], "--null") == 0;
  if (argc != 2 && !null_sink) {
    std::fputs("usage: extract_tool [--null] ARCHIVE\n", stderr);
    return 2;
  }
  const char* archive = argv[argc - 1];
  auto here = vexmark::current_directory();
  if (!here) return fail(here.error());
  // Without --null the entry is written beside its name in the working directory.
  auto entry = vexmark::open_sql_entry(archive, here.value(), accept_any, !null_sink);
  if (!entry) return fail(entry.error());
  if (auto decoded = entry.value().decode(); !decoded) return fail(decoded.error());
  if (null_sink) return 0;
  const std::filesystem::path& path = entry.value().path();
  std::printf("%s\n", path.c_str());
  return 0;
}
