#pragma once
// Where the scanner puts the rows it finds: the interface, the log that keeps
// them for later, and the reading of a text's rows into either.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "scan/dump_tables.h"
#include "scan/row_patterns.h"
#include "scan/scan_warning.h"

namespace vexmark {

class CreatureBuilder;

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
  virtual Status add_row(DumpTable table, const RowFields& fields, KeyRule rule) = 0;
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
  Error located(const Error& error, DumpTable table) const;

 private:
  std::uint64_t line_ = 0;
};

// What a row does to the creature records once its numbers are converted.
struct RowChange {
  // hold_weenie: a `weenie` row of no creature, which the records do not take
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

// The change a row makes whatever the records hold, or none for a row that is
// dropped in any case (not a creature, no resist, no creature type); fails with
// the integer parse error. The numbers convert in row order, also those of a
// row that is then dropped: class id, type, value.
Result<std::optional<RowChange>> row_change(DumpTable table, const RowFields& fields, KeyRule rule);
// The removal of the creature whose class id `class_id` spells.
Result<RowChange> removal(std::string_view class_id);

// Keeps the changes of the rows it takes in, converted but not applied, so that
// rows found out of order (on another thread) can be applied in dump order.
class RowLog final : public RowSink {
 public:
  Status add_row(DumpTable table, const RowFields& fields, KeyRule rule) override;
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
Status read_rows(const RowPatterns& patterns, DumpTable table, std::string_view text, bool ascii,
                 RowSink& sink, KeyRule rule = KeyRule::later_wins);

}  // namespace vexmark
