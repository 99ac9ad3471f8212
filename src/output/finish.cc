#include "output/finish.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/console/status_line.h"

namespace vexmark {

namespace {

constexpr double NEUTRAL_RESIST = 1.0;
constexpr double NEUTRAL_TOLERANCE = 0.001;

// True when at least one resist is further than the tolerance from 1.0. NaN
// never is, so a record holding only NaN would go; the scanner cannot produce one.
bool has_telling_resist(const ResistMap& resists) {
  bool telling = false;
  resists.for_each([&](std::string_view, double value) {
    if (std::fabs(value - NEUTRAL_RESIST) > NEUTRAL_TOLERANCE) telling = true;
  });
  return telling;
}

}  // namespace

void finish_records(CreatureRecords& records) {
  const std::size_t before = records.size();
  std::erase_if(records, [](const auto& entry) { return !has_telling_resist(entry.second.resists); });
  const std::size_t kept = records.size();
  print_status(fmt::format("Writing {} creatures (filtered out {} with no resists or all 1.0)\n", kept,
                           before - kept));
}

std::vector<std::pair<std::uint32_t, const CreatureResists*>> entries_by_class_id(
    const CreatureRecords& records) {
  std::vector<std::pair<std::uint32_t, const CreatureResists*>> entries;
  entries.reserve(records.size());
  for (const auto& [class_id, record] : records) entries.emplace_back(class_id, &record);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

}  // namespace vexmark
