// The search of statement prefixes and table names, which looks at many bytes
// at a time, against a plain search at every place of the line.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan/prefix_search.h"

namespace vexmark::testing {
namespace {

bool folded_equal(std::string_view text, std::size_t at, std::string_view lower) {
  if (text.size() - at < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::string describe(const std::vector<PrefixAt>& found) {
  std::string out;
  for (const PrefixAt& p : found) {
    out += std::to_string(p.begin) + "-" + std::to_string(p.end) + ":" +
           std::to_string(static_cast<int>(p.table)) + " ";
  }
  return out;
}

std::string plain_search(std::string_view line) {
  constexpr std::pair<std::string_view, DumpTable> NAMES[] = {
      {"insert into `weenie_properties_float` ", DumpTable::float_property},
      {"insert into `weenie_properties_int` ", DumpTable::int_property},
      {"insert into `weenie` ", DumpTable::weenie},
  };
  std::vector<PrefixAt> found;
  for (std::size_t at = 0; at < line.size(); ++at) {
    for (const auto& [name, table] : NAMES) {
      if (folded_equal(line, at, name)) {
        found.push_back(PrefixAt{at, at + name.size(), table});
        break;
      }
    }
  }
  return describe(found);
}

// Lines built from pieces of prefixes, column lists and near misses, of every
// length around the 16- and 64-byte steps of the search.
TEST(PrefixSearch, FindsWhatAPlainSearchFindsAtEveryPlace) {
  const std::string_view pieces[] = {
      "INSERT INTO ",
      "insert into ",
      "InSeRt InTo ",
      "`weenie` ",
      "`WEENIE_PROPERTIES_INT` ",
      "`weenie_properties_float` ",
      "`weenie_properties_bool` ",
      "`weenie_x` ",
      "`weenie`",
      "`",
      " `",
      "`w",
      "(`object_Id`, ",
      "i",
      "w",
      " ",
      "x",
      ",",
      "insert  into ",
      "into `weenie` ",
  };
  std::mt19937 random(20261220);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::vector<PrefixAt> found;
  for (int round = 0; round < 4000; ++round) {
    std::string line;
    const std::size_t count = static_cast<std::size_t>(round % 40);
    for (std::size_t k = 0; k < count; ++k) line += pieces[pick(random)];
    find_prefixes(line, found);
    ASSERT_EQ(describe(found), plain_search(line)) << line;
  }
}

TEST(PrefixSearch, PrefixAtEachOffsetOfALongLine) {
  std::vector<PrefixAt> found;
  for (std::size_t offset = 0; offset < 160; ++offset) {
    const std::string line =
        std::string(offset, '`') + "Insert Into `Weenie_Properties_Int` VALUES (1,2,3,4);";
    find_prefixes(line, found);
    ASSERT_EQ(found.size(), 1u) << offset;
    EXPECT_EQ(found[0].begin, offset);
    EXPECT_EQ(found[0].end, offset + 36);
    EXPECT_EQ(found[0].table, DumpTable::int_property);
  }
}

bool bare_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The names standing whole at every place of the line, looked for one by one.
std::string plain_name_search(std::string_view line) {
  constexpr std::pair<std::string_view, DumpTable> NAMES[] = {
      {"weenie_properties_float", DumpTable::float_property},
      {"weenie_properties_int", DumpTable::int_property},
      {"weenie", DumpTable::weenie},
  };
  std::string out;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (at > 0 && bare_name_byte(line[at - 1])) continue;
    for (const auto& [name, table] : NAMES) {
      const std::size_t end = at + name.size();
      if (folded_equal(line, at, name) && (end == line.size() || !bare_name_byte(line[end]))) {
        out += std::to_string(at) + "-" + std::to_string(end) + ":" +
               std::to_string(static_cast<int>(table)) + " ";
        break;
      }
    }
  }
  return out;
}

// The same for the names of the tables, bare or not, on lines of every length
// around the 64-byte steps of the search and its last, partial block.
TEST(NameSearch, FindsWhatAPlainSearchFindsAtEveryPlace) {
  const std::string_view pieces[] = {
      "weenie",
      "WEENIE",
      "WeEnIe_Properties_Float",
      "weenie_properties_int",
      "weenie_properties_bool",
      "weenie_",
      "wee",
      "w",
      "W",
      "e",
      "`",
      ".",
      " ",
      "_",
      "my",
      "x",
      "\xC3\xA9",
      ",",
      "weeni",
      "eenie",
  };
  std::mt19937 random(20261221);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::vector<NameAt> found;
  for (int round = 0; round < 6000; ++round) {
    std::string line;
    const std::size_t count = static_cast<std::size_t>(round % 50);
    for (std::size_t k = 0; k < count; ++k) line += pieces[pick(random)];
    find_table_names(line, found);
    std::string described;
    for (const NameAt& name : found) {
      described += std::to_string(name.begin) + "-" + std::to_string(name.end) + ":" +
                   std::to_string(static_cast<int>(name.table)) + " ";
    }
    ASSERT_EQ(described, plain_name_search(line)) << line;
  }
}

// The one pass that finds names and prefixes together finds each as its own
// search does, on lines that mix prefixes, bare names and near misses of both:
// a prefix is a name with its opening words before it and "` " after it.
TEST(NameSearch, NamesAndPrefixesInOnePassAreThoseOfTheSearchesApart) {
  const std::string_view pieces[] = {
      "INSERT INTO ",
      "insert  into ",
      "into ",
      "`weenie` ",
      "`WEENIE_PROPERTIES_INT` ",
      "`weenie`",
      "weenie_properties_float",
      "`weenie_properties_bool` ",
      "`",
      " ",
      "w",
      "x",
      ";",
      "my_weenie",
      "'weenie' ",
      "\xC3\xA9",
  };
  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  LineNames both;
  std::vector<NameAt> names;
  std::vector<PrefixAt> prefixes;
  for (int round = 0; round < 4000; ++round) {
    std::string line;
    const std::size_t count = static_cast<std::size_t>(round % 30);
    for (std::size_t k = 0; k < count; ++k) line += pieces[pick(random)];
    find_names_and_prefixes(line, both);
    find_table_names(line, names);
    find_prefixes(line, prefixes);
    ASSERT_EQ(describe(both.prefixes), plain_search(line)) << line;
    ASSERT_EQ(describe(both.prefixes), describe(prefixes)) << line;
    ASSERT_EQ(both.names.size(), names.size()) << line;
    for (std::size_t k = 0; k < names.size(); ++k) {
      ASSERT_EQ(both.names[k].begin, names[k].begin) << line;
      ASSERT_EQ(both.names[k].end, names[k].end) << line;
      ASSERT_EQ(both.names[k].table, names[k].table) << line;
    }
    // Every prefix holds a name, so names stand outside them exactly when there are more names.
    std::size_t held = 0;
    for (const NameAt& name : names) {
      for (const PrefixAt& prefix : prefixes)
        held += prefix.begin < name.begin && name.end < prefix.end ? 1 : 0;
    }
    ASSERT_EQ(both.outside_prefixes(), held < names.size()) << line;
  }
}

}  // namespace
}  // namespace vexmark::testing
