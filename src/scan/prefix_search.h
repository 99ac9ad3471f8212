#pragma once
// The search of a line for the names of the dump's tables and, among them, the
// statement prefixes that hold them, in one pass.

#include <cstddef>
#include <string_view>
#include <vector>

#include "scan/dump_tables.h"

namespace vexmark {

// One occurrence of a statement prefix in a line.
struct PrefixAt {
  std::size_t begin = 0;  // where "insert into" starts
  std::size_t end = 0;    // just past the prefix's closing space
  DumpTable table = DumpTable::weenie;
};

// Every occurrence of the tables' prefixes in `line`, letter case ignored, in line order.
// The prefixes are ASCII and Unicode lower-casing maps only U+0130 and U+212A into
// ASCII ("i" with a combining dot, and "k"): the dot cannot stand where a prefix
// goes on and no prefix holds a "k", so folding ASCII letters alone finds the same.
void find_prefixes(std::string_view line, std::vector<PrefixAt>& out);

// One of the tables' names in a line, as a name of its own.
struct NameAt {
  std::size_t begin = 0;
  std::size_t end = 0;
  DumpTable table = DumpTable::weenie;
};

// Every place in `line` where the name of one of the tables stands, letter case
// ignored, with no byte of a bare name just before or after it (so `weenie` in
// `my_weenie` or `weenie_properties_bool` is none), in line order: inside quoted
// texts and comments too.
void find_table_names(std::string_view line, std::vector<NameAt>& out);

// The names in a line and the prefixes among them. Every prefix holds its
// table's name right after its backquote, so the prefixes are the names that
// stand there, found in the same pass over the line.
struct LineNames {
  std::vector<NameAt> names;
  std::vector<PrefixAt> prefixes;

  // True when a name stands outside every prefix, as the name of a statement
  // of another form may.
  bool outside_prefixes() const { return names.size() > prefixes.size(); }
};

// The names and prefixes of `line`, each in line order, as find_table_names and
// find_prefixes find them.
void find_names_and_prefixes(std::string_view line, LineNames& out);

}  // namespace vexmark
