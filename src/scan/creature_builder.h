#pragma once
// Turns the rows found in the dump into creature records.

#include <string_view>

#include "platform/error.h"
#include "scan/creature.h"
#include "scan/row_patterns.h"

namespace vexmark {

class CreatureBuilder {
 public:
  // Converts the row's numbers (class id, type, value, in this order) and applies
  // it: a creature's `weenie` row puts a new record in the table, replacing any
  // held under its class id; a resist or creature-type row of a known creature
  // sets that value; every other row is dropped. Fails with the integer parse error.
  Status add_row(RowTable table, const RowFields& fields);

  // Removes the creature whose class id `class_id` spells, with all gathered for it.
  Status remove_creature(std::string_view class_id);

  CreatureTable& table() { return table_; }

 private:
  // Its keys are also the creature id set: both gain and lose an id together.
  CreatureTable table_;
};

// Applies every row of `table` that the row pattern finds in `text`, left to right.
Status read_rows(const RowPatterns& patterns, RowTable table, std::string_view text, bool ascii,
                 CreatureBuilder& builder);

}  // namespace vexmark
