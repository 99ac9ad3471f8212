/*
 * Tests write_json by writing small tables into a temporary directory and looking at the result in
 * two ways. Exact text comparisons fix the layout, the order of keys and the form of numbers,
 * while parsing the file with nlohmann::json shows that names and values survive escaping and
 * formatting. Status lines go to stderr and are captured in each test.
 */
#include "output/json_output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

#include "support/sample_table_json.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace vexmark {
namespace {

// The enumerators are the kind indexes that set_resist takes, so their order must match the names
// the writer gives, such as "pierce" for 1 and "fire" for 3.
enum Kind : std::size_t { SLASH, PIERCE, BLUDGEON, FIRE, COLD, ACID, ELECTRIC, NETHER };

// Both levels are filled against the expected order, 1002 before 1001 and FIRE before SLASH, so
// ascending output cannot come from insertion order.
CreatureRecords sample_table() {
  CreatureRecords table;
  CreatureResists other("Other Beast");
  other.set_resist(COLD, 2.0);
  table.emplace(1002u, other);
  CreatureResists sample("Sample Beast");
  sample.creature_type = 7;
  sample.set_resist(FIRE, 1.25);
  sample.set_resist(SLASH, 0.5);
  table.emplace(1001u, sample);
  return table;
}

TEST(WriteJson, WritesAFileIndentedByAscendingClassIdAndResistKind) {
  testing::TempDir dir;
  const std::string path = (dir / "table.json").string();
  testing::write_file(path, std::string(1000, 'x'));  // a longer earlier content is replaced completely
  testing::StderrCapture err;
  ASSERT_TRUE(write_json(sample_table(), path));
  EXPECT_EQ(err.text(), "Writing JSON to " + path + "...\n");
  EXPECT_EQ(testing::read_file(path), testing::SAMPLE_TABLE_JSON);
}

TEST(WriteJson, AnEmptyTableIsTwoBytes) {
  testing::TempDir dir;
  const std::string path = (dir / "empty.json").string();
  testing::StderrCapture err;
  ASSERT_TRUE(write_json(CreatureRecords{}, path));
  EXPECT_EQ(testing::read_file(path), "{}");
}

TEST(WriteJson, ReadsBackAsTheSameTableWhateverTheNamesAndValues) {
  const double inf = std::numeric_limits<double>::infinity();
  CreatureRecords table;
  // Covers literal backslashes, quotes, a tab, UTF-8 beyond ASCII, control characters and a slash,
  // each of which must come back unchanged after parsing.
  const char* names[] = {R"(Drudge \'Slinker\')", "say \"hi\"", "tab\there", "Ölfürst ☃", "ctl\x01\x1f/"};
  std::uint32_t id = 0;
  for (const char* name : names) {
    CreatureResists creature(name);
    // The first creature takes the largest 32-bit value, which a signed conversion would turn
    // negative; the others take 1 to 4.
    creature.creature_type = id == 0 ? 4294967295u : id;
    creature.set_resist(SLASH, 1.0);
    creature.set_resist(PIERCE, 0.000001);
    creature.set_resist(NETHER, 100.0 + id);
    table.emplace(id * 1000003u, creature);
    ++id;
  }
  // Key 0 is the first creature, as the keys are multiples of 1000003. JSON has no infinity, so
  // null is expected in its place.
  table.at(0).set_resist(FIRE, inf);

  testing::TempDir dir;
  const std::string path = (dir / "table.json").string();
  testing::StderrCapture err;
  ASSERT_TRUE(write_json(table, path));
  const std::string text = testing::read_file(path);
  // Looked up in the raw text, since parsing would accept 0.000001 just as well as 1e-6.
  EXPECT_NE(text.find(R"("pierce": 1e-6)"), std::string::npos);
  EXPECT_NE(text.find(R"("fire": null)"), std::string::npos);
  EXPECT_NE(text.find(R"("creature_type": 4294967295,)"), std::string::npos);

  const auto document = nlohmann::json::parse(text);
  ASSERT_EQ(document.size(), table.size());
  for (const auto& [class_id, creature] : table) {
    const auto& record = document.at(std::to_string(class_id));
    EXPECT_EQ(record.at("name").get<std::string>(), creature.name);
    EXPECT_EQ(record.at("creature_type").get<std::uint32_t>(), creature.creature_type);
    // Equal sizes, together with the lookup of each name below, rule out extra keys as well as
    // lost ones.
    EXPECT_EQ(record.at("resists").size(), creature.resists.size());
    creature.resists.for_each([&](std::string_view name, double value) {
      const auto& written = record.at("resists").at(std::string(name));
      // Has to be told apart first: reading a JSON null as a double throws.
      if (std::isinf(value)) {
        EXPECT_TRUE(written.is_null());
      } else {
        EXPECT_EQ(written.get<double>(), value);
      }
    });
  }
}

}  // namespace
}  // namespace vexmark
