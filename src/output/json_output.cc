#include "output/json_output.h"

#include <charconv>

#include <fmt/format.h>

#include "output/finish.h"
#include "platform/console/status_line.h"
#include "platform/core/utf8.h"
#include "platform/format/json_writer.h"
#include "platform/fs/file.h"
#include "platform/fs/output_file.h"
#include "platform/io/buffered_writer.h"

namespace vexmark {

namespace {

Status write_record(JsonWriter& json, std::uint32_t class_id, const CreatureResists& creature) {
  char id[16];
  const char* id_end = std::to_chars(id, id + sizeof id, class_id).ptr;
  TRY(json.key(std::string_view(id, static_cast<std::size_t>(id_end - id))));
  TRY(json.begin_object());
  TRY(json.key("name"));
  TRY(json.string_value(creature.name));
  TRY(json.key("creature_type"));
  TRY(json.uint_value(creature.creature_type));
  TRY(json.key("resists"));
  TRY(json.begin_object());
  Status written;
  creature.resists.for_each([&](std::string_view name, double value) {
    if (!written) return;
    written = json.key(name);
    if (written) written = json.double_value(value);
  });
  TRY(std::move(written));
  TRY(json.end_object());
  return json.end_object();
}

// Ascending class id, so that two runs on the same dump give the same bytes.
Status write_table(JsonWriter& json, const CreatureRecords& table) {
  TRY(json.begin_object());
  for (const auto& [class_id, creature] : entries_by_class_id(table)) {
    TRY(write_record(json, class_id, *creature));
  }
  return json.end_object();
}

}  // namespace

Status write_json(const CreatureRecords& table, const std::string& output) {
  if (names_standard_output(output)) {
    File file = File::standard_output();
    FileSink out(file);
    JsonWriter json = JsonWriter::compact(out);
    TRY(write_table(json, table));
    return json.finish();
  }
  print_status(fmt::format("Writing JSON to {}...\n", display_text(output)));
  TRY_ASSIGN(OutputFile file, OutputFile::replace_user_path(output));
  // The JSON writer gathers pieces of 64 KiB itself: they go straight to the file.
  FileSink out(file.file());
  JsonWriter json = JsonWriter::indented(out, "  ");
  TRY(write_table(json, table));
  TRY(json.finish());
  // A table stands for hours of a server's work: it reaches the disk before it
  // takes the place of the one before.
  return file.commit(OutputFile::Durability::synced);
}

}  // namespace vexmark
