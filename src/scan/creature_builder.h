#pragma once
// Turns the rows found in the dump into creature records, at once or later.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "scan/creature.h"
#include "scan/row_patterns.h"

namespace vexmark {

// Where the scanner puts the rows it finds, in dump order.
class RowSink {
 public:
  virtual ~RowSink() = default;

  // Converts the row's numbers (class id, type, value, in this order) and takes it
  // in; fails with the integer parse error.
  virtual Status add_row(RowTable table, const RowFields& fields) = 0;
  // Takes in the removal of the creature whose class id `class_id` spells; fails
  // with the integer parse error.
  virtual Status remove_creature(std::string_view class_id) = 0;
};

// What a row does to the table once its numbers are converted.
struct RowChange {
  enum class Kind : std::uint8_t { add_creature, set_resist, set_creature_type, remove_creature };
  Kind kind = Kind::add_creature;
  std::uint32_t class_id = 0;
  std::string_view name;            // add_creature: the class name
  std::size_t resist = 0;           // set_resist: the index into RESIST_KINDS
  double resist_value = 0;          // set_resist
  std::uint32_t creature_type = 0;  // set_creature_type
};

// Applies rows to a table as they come: a creature's `weenie` row puts a new
// record in the table, replacing any held under its class id; a resist or
// creature-type row of a known creature sets that value; every other row is dropped.
class CreatureBuilder final : public RowSink {
 public:
  Status add_row(RowTable table, const RowFields& fields) override;
  Status remove_creature(std::string_view class_id) override;

  // Applies one change, as add_row or remove_creature would have.
  void apply(const RowChange& change);

  CreatureTable& table() { return table_; }

 private:
  // Its keys are also the creature id set: both gain and lose an id together.
  CreatureTable table_;
};

// Keeps the changes of the rows it takes in, converted but not applied, so that
// rows found out of order (on another thread) can be applied in dump order.
class RowLog final : public RowSink {
 public:
  Status add_row(RowTable table, const RowFields& fields) override;
  Status remove_creature(std::string_view class_id) override;

  // Applies the changes kept, in the order they came, as the builder would have.
  void apply_to(CreatureBuilder& builder) const;
  void clear();

 private:
  std::vector<RowChange> changes_;
  std::vector<std::string> names_;  // one per add_creature change, in order
};

// Applies every row of `table` that the row pattern finds in `text`, left to right.
Status read_rows(const RowPatterns& patterns, RowTable table, std::string_view text, bool ascii,
                 RowSink& sink);

}  // namespace vexmark
