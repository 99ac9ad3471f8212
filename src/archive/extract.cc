#include "archive/extract.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "platform/zip/byte_source.h"
#include "platform/zip/zip_reader.h"

namespace vexmark {
namespace {

// The size of the one buffer that the entry streams through: memory stays flat
// whatever the entry's size.
constexpr std::size_t CHUNK_SIZE = 8192;

bool is_sql_name(std::string_view name) { return name.size() >= 4 && name.substr(name.size() - 4) == ".sql"; }

// The entry's name becomes a path under the working directory, so it must not
// climb out of it. A NUL byte would cut the path short at the system call.
Status check_entry_name(std::string_view name) {
  bool safe = !name.empty() && name.front() != '/' && name.find('\0') == std::string_view::npos;
  for (std::size_t start = 0; safe && start <= name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") safe = false;
    start = end + 1;
  }
  if (!safe) return Error("refusing to extract entry " + display_text(name) + ": its name leaves the working directory");
  return {};
}

// The name of the first entry, in central-directory order, whose name ends in
// ".sql"; every entry before it must open.
Result<std::string> select_sql_entry(const ZipArchive& archive) {
  for (std::size_t i = 0; i < archive.entry_count(); ++i) {
    TRY(archive.open_entry(i));
    const std::string& name = archive.entry(i).name;
    if (is_sql_name(name)) return name;
  }
  return Error("No SQL file found in zip");
}

Status copy_entry(ZipEntryReader& reader, File& output) {
  std::array<std::uint8_t, CHUNK_SIZE> buffer{};
  while (true) {
    TRY_ASSIGN(std::size_t n, reader.read(buffer.data(), buffer.size()));
    if (n == 0) return {};
    TRY(output.write_all(buffer.data(), n));
  }
}

}  // namespace

Result<std::filesystem::path> extract_zip(const std::filesystem::path& archive_path, const std::filesystem::path& directory,
                                          const std::function<Status(const std::string& name)>& accept_name) {
  print_status("Extracting " + display_path(archive_path) + "...\n");
  TRY_ASSIGN(File file, File::open_read(archive_path));
  TRY_ASSIGN(FileByteSource source, FileByteSource::open(file));
  TRY_ASSIGN(ZipArchive archive, ZipArchive::open(source));
  TRY_ASSIGN(std::string name, select_sql_entry(archive));

  TRY(check_entry_name(name));
  // An archive named like its own entry would be replaced by it.
  if (file.is_same_file_as(directory / name)) {
    return Error("refusing to extract entry " + display_text(name) + " over the archive it comes from");
  }
  TRY(accept_name(name));

  TRY_ASSIGN(std::size_t index, archive.find(name));
  TRY_ASSIGN(ZipEntryReader reader, archive.open_entry(index));
  TRY_ASSIGN(OutputFile output, OutputFile::create_beneath(directory, name));
  TRY(copy_entry(reader, output.file()));
  // The reader has checked the sizes and the CRC-32 by the time it reports the
  // end; the dump can be made again from its archive, so it is not synced.
  TRY(output.commit(OutputFile::Durability::none));
  return output.path();
}

}  // namespace vexmark
