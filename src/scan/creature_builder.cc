#include "scan/creature_builder.h"

#include <string>

#include "platform/numbers.h"

namespace vexmark {

Status CreatureBuilder::add_row(RowTable table, const RowFields& fields) {
  if (table == RowTable::weenie) {
    TRY_ASSIGN(const std::uint32_t class_id, parse_u32(fields.class_id));
    TRY_ASSIGN(const std::uint32_t weenie_type, parse_u32(fields.type));
    if (weenie_type != WEENIE_TYPE_CREATURE) return {};
    table_.insert_or_assign(class_id, CreatureResists(std::string(fields.name)));
    return {};
  }
  TRY_ASSIGN(const std::uint32_t class_id, parse_u32(fields.class_id));
  TRY_ASSIGN(const std::uint32_t property_type, parse_u32(fields.type));
  if (table == RowTable::float_property) {
    // The value converts whatever it spells, so it is read only for a row that is used.
    const auto kind = resist_kind_for_property(property_type);
    if (!kind) return {};
    auto creature = table_.find(class_id);
    if (creature != table_.end()) creature->second.set_resist(*kind, parse_f64(fields.value));
    return {};
  }
  TRY_ASSIGN(const std::uint32_t value, parse_u32(fields.value));
  if (property_type != PROPERTY_INT_CREATURE_TYPE) return {};
  auto creature = table_.find(class_id);
  if (creature != table_.end()) creature->second.set_creature_type(value);
  return {};
}

Status CreatureBuilder::remove_creature(std::string_view class_id) {
  TRY_ASSIGN(const std::uint32_t id, parse_u32(class_id));
  table_.erase(id);
  return {};
}

Status read_rows(const RowPatterns& patterns, RowTable table, std::string_view text, bool ascii,
                 CreatureBuilder& builder) {
  std::size_t offset = 0;
  RowFields fields;
  while (true) {
    std::size_t end = 0;
    TRY_ASSIGN(const bool found, patterns.find(table, text, ascii, offset, fields, end));
    if (!found) return {};
    TRY(builder.add_row(table, fields));
    offset = end;
  }
}

}  // namespace vexmark
