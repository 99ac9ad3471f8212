// The table definitions as the regex engine reads them: the patterns their
// fields make, and where a match's fields go.

#include "scan/dump_tables.h"

#include <string>

#include <gtest/gtest.h>

#include "scan/row_patterns.h"

namespace vexmark::testing {
namespace {

// `pattern` with S standing for the white space class and D for \p{Nd}.
std::string expand(std::string_view pattern) {
  const std::string s =
      "[\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";
  std::string out;
  for (const char c : pattern) {
    if (c == 'S') {
      out += s;
    } else if (c == 'D') {
      out += "\\p{Nd}";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(DumpTables, FieldsMakeTheRowPatternsOfTheDump) {
  const std::pair<DumpTable, std::string_view> cases[] = {
      {DumpTable::weenie, "\\((D+)S*,S*'(.*?)'S*,S*(D+)S*,S*'(.*?)'\\)"},
      {DumpTable::float_property,
       "\\((D+)S*,S*(D+)S*,S*(D+)S*,S*([-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?)S*\\)"},
      {DumpTable::int_property, "\\((D+)S*,S*(D+)S*,S*(D+)S*,S*(D+)S*\\)"},
  };
  ASSERT_EQ(std::size(cases), DUMP_TABLES.size());
  for (const auto& [table, pattern] : cases) {
    EXPECT_EQ(row_pattern(table), expand(pattern)) << dump_table_def(table).name;
  }
}

TEST(DumpTables, MatchFieldsGoWhereTheTableSays) {
  struct Case {
    DumpTable table;
    const char* row;
    RowFields expected;
  };
  const Case cases[] = {
      {DumpTable::weenie, "(1, 'Drudge' ,10,'last')", {"1", "Drudge", "10", ""}},
      {DumpTable::float_property, "(9,2,64,-1.5e+3 )", {"2", "", "64", "-1.5e+3"}},
      {DumpTable::int_property, "(9,3,2,31)", {"3", "", "2", "31"}},
  };
  auto patterns = RowPatterns::compile();
  ASSERT_TRUE(patterns);
  for (const Case& c : cases) {
    for (const bool ascii : {false, true}) {
      RowFields fields;
      std::size_t end = 0;
      auto found = patterns.value().find(c.table, c.row, ascii, 0, fields, end);
      ASSERT_TRUE(found && found.value()) << c.row;
      EXPECT_EQ(end, std::string_view(c.row).size()) << c.row;
      EXPECT_EQ(fields.class_id, c.expected.class_id) << c.row;
      EXPECT_EQ(fields.name, c.expected.name) << c.row;
      EXPECT_EQ(fields.type, c.expected.type) << c.row;
      EXPECT_EQ(fields.value, c.expected.value) << c.row;
    }
  }
}

// The prefix search relies on the shape of the prefixes, and the scan of a line
// on which prefix comes first when a line holds several.
TEST(DumpTables, PrefixesNameTheirTablesAndTheFirstInTableOrderWins) {
  for (const DumpTableDef& t : DUMP_TABLES) {
    EXPECT_EQ(t.prefix, "insert into `" + std::string(t.name) + "` ");
    EXPECT_EQ(&dump_table_def(t.table), &t);
  }
  EXPECT_EQ(first_in_table_order(DumpTable::int_property, DumpTable::float_property),
            DumpTable::float_property);
  EXPECT_EQ(first_in_table_order(DumpTable::weenie, DumpTable::int_property), DumpTable::weenie);
  EXPECT_EQ(first_in_table_order(DumpTable::int_property, DumpTable::int_property), DumpTable::int_property);
}

}  // namespace
}  // namespace vexmark::testing
