/*
 * Builds one regular expression per dump table from its field definitions and maps a match's
 * groups back to the row's fields. The pattern builder and the group mapping must agree on how
 * many groups each field kind opens. A search uses the hand-written matcher for ASCII text of a
 * table it reads, and the compiled pattern otherwise.
 */
#include "scan/row_patterns.h"

namespace vexmark {

namespace {

// The engine's own \s also takes U+180E, which Unicode no longer counts as white
// space, so the White_Space property is written out; \p{Nd} is what \d means
// under Unicode classes, spelled out to say so.
constexpr std::string_view S =
    "[\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";
constexpr std::string_view D = "\\p{Nd}";

std::string field_pattern(FieldKind kind) {
  switch (kind) {
    case FieldKind::number: {
      std::string number = "(";
      number.append(D).append("+)");
      return number;
    }
    case FieldKind::decimal:
      // Takes `.5` and `1e-3` but not `5.`; the exponent is a second, nested group, which
      // field_groups counts.
      return "([-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?)";
    case FieldKind::text:
      // Ends at the first quote after which the rest of the row fits, so `'it''s')` yields
      // `it''s`.
      return "'(.*?)'";
  }
  return {};
}

// The groups a field's pattern holds: the field's own first.
std::size_t field_groups(FieldKind kind) { return kind == FieldKind::decimal ? 2 : 1; }

}  // namespace

std::string row_pattern(DumpTable table) {
  const DumpTableDef& t = dump_table_def(table);
  const std::string s(S);
  std::string pattern = "\\(";
  for (std::size_t k = 0; k < t.field_count; ++k) {
    if (k > 0) pattern.append(s).append("*,").append(s).append("*");
    pattern += field_pattern(t.fields[k].kind);
  }
  // After a closing text field, ")" must follow the quote directly.
  if (t.fields[t.field_count - 1].kind != FieldKind::text) pattern.append(s).append("*");
  return pattern.append("\\)");
}

RowFields row_fields_of_match(DumpTable table, const RegexMatch& match) {
  const DumpTableDef& t = dump_table_def(table);
  RowFields fields;
  std::size_t group = 1;
  for (std::size_t k = 0; k < t.field_count; ++k) {
    if (std::string_view* field = fields.of(t.fields[k].use)) *field = match.groups[group];
    // Advances even for a field that is not kept: a decimal at group 3 puts the next field at
    // group 5.
    group += field_groups(t.fields[k].kind);
  }
  return fields;
}

Result<RowPatterns> RowPatterns::compile() {
  std::vector<Regex> rows;
  // find() indexes the patterns by table value, so they must be stored in that order.
  for (const DumpTableDef& t : DUMP_TABLES) {
    TRY_ASSIGN(Regex regex, Regex::compile(row_pattern(t.table)));
    rows.push_back(std::move(regex));
  }
  TRY_ASSIGN(Regex digits, Regex::compile("\\A" + std::string(D) + "+\\z"));
  return RowPatterns(std::move(rows), std::move(digits));
}

bool RowPatterns::is_decimal_word(std::string_view text) const {
  if (text.empty()) return false;
  bool ascii_digits = true;
  for (char c : text) {
    if (c < '0' || c > '9') {
      ascii_digits = false;
      break;
    }
  }
  if (ascii_digits) return true;
  RegexMatch match;
  // An engine error counts as no match.
  auto found = digits_.find(text, 0, match);
  return found.ok() && found.value();
}

Result<bool> RowPatterns::find(DumpTable table, std::string_view text, bool ascii, std::size_t offset,
                               RowFields& fields, std::size_t& end) const {
  if (ascii && ASCII_MATCHER_READS[static_cast<std::size_t>(table)])
    return find_row_ascii(table, text, offset, fields, end);
  RegexMatch match;
  TRY_ASSIGN(bool found, rows_[static_cast<std::size_t>(table)].find(text, offset, match));
  if (!found) return false;
  end = match.end;
  fields = row_fields_of_match(table, match);
  return true;
}

}  // namespace vexmark
