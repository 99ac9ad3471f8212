/*
 * Checks every table definition while compiling and leaves nothing to run: the static_assert walks
 * DUMP_TABLES through well_formed, so one bad entry stops the build.
 */
#include "scan/dump_tables.h"

namespace vexmark {

namespace {

constexpr std::string_view INSERT_INTO = "insert into `";

constexpr bool has_use(const DumpTableDef& t, FieldUse use, FieldKind kind) {
  for (std::size_t k = 0; k < t.field_count; ++k) {
    // The first field with the use decides, so a later field of the same use cannot make up for a
    // wrong kind.
    if (t.fields[k].use == use) return t.fields[k].kind == kind;
  }
  return false;
}

// What the other parts take for granted of every definition.
constexpr bool well_formed(const DumpTableDef& t, std::size_t index) {
  // The 2 counts the closing backquote and space: for weenie, 13 + 6 + 2 = 21.
  const bool prefix =
      t.prefix.size() == INSERT_INTO.size() + t.name.size() + 2 && t.prefix.starts_with(INSERT_INTO) &&
      t.prefix.substr(INSERT_INTO.size(), t.name.size()) == t.name && t.prefix.ends_with("` ");
  // Every row gives a class id and a type as numbers, and what its effect reads.
  const bool fields = t.field_count <= MAX_ROW_FIELDS && used_fields(t).count == NEEDED_COLUMN_COUNT &&
                      has_use(t, FieldUse::class_id, FieldKind::number) &&
                      has_use(t, FieldUse::type, FieldKind::number);
  // An effect without a branch here ends in false, so a new RowEffect needs its own.
  const bool effect = t.effect == RowEffect::add_creature ? has_use(t, FieldUse::name, FieldKind::text)
                      : t.effect == RowEffect::set_resist ? has_use(t, FieldUse::value, FieldKind::decimal)
                      : t.effect == RowEffect::set_creature_type
                          ? has_use(t, FieldUse::value, FieldKind::number)
                          : false;
  // Lookups such as dump_table_def index by enum value, so position and table must agree.
  return static_cast<std::size_t>(t.table) == index && prefix && fields && effect;
}

constexpr bool all_well_formed() {
  for (std::size_t k = 0; k < DUMP_TABLES.size(); ++k) {
    if (!well_formed(DUMP_TABLES[k], k)) return false;
  }
  return true;
}

static_assert(all_well_formed(), "a table definition breaks what the scan takes for granted");

}  // namespace

}  // namespace vexmark
