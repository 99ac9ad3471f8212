/*
 * Produces no output: finishing leaves the table as it is, the listing by class id is empty, and
 * both writers return an error without printing or opening the named file.
 */
#include "output/binary_output.h"
#include "output/finish.h"
#include "output/json_output.h"

namespace vexmark {

void finish_table(CreatureTable&) {}

std::vector<std::pair<std::uint32_t, const CreatureResists*>> entries_by_class_id(const CreatureTable&) {
  return {};
}

Status write_json(const CreatureTable&, const std::string&) { return Error("JSON output is not built yet"); }

Status write_compact_binary(const CreatureTable&, const std::string&) {
  return Error("binary output is not built yet");
}

}  // namespace vexmark
