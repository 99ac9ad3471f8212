#pragma once
// The tables of the dump that the scanner reads, one definition each: the prefix
// of the lines that insert into it, the fields of its rows (which make its row
// pattern and name the columns a row needs) and what a row sets. Every part of
// the scan takes its facts about a table from here: the prefix search, the row
// patterns and the hand-written matcher, the statement reader and the creature
// builder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vexmark {

// The tables, in table order: the order of DUMP_TABLES.
enum class DumpTable : std::uint8_t { weenie, float_property, int_property };

// How a field of a row is written, as the row pattern reads it.
enum class FieldKind : std::uint8_t {
  number,   // decimal digits of any script: (\d+)
  decimal,  // a floating-point number in ASCII: ([-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?)
  text,     // a single-quoted text, as short as the rest of the row allows: '(.*?)'
};

// What the scanner takes a field for.
enum class FieldUse : std::uint8_t { unused, class_id, name, type, value };

struct RowField {
  FieldKind kind = FieldKind::number;
  FieldUse use = FieldUse::unused;
  std::string_view column;  // its name in a column list, ASCII letter case ignored; empty when unused
};

// What a row does to the creature records once its numbers are converted. Each
// reads the row's type; rows it does not name are dropped.
enum class RowEffect : std::uint8_t {
  add_creature,       // type WEENIE_TYPE_CREATURE: a new record under the class id, with the name
  set_resist,         // a type of RESIST_KINDS: that resist of a known creature, from the decimal value
  set_creature_type,  // type PROPERTY_INT_CREATURE_TYPE: a known creature's type, from the number value
};

inline constexpr std::size_t MAX_ROW_FIELDS = 6;
// The fields with a use: the columns a row given with a column list needs.
inline constexpr std::size_t NEEDED_COLUMN_COUNT = 3;

struct DumpTableDef {
  DumpTable table;
  std::string_view name;
  // The statement prefix, lower-case: "insert into `name` ".
  std::string_view prefix;
  // The row's fields in row order. The pattern is "(" and the fields apart by
  // commas, white space allowed around each comma and before the ")", except
  // after a text, which the ")" follows at once, as the dump writes it.
  std::array<RowField, MAX_ROW_FIELDS> fields;
  std::size_t field_count;
  RowEffect effect;
};

inline constexpr RowField UNUSED_NUMBER{FieldKind::number, FieldUse::unused, {}};
inline constexpr RowField OBJECT_ID{FieldKind::number, FieldUse::class_id, "object_id"};
inline constexpr RowField PROPERTY_TYPE{FieldKind::number, FieldUse::type, "type"};

inline constexpr std::array<DumpTableDef, 3> DUMP_TABLES{{
    {DumpTable::weenie,
     "weenie",
     "insert into `weenie` ",
     {{{FieldKind::number, FieldUse::class_id, "class_id"},
       {FieldKind::text, FieldUse::name, "class_name"},
       {FieldKind::number, FieldUse::type, "type"},
       {FieldKind::text, FieldUse::unused, {}}}},
     4,
     RowEffect::add_creature},
    {DumpTable::float_property,
     "weenie_properties_float",
     "insert into `weenie_properties_float` ",
     {{UNUSED_NUMBER, OBJECT_ID, PROPERTY_TYPE, {FieldKind::decimal, FieldUse::value, "value"}}},
     4,
     RowEffect::set_resist},
    {DumpTable::int_property,
     "weenie_properties_int",
     "insert into `weenie_properties_int` ",
     {{UNUSED_NUMBER, OBJECT_ID, PROPERTY_TYPE, {FieldKind::number, FieldUse::value, "value"}}},
     4,
     RowEffect::set_creature_type},
}};

inline constexpr std::size_t DUMP_TABLE_COUNT = DUMP_TABLES.size();

constexpr const DumpTableDef& dump_table_def(DumpTable table) {
  return DUMP_TABLES[static_cast<std::size_t>(table)];
}

// A line that holds the prefixes of several tables is read as the first of them
// in table order, wherever they stand on the line.
constexpr DumpTable first_in_table_order(DumpTable a, DumpTable b) { return a < b ? a : b; }

// The fields of a table with a use, in row order, and how many there are.
struct UsedFields {
  std::array<RowField, MAX_ROW_FIELDS> fields{};
  std::size_t count = 0;
};

constexpr UsedFields used_fields(const DumpTableDef& t) {
  UsedFields used;
  for (std::size_t k = 0; k < t.field_count; ++k) {
    if (t.fields[k].use != FieldUse::unused) used.fields[used.count++] = t.fields[k];
  }
  return used;
}

namespace dump_tables_detail {

// Every definition has NEEDED_COLUMN_COUNT fields with a use, as dump_tables.cc checks.
inline constexpr auto NEEDED_COLUMNS = [] {
  std::array<std::array<RowField, NEEDED_COLUMN_COUNT>, DUMP_TABLE_COUNT> needed{};
  for (std::size_t k = 0; k < DUMP_TABLE_COUNT; ++k) {
    const UsedFields used = used_fields(DUMP_TABLES[k]);
    for (std::size_t f = 0; f < NEEDED_COLUMN_COUNT; ++f) needed[k][f] = used.fields[f];
  }
  return needed;
}();

}  // namespace dump_tables_detail

// The fields with a use, in row order: the columns a row needs.
constexpr const std::array<RowField, NEEDED_COLUMN_COUNT>& needed_columns(DumpTable table) {
  return dump_tables_detail::NEEDED_COLUMNS[static_cast<std::size_t>(table)];
}

// The column name of the field of `use` in the rows of `table`; empty when none has it.
constexpr std::string_view column_of(DumpTable table, FieldUse use) {
  for (const RowField& field : needed_columns(table)) {
    if (field.use == use) return field.column;
  }
  return {};
}

// The texts of one row that the scanner uses; a use the table's rows lack stays empty.
struct RowFields {
  std::string_view class_id;
  std::string_view name;
  std::string_view type;
  std::string_view value;

  // The text of the field of `use`; nullptr for unused.
  std::string_view* of(FieldUse use) {
    switch (use) {
      case FieldUse::class_id:
        return &class_id;
      case FieldUse::name:
        return &name;
      case FieldUse::type:
        return &type;
      case FieldUse::value:
        return &value;
      case FieldUse::unused:
        break;
    }
    return nullptr;
  }
};

}  // namespace vexmark
