/*
 * Tests the last steps before a creature table is written. finish_records edits the table in
 * place, erasing creatures whose resists are missing or all close to 1.0, and reports the counts
 * on stderr, so each test sets up a StderrCapture before calling it. entries_by_class_id then
 * gives a sorted view of the table whose pointers refer to the table's own records.
 */
#include "output/finish.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/stderr_capture.h"

namespace vexmark {
namespace {

CreatureResists creature_with(std::initializer_list<std::pair<std::size_t, double>> resists) {
  CreatureResists creature("Beast");
  for (auto [kind, value] : resists) creature.set_resist(kind, value);
  return creature;
}

TEST(FinishTable, KeepsExactlyTheCreaturesWithAResistFurtherThanATenthOfAPercentFromOne) {
  // The tolerance cases sit on either side of 0.001 because of rounding: in doubles 1.001 - 1.0
  // comes out slightly below 0.001, while 1.0 - 0.999 comes out slightly above it.
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    CreatureResists creature;
    bool kept;
  } cases[] = {
      {"no resists", CreatureResists("Empty"), false},
      {"all exactly 1.0", creature_with({{0, 1.0}, {3, 1.0}, {7, 1.0}}), false},
      {"1.0 and 1.0005", creature_with({{0, 1.0}, {1, 1.0005}}), false},
      {"1.001 is within the tolerance", creature_with({{2, 1.001}}), false},
      {"0.999 is just outside it", creature_with({{2, 0.999}, {3, 1.0}}), true},
      {"one 0.5 among 1.0",
       creature_with({{0, 1.0}, {1, 0.5}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 1.0}, {6, 1.0}, {7, 1.0}}), true},
      {"zero", creature_with({{4, 0.0}}), true},
      {"negative", creature_with({{5, -0.5}}), true},
      {"infinite", creature_with({{6, inf}}), true},
  };
  CreatureRecords table;
  std::uint32_t id = 0;
  // Ids follow the order of the cases, 0 to 8, and the table gets copies, so the originals stay
  // unchanged for the comparison below.
  for (const auto& c : cases) table.emplace(id++, c.creature);

  testing::StderrCapture err;
  finish_records(table);

  EXPECT_EQ(err.text(), "Writing 5 creatures (filtered out 4 with no resists or all 1.0)\n");
  id = 0;
  for (const auto& c : cases) {
    auto found = table.find(id++);
    // Must stop the test on a mismatch: a kept creature that is absent would make the next check
    // dereference end().
    ASSERT_EQ(found != table.end(), c.kept) << c.what;
    // A kept creature keeps its neutral values too.
    if (c.kept) {
      EXPECT_EQ(found->second, c.creature) << c.what;
    }
  }
}

TEST(FinishTable, PrintsTheSummaryAlsoForAnEmptyTable) {
  CreatureRecords table;
  testing::StderrCapture err;
  finish_records(table);
  EXPECT_EQ(err.text(), "Writing 0 creatures (filtered out 0 with no resists or all 1.0)\n");
}

TEST(EntriesByClassId, ListsTheEntriesInNumericOrderPointingIntoTheTable) {
  CreatureRecords table;
  // Inserted out of order; 9, 10 and 100 would sort differently as text, and 4294967295 would come
  // first if compared as a signed number.
  for (std::uint32_t id : {100u, 4294967295u, 9u, 10u, 0u}) table.emplace(id, CreatureResists("n"));
  const auto entries = entries_by_class_id(table);
  std::vector<std::uint32_t> ids;
  for (const auto& [id, record] : entries) {
    ids.push_back(id);
    EXPECT_EQ(record, &table.at(id));
  }
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 9, 10, 100, 4294967295u}));
}

}  // namespace
}  // namespace vexmark
