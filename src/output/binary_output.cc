/*
 * Sends the table through a buffer as bare records in class id order. Standard output gets them
 * with no status line; a named file is written through an OutputFile, committed only after every
 * record has been written and flushed.
 */
#include "output/binary_output.h"

#include <fmt/format.h>

#include "output/binary_format.h"
#include "output/finish.h"
#include "platform/console/status_line.h"
#include "platform/core/utf8.h"
#include "platform/fs/file.h"
#include "platform/fs/output_file.h"
#include "platform/io/buffered_writer.h"

namespace vexmark {

namespace {

Status write_records(const CreatureRecords& table, File& file) {
  BufferedWriter out(file);
  for (const auto& [class_id, creature] : entries_by_class_id(table)) {
    const BinaryRecord record = encode_binary_record(class_id, *creature);
    TRY(out.write(std::string_view(reinterpret_cast<const char*>(record.data()), record.size())));
  }
  // Flushing here returns a failure to write the last buffered records to the caller, which then
  // skips the commit.
  return out.flush();
}

}  // namespace

Status write_compact_binary(const CreatureRecords& table, const std::string& binary) {
  if (names_standard_output(binary)) {
    File file = File::standard_output();
    return write_records(table, file);
  }
  print_status(fmt::format("Writing compact binary to {}...\n", display_text(binary)));
  TRY_ASSIGN(OutputFile file, OutputFile::replace_user_path(binary));
  TRY(write_records(table, file.file()));
  return file.commit(OutputFile::Durability::synced);
}

}  // namespace vexmark
