#pragma once
// Turns the rows found in the dump into creature records, at once or later.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "scan/creature.h"
#include "scan/held_keys.h"
#include "scan/row_patterns.h"
#include "scan/scan_warning.h"

namespace vexmark {

// What a row does when the database already holds one under its key.
enum class KeyRule : std::uint8_t {
  later_wins,  // INSERT: the later row takes the place of the one held, as rows always have
  replace,     // REPLACE: the row held is deleted first, so a `weenie` row of no
               // creature takes the creature held under its id away
  keep,        // INSERT IGNORE: the row held stays and the new one is passed over
};

// Where the scanner puts the rows it finds, in dump order.
class RowSink {
 public:
  virtual ~RowSink() = default;

  // Sets the number of the line whose rows come next, which the error of a
  // number that does not convert names.
  void set_line(std::uint64_t line) { line_ = line; }

  // Converts the row's numbers (class id, type, value, in this order) and takes it
  // in under `rule`; fails with the integer parse error.
  virtual Status add_row(RowTable table, const RowFields& fields, KeyRule rule) = 0;
  // Takes in the removal of the creature whose class id `class_id` spells; fails
  // with the integer parse error.
  virtual Status remove_creature(std::string_view class_id) = 0;
  // Takes in a statement that changes a table in a form that is not read.
  virtual void warn(const ScanWarning& warning) = 0;

 protected:
  // The error of a row of `table` followed by the line and the table, as in
  // "number too large to fit in target type (line 12, `weenie_properties_int`)":
  // in a dump of hundreds of megabytes the message alone leaves the row to be
  // looked for.
  Error located(const Error& error, RowTable table) const;

 private:
  std::uint64_t line_ = 0;
};

// What a row does to the table once its numbers are converted.
struct RowChange {
  // hold_weenie: a `weenie` row of no creature, which the table does not take
  // but whose class id is then held.
  enum class Kind : std::uint8_t {
    add_creature,
    hold_weenie,
    set_resist,
    set_creature_type,
    remove_creature
  };
  Kind kind = Kind::add_creature;
  KeyRule rule = KeyRule::later_wins;
  std::uint32_t class_id = 0;
  std::string_view name;            // add_creature: the class name
  std::size_t resist = 0;           // set_resist: the index into RESIST_KINDS
  double resist_value = 0;          // set_resist
  std::uint32_t creature_type = 0;  // set_creature_type
};

// Applies rows to a table as they come: a creature's `weenie` row puts a new
// record in the table, replacing any held under its class id; a resist or
// creature-type row of a known creature sets that value; every other row is
// dropped. Under KeyRule::keep a row whose key is held is passed over.
class CreatureBuilder final : public RowSink {
 public:
  // A builder that hands the warnings it takes in to `on_warning`, when given.
  explicit CreatureBuilder(std::function<void(const ScanWarning&)> on_warning = {})
      : on_warning_(std::move(on_warning)) {}

  Status add_row(RowTable table, const RowFields& fields, KeyRule rule) override;
  Status remove_creature(std::string_view class_id) override;
  void warn(const ScanWarning& warning) override;

  // Applies one change, as add_row or remove_creature would have.
  void apply(const RowChange& change);

  CreatureTable& table() { return table_; }
  // The `weenie` rows taken in, creatures or not, passed over or not.
  std::uint64_t weenie_rows() const { return weenie_rows_; }

 private:
  // Its keys are also the creature id set: both gain and lose an id together.
  CreatureTable table_;
  HeldKeys held_;
  std::uint64_t weenie_rows_ = 0;
  std::function<void(const ScanWarning&)> on_warning_;
};

// Keeps the changes of the rows it takes in, converted but not applied, so that
// rows found out of order (on another thread) can be applied in dump order.
class RowLog final : public RowSink {
 public:
  Status add_row(RowTable table, const RowFields& fields, KeyRule rule) override;
  Status remove_creature(std::string_view class_id) override;
  void warn(const ScanWarning& warning) override;

  // Applies the changes kept, in the order they came, as the builder would have,
  // and hands on the warnings with `lines_before` added to their line numbers.
  void apply_to(CreatureBuilder& builder, std::uint64_t lines_before) const;
  void clear();

 private:
  std::vector<RowChange> changes_;
  std::vector<std::string> names_;  // one per add_creature change, in order
  std::vector<ScanWarning> warnings_;
};

// Applies every row of `table` that the row pattern finds in `text`, left to right.
Status read_rows(const RowPatterns& patterns, RowTable table, std::string_view text, bool ascii,
                 RowSink& sink, KeyRule rule = KeyRule::later_wins);

}  // namespace vexmark
