#include "scan_helpers.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "scan/scanner.h"
#include "support/temp_dir.h"

namespace vexmark::testing {

std::string describe(const CreatureTable& table) {
  std::vector<std::uint32_t> ids;
  for (const auto& entry : table) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  std::string out;
  for (std::uint32_t id : ids) {
    const CreatureResists& creature = table.at(id);
    out += fmt::format("{} {} type={}", id, creature.name, creature.creature_type);
    creature.resists.for_each([&](std::string_view name, double value) { out += fmt::format(" {}={}", name, value); });
    out += '\n';
  }
  return out;
}

std::string scan_text(std::string_view sql) {
  TempDir dir;
  auto table = parse_sql_file(dir.write("dump.sql", sql));
  if (!table) return "error: " + table.error().message();
  return describe(table.value());
}

}  // namespace vexmark::testing
