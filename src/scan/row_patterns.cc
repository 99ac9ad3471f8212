#include "scan/row_patterns.h"

namespace vexmark {

namespace {

// The engine's own \s also takes U+180E, which Unicode no longer counts as white
// space, so the White_Space property is written out; \p{Nd} is what \d means
// under Unicode classes, spelled out to say so.
constexpr std::string_view S =
    "[\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";
constexpr std::string_view D = "\\p{Nd}";

}  // namespace

std::string row_pattern(RowTable table) {
  const std::string s(S);
  const std::string d(D);
  const std::string number = "(" + d + "+)";
  const std::string comma = s + "*," + s + "*";
  switch (table) {
    case RowTable::weenie:
      return "\\(" + number + comma + "'(.*?)'" + comma + number + comma + "'.*?'\\)";
    case RowTable::float_property:
      return "\\(" + number + comma + number + comma + number + comma +
             "([-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?)" + s + "*\\)";
    case RowTable::int_property:
      return "\\(" + number + comma + number + comma + number + comma + number + s + "*\\)";
  }
  return {};
}

RowPatterns::RowPatterns(Regex weenie, Regex float_property, Regex int_property, Regex digits)
    : weenie_(std::move(weenie)),
      float_(std::move(float_property)),
      int_(std::move(int_property)),
      digits_(std::move(digits)) {}

Result<RowPatterns> RowPatterns::compile() {
  TRY_ASSIGN(Regex weenie, Regex::compile(row_pattern(RowTable::weenie)));
  TRY_ASSIGN(Regex float_property, Regex::compile(row_pattern(RowTable::float_property)));
  TRY_ASSIGN(Regex int_property, Regex::compile(row_pattern(RowTable::int_property)));
  TRY_ASSIGN(Regex digits, Regex::compile("\\A" + std::string(D) + "+\\z"));
  return RowPatterns(std::move(weenie), std::move(float_property), std::move(int_property),
                     std::move(digits));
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
  auto found = digits_.find(text, 0, match);
  return found.ok() && found.value();
}

Result<bool> RowPatterns::find(RowTable table, std::string_view text, bool ascii, std::size_t offset,
                               RowFields& fields, std::size_t& end) const {
  if (ascii) return find_row_ascii(table, text, offset, fields, end);
  return find_with_regex(table, text, offset, fields, end);
}

Result<bool> RowPatterns::find_with_regex(RowTable table, std::string_view text, std::size_t offset,
                                          RowFields& fields, std::size_t& end) const {
  RegexMatch match;
  const Regex& regex = table == RowTable::weenie           ? weenie_
                       : table == RowTable::float_property ? float_
                                                           : int_;
  TRY_ASSIGN(bool found, regex.find(text, offset, match));
  if (!found) return false;
  end = match.end;
  if (table == RowTable::weenie) {
    fields = RowFields{match.groups[1], match.groups[2], match.groups[3], {}};
  } else {
    fields = RowFields{match.groups[2], {}, match.groups[3], match.groups[4]};
  }
  return true;
}

}  // namespace vexmark
