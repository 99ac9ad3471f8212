#pragma once
// Turns the rows found in the dump into creature records, as they come.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/core/error.h"
#include "scan/creature.h"
#include "scan/held_keys.h"
#include "scan/row_sink.h"
#include "scan/scan_warning.h"

namespace vexmark {

// Applies rows to the creature records as they come: a creature's `weenie` row
// puts a new record in them, replacing any held under its class id; a resist or
// creature-type row of a known creature sets that value; every other row is
// dropped. Under KeyRule::keep a row whose key is held is passed over.
class CreatureBuilder final : public RowSink {
 public:
  // A builder that hands the warnings it takes in to `on_warning`, when given.
  explicit CreatureBuilder(std::function<void(const ScanWarning&)> on_warning = {})
      : on_warning_(std::move(on_warning)) {}

  Status add_row(DumpTable table, const RowFields& fields, KeyRule rule) override;
  Status remove_creature(std::string_view class_id) override;
  void warn(const ScanWarning& warning) override;

  // Applies one change, as add_row or remove_creature would have.
  void apply(const RowChange& change);

  CreatureRecords& creatures() { return creatures_; }
  // The `weenie` rows taken in, creatures or not, passed over or not.
  std::uint64_t weenie_rows() const { return weenie_rows_; }

 private:
  // Its keys are also the creature id set: both gain and lose an id together.
  CreatureRecords creatures_;
  HeldKeys held_;
  std::uint64_t weenie_rows_ = 0;
  std::function<void(const ScanWarning&)> on_warning_;
};

}  // namespace vexmark
