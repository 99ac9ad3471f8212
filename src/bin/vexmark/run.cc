#include "bin/vexmark/run.h"

#include "archive/extract.h"
#include "output/binary_output.h"
#include "output/finish.h"
#include "output/json_output.h"
#include "platform/file.h"
#include "platform/process.h"
#include "release/download.h"
#include "scan/scanner.h"

namespace vexmark {

bool is_zip_input(const std::filesystem::path& input) {
  std::string_view s = input.native();
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);  // "world.zip/" names world.zip
  std::size_t slash = s.rfind('/');
  std::string_view name = s.substr(slash == std::string_view::npos ? 0 : slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "zip";
}

Status run(const Args& args) {
  std::filesystem::path sql_path;
  const bool downloaded = !args.input;
  if (args.input) {
    if (is_zip_input(*args.input)) {
      TRY_ASSIGN(sql_path, extract_zip(*args.input));
    } else {
      sql_path = *args.input;
    }
  } else {
    TRY_ASSIGN(std::filesystem::path archive, download_latest_release());
    TRY_ASSIGN(sql_path, extract_zip(archive));
    if (!args.keep) remove_quietly(archive);
  }

  TRY_ASSIGN(CreatureTable table, parse_sql_file(sql_path));
  finish_table(table);
  TRY(write_json(table, args.output));
  if (args.binary) TRY(write_compact_binary(table, *args.binary));

  if (downloaded && !args.keep) remove_quietly(sql_path);
  print_status("Done, bestie! Stay winning. \xF0\x9F\x92\x85\n");
  return {};
}

}  // namespace vexmark
