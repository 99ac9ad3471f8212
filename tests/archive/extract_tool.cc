// extract_tool ARCHIVE: runs the extraction stage alone in the working directory
// and prints the written path; bench/extract.sh times it against unzip.
#include <cstdio>

#include "archive/extract.h"
#include "platform/error.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: extract_tool ARCHIVE\n", stderr);
    return 2;
  }
  auto here = vexmark::current_directory();
  if (!here) {
    std::fputs(vexmark::format_error_report(here.error()).c_str(), stderr);
    return 1;
  }
  auto path = vexmark::extract_zip(argv[1], here.value(), [](const std::string&) { return vexmark::Status(); });
  if (!path) {
    std::fputs(vexmark::format_error_report(path.error()).c_str(), stderr);
    return 1;
  }
  std::printf("%s\n", path.value().c_str());
  return 0;
}
