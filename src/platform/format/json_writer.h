#pragma once
// The JSON writer: a document streamed into a byte sink, compact or indented,
// with the project's escaping table and number layout.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/io/buffered_writer.h"

namespace vexmark {

// The longest text format_json_double can give: a sign, 17 digits, a point and
// an exponent, with room to spare.
inline constexpr std::size_t JSON_DOUBLE_MAX_LENGTH = 32;

// Writes `value` as a JSON number into `out` and returns its length: the
// shortest digits that read back as the same double, laid out as a plain
// decimal while the decimal exponent is from -5 to 15 (a whole value ends in
// ".0"), and as d.ddde±x beyond; null for infinities and NaN.
std::size_t format_json_double(double value, char (&out)[JSON_DOUBLE_MAX_LENGTH]);
// The same, as a string.
std::string format_json_double(double value);

// Appends `text` (UTF-8) as a JSON string: quoted, with the quotation mark,
// the reverse solidus and U+0000 to U+001F escaped and nothing else.
void append_json_string(std::string& out, std::string_view text);

enum class JsonLayout { compact, indented };

// Writes one document value by value. Objects only hold members whose name is
// given by key(); the layout decides the whitespace between tokens. Text goes
// to the sink in pieces of about 64 KiB; finish() sends the rest.
class JsonWriter {
 public:
  // A compact writer: no whitespace outside strings.
  static JsonWriter compact(ByteSink& sink);
  // An indented writer: each member on its own line, `indent_unit` once per
  // nesting level, ": " after names, no line break after the document.
  static JsonWriter indented(ByteSink& sink, std::string_view indent_unit);

  Status begin_object();
  // Starts the next member of the innermost object.
  Status key(std::string_view name);
  Status end_object();

  Status string_value(std::string_view text);
  Status uint_value(std::uint64_t value);
  Status double_value(double value);

  // Sends everything not yet sent to the sink.
  Status finish();

 private:
  JsonWriter(ByteSink& sink, JsonLayout layout, std::string_view indent_unit);
  void new_line(std::size_t depth);
  // Sends the pending text once it is large enough to be worth a write.
  Status written();

  ByteSink& sink_;
  JsonLayout layout_;
  std::string indent_unit_;
  std::vector<bool> has_members_;  // one entry per open object
  std::string pending_;            // text not yet sent
};

}  // namespace vexmark
