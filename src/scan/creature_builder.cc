#include "scan/creature_builder.h"

#include <string>

namespace vexmark {

Status CreatureBuilder::add_row(DumpTable table, const RowFields& fields, KeyRule rule) {
  auto change = row_change(table, fields, rule);
  if (!change) return located(change.error(), table);
  if (change.value()) apply(*change.value());
  return {};
}

void CreatureBuilder::warn(const ScanWarning& warning) {
  if (on_warning_) on_warning_(warning);
}

Status CreatureBuilder::remove_creature(std::string_view class_id) {
  auto change = removal(class_id);
  if (!change) return located(change.error(), DumpTable::weenie);
  apply(change.value());
  return {};
}

void CreatureBuilder::apply(const RowChange& change) {
  const bool keep = change.rule == KeyRule::keep;
  if (change.kind == RowChange::Kind::add_creature || change.kind == RowChange::Kind::hold_weenie) {
    ++weenie_rows_;
    if (held_.hold(change.class_id, HeldKeys::bit(HeldKeys::Key::weenie))) {
      if (keep) return;
      // The database refuses a plain INSERT of a weenie of no creature under a
      // class id it holds: nothing changes, the creature held included.
      if (change.kind == RowChange::Kind::hold_weenie && change.rule == KeyRule::later_wins) return;
      // The weenie is replaced, and the cascade takes its property rows with it.
      held_.release_properties(change.class_id);
    }
    if (change.kind == RowChange::Kind::add_creature) {
      creatures_.insert_or_assign(change.class_id, CreatureResists(std::string(change.name)));
    } else if (change.rule == KeyRule::replace) {
      // REPLACE deletes the row held before it inserts a weenie of no creature.
      creatures_.erase(change.class_id);
    }
    // After INSERT, a weenie row of no creature leaves a creature held under its
    // id as it is, as it always has.
    return;
  }
  if (change.kind == RowChange::Kind::remove_creature) {
    held_.release_all(change.class_id);
    creatures_.erase(change.class_id);
    return;
  }
  const unsigned key = change.kind == RowChange::Kind::set_resist
                           ? HeldKeys::resist_bit(change.resist)
                           : HeldKeys::bit(HeldKeys::Key::creature_type);
  // Held whether or not the table takes the row: the database holds it anyway.
  if (held_.hold(change.class_id, key) && keep) return;
  auto creature = creatures_.find(change.class_id);
  if (creature == creatures_.end()) return;
  if (change.kind == RowChange::Kind::set_resist) {
    creature->second.set_resist(change.resist, change.resist_value);
  } else {
    creature->second.set_creature_type(change.creature_type);
  }
}

}  // namespace vexmark
