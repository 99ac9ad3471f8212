#pragma once
// What the scan tells the user about without stopping: statements that change
// one of the dump's tables in a form that is not read.

#include <cstdint>
#include <string_view>

#include "scan/dump_tables.h"

namespace vexmark {

// The forms of statement that change a table but are not read.
enum class StatementForm : std::uint8_t {
  update,
  insert_select,
  insert_set,
  replace_select,
  replace_set,
  load_data,
  truncate,
  other_delete,  // any DELETE but the one the scanner reads
};

// The form as the warning names it.
constexpr std::string_view statement_form_text(StatementForm form) {
  switch (form) {
    case StatementForm::update:
      return "UPDATE";
    case StatementForm::insert_select:
      return "INSERT ... SELECT";
    case StatementForm::insert_set:
      return "INSERT ... SET";
    case StatementForm::replace_select:
      return "REPLACE ... SELECT";
    case StatementForm::replace_set:
      return "REPLACE ... SET";
    case StatementForm::load_data:
      return "LOAD DATA";
    case StatementForm::truncate:
      return "TRUNCATE";
    case StatementForm::other_delete:
      return "DELETE";
  }
  return {};
}

// A statement of `form` on `table` that begins on line `line` of the dump, or,
// at the end of the scan, a dump in which no `weenie` row was read.
struct ScanWarning {
  enum class Kind : std::uint8_t { unread_statement, no_weenie_rows };
  Kind kind = Kind::unread_statement;
  std::uint64_t line = 0;
  StatementForm form = StatementForm::update;
  DumpTable table = DumpTable::weenie;
};

}  // namespace vexmark
