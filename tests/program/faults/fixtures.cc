/*
 * Builds the SQL dump that the fault tests feed to the program, lists the files a run left on
 * disk, and starts the program from a shell script. The dump depends only on its count and the
 * listing is sorted by name, so results of separate runs can be compared as strings.
 */
#include "program/faults/fixtures.h"

#include <fmt/format.h>

#include <map>

namespace vexmark::testing {

std::string creature_dump(int count) {
  std::string weenies = "INSERT INTO `weenie` VALUES ";
  std::string ints = "INSERT INTO `weenie_properties_int` VALUES ";
  std::string floats = "INSERT INTO `weenie_properties_float` VALUES ";
  for (int i = 0; i < count; ++i) {
    const int id = 1000 + i;
    const char* sep = i == 0 ? "" : ",";
    weenies += fmt::format("{}({},'creature{}',10,'2019-02-04 06:52:23')", sep, id, id);
    ints += fmt::format("{}({},{},2,{})", sep, i + 1, id, i % 90);
    // Row ids run on across creatures: for i = 12 the creature is 1012, its rows are 37, 38 and
    // 39, and the last value is 0.2.
    floats += fmt::format("{}({},{},64,0.5),({},{},65,1.25),({},{},70,0.{})", sep, 3 * i + 1, id, 3 * i + 2,
                          id, 3 * i + 3, id, i % 10);
  }
  return "-- generated for the fault tests\n" + weenies + ";\n" + ints + ";\n" + floats + ";\n";
}

std::string listing(const std::filesystem::path& dir) {
  std::map<std::string, std::uintmax_t> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[std::filesystem::relative(entry.path(), dir).string()] = entry.file_size();
    }
  }
  std::string out;
  for (const auto& [name, size] : files) out += fmt::format("{} {}\n", name, size);
  return out;
}

RunResult run_shell(const std::string& script, const std::vector<std::string>& args,
                    const RunOptions& options) {
  RunOptions shell = options;
  shell.program = "/bin/sh";
  shell.argv0 = "sh";
  // With -c, sh takes the first word after the script as $0 and the rest as $1 onward.
  std::vector<std::string> shell_args{"-c", script, vexmark_launcher().string()};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  return run_vexmark(shell_args, shell);
}

}  // namespace vexmark::testing
