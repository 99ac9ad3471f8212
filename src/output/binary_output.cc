#include "output/binary_output.h"

#include <fmt/format.h>

#include "output/binary_format.h"
#include "output/finish.h"
#include "platform/buffered_writer.h"
#include "platform/file.h"
#include "platform/process.h"

namespace vexmark {

Status write_compact_binary(const CreatureTable& table, const std::string& binary) {
  const auto entries = entries_by_class_id(table);
  File file;
  if (binary == "-") {
    file = File::standard_output();
  } else {
    print_status(fmt::format("Writing compact binary to {}...\n", binary));
    TRY_ASSIGN(file, File::create(binary));
  }
  BufferedWriter out(file);
  for (const auto& [class_id, creature] : entries) {
    const BinaryRecord record = encode_binary_record(class_id, *creature);
    TRY(out.write(std::string_view(reinterpret_cast<const char*>(record.data()), record.size())));
  }
  return out.flush();
}

}  // namespace vexmark
