/*
 * Turns the text fields of matched rows into typed changes and passes them to a sink. read_rows
 * drives the row pattern over a text and gives each match to the sink; RowLog, one such sink,
 * converts the match at once through row_change and stores the result. apply_to later replays what
 * was stored into a builder, pairing names with their changes purely by order.
 */
#include "scan/row_sink.h"

#include "platform/core/numbers.h"
#include "scan/creature.h"
#include "scan/creature_builder.h"

namespace vexmark {

Result<std::optional<RowChange>> row_change(DumpTable table, const RowFields& fields, KeyRule rule) {
  const DumpTableDef& definition = dump_table_def(table);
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
      // Converted before the property is looked at, so a row of another property still fails the
      // read when its value is, say, 99999999999, which exceeds 32 bits.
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

Error RowSink::located(const Error& error, DumpTable table) const {
  return Error(error.message() + " (line " + std::to_string(line_) + ", `" +
               std::string(dump_table_def(table).name) + "`)");
}

// A row that fails to convert, or that yields no change, leaves the log as it was.
Status RowLog::add_row(DumpTable table, const RowFields& fields, KeyRule rule) {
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
  if (!change) return located(change.error(), DumpTable::weenie);
  changes_.push_back(change.value());
  return {};
}

void RowLog::warn(const ScanWarning& warning) { warnings_.push_back(warning); }

void RowLog::apply_to(CreatureBuilder& builder, std::uint64_t lines_before) const {
  std::size_t next_name = 0;
  for (RowChange change : changes_) {
    // The view is made only now because names_ may move its strings while it grows. It stays good
    // until the log is next changed.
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

// Rows taken in before a failure stay in the sink. Each search resumes just past the last match:
// in "(1,2,3),(4,5,6)" the first ends at 7, so the second starts from the comma there.
Status read_rows(const RowPatterns& patterns, DumpTable table, std::string_view text, bool ascii,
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
