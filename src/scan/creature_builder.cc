#include "scan/creature_builder.h"

#include <optional>
#include <string>

#include "platform/core/numbers.h"

namespace vexmark {

namespace {

// The change a row makes whatever the table holds, or none for a row that is
// dropped in any case (not a creature, no resist, no creature type). The numbers
// convert in row order, also those of a row that is then dropped: class id,
// type, value.
Result<std::optional<RowChange>> row_change(RowTable table, const RowFields& fields, KeyRule rule) {
  const DumpTable& definition = dump_table(table);
  RowChange change;
  change.rule = rule;
  TRY_ASSIGN(change.class_id, parse_u32(fields.class_id));
  TRY_ASSIGN(const std::uint32_t type, parse_u32(fields.type));
  switch (definition.effect) {
    case RowEffect::add_creature:
      // Every weenie row holds its class id, creature or not.
      if (type != WEENIE_TYPE_CREATURE) {
        change.kind = RowChange::Kind::hold_weenie;
        return std::optional(change);
      }
      change.kind = RowChange::Kind::add_creature;
      change.name = fields.name;
      return std::optional(change);
    case RowEffect::set_resist: {
      // The value converts whatever it spells, so it is read only for a row that may be used.
      const auto kind = resist_kind_for_property(type);
      if (!kind) return std::optional<RowChange>();
      change.kind = RowChange::Kind::set_resist;
      change.resist = *kind;
      change.resist_value = parse_f64(fields.value);
      return std::optional(change);
    }
    case RowEffect::set_creature_type:
      TRY_ASSIGN(change.creature_type, parse_u32(fields.value));
      if (type != PROPERTY_INT_CREATURE_TYPE) return std::optional<RowChange>();
      change.kind = RowChange::Kind::set_creature_type;
      return std::optional(change);
  }
  return std::optional<RowChange>();
}

Result<RowChange> removal(std::string_view class_id) {
  RowChange change;
  change.kind = RowChange::Kind::remove_creature;
  TRY_ASSIGN(change.class_id, parse_u32(class_id));
  return change;
}

}  // namespace

Error RowSink::located(const Error& error, RowTable table) const {
  return Error(error.message() + " (line " + std::to_string(line_) + ", `" +
               std::string(dump_table(table).name) + "`)");
}

Status CreatureBuilder::add_row(RowTable table, const RowFields& fields, KeyRule rule) {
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
  if (!change) return located(change.error(), RowTable::weenie);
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
      table_.insert_or_assign(change.class_id, CreatureResists(std::string(change.name)));
    } else if (change.rule == KeyRule::replace) {
      // REPLACE deletes the row held before it inserts a weenie of no creature.
      table_.erase(change.class_id);
    }
    // After INSERT, a weenie row of no creature leaves a creature held under its
    // id as it is, as it always has.
    return;
  }
  if (change.kind == RowChange::Kind::remove_creature) {
    held_.release_all(change.class_id);
    table_.erase(change.class_id);
    return;
  }
  const unsigned key = change.kind == RowChange::Kind::set_resist
                           ? HeldKeys::resist_bit(change.resist)
                           : HeldKeys::bit(HeldKeys::Key::creature_type);
  // Held whether or not the table takes the row: the database holds it anyway.
  if (held_.hold(change.class_id, key) && keep) return;
  auto creature = table_.find(change.class_id);
  if (creature == table_.end()) return;
  if (change.kind == RowChange::Kind::set_resist) {
    creature->second.set_resist(change.resist, change.resist_value);
  } else {
    creature->second.set_creature_type(change.creature_type);
  }
}

Status RowLog::add_row(RowTable table, const RowFields& fields, KeyRule rule) {
  auto converted = row_change(table, fields, rule);
  if (!converted) return located(converted.error(), table);
  std::optional<RowChange>& change = converted.value();
  if (!change) return {};
  if (change->kind == RowChange::Kind::add_creature) {
    names_.emplace_back(change->name);
    change->name = {};  // the line it points into goes; apply_to takes names_ in turn
  }
  changes_.push_back(*change);
  return {};
}

Status RowLog::remove_creature(std::string_view class_id) {
  auto change = removal(class_id);
  if (!change) return located(change.error(), RowTable::weenie);
  changes_.push_back(change.value());
  return {};
}

void RowLog::warn(const ScanWarning& warning) { warnings_.push_back(warning); }

void RowLog::apply_to(CreatureBuilder& builder, std::uint64_t lines_before) const {
  std::size_t next_name = 0;
  for (RowChange change : changes_) {
    if (change.kind == RowChange::Kind::add_creature) change.name = names_[next_name++];
    builder.apply(change);
  }
  for (ScanWarning warning : warnings_) {
    warning.line += lines_before;
    builder.warn(warning);
  }
}

void RowLog::clear() {
  changes_.clear();
  names_.clear();
  warnings_.clear();
}

Status read_rows(const RowPatterns& patterns, RowTable table, std::string_view text, bool ascii,
                 RowSink& sink, KeyRule rule) {
  std::size_t offset = 0;
  RowFields fields;
  while (true) {
    std::size_t end = 0;
    TRY_ASSIGN(const bool found, patterns.find(table, text, ascii, offset, fields, end));
    if (!found) return {};
    TRY(sink.add_row(table, fields, rule));
    offset = end;
  }
}

}  // namespace vexmark
