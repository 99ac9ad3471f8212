#pragma once
// ASCII letter case and white space, as the dump's SQL keywords, column names,
// URL schemes and hex digests use them: bytes outside ASCII are never changed
// or matched, whatever the locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace vexmark {

// `c` with an ASCII capital letter made small; every other byte as it is.
constexpr char to_ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// `text` with its ASCII capital letters made small.
inline std::string to_ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = to_ascii_lower(c);
  return lower;
}

// True for the ASCII white space of SQL and of C: space, tab, line feed,
// vertical tab, form feed and carriage return.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// True when `a` and `b` are equal once their ASCII letters are folded.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  }
  return true;
}

// True when `text` begins with `prefix`, ASCII letter case ignored.
constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace vexmark
