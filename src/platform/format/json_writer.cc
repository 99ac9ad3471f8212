/*
 * Writes JSON piece by piece into a text buffer that goes to the sink in large blocks. Each call
 * of JsonWriter appends its token to pending_ and ends in written(), which sends the buffer once
 * it is full; the caller must call finish() at the end to send the rest. Commas and line breaks
 * come from key() and end_object(), guided by has_members_, a stack with one entry for each open
 * object. The number and string formatting also works without a writer.
 */
#include "platform/format/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vexmark {

namespace {

// Writes `count` copies of `c` at `p` and returns the end.
char* fill(char* p, int count, char c) {
  for (int i = 0; i < count; ++i) *p++ = c;
  return p;
}

char* copy(char* p, const char* from, int count) {
  std::memcpy(p, from, static_cast<std::size_t>(count));
  return p + count;
}

}  // namespace

std::size_t format_json_double(double value, char (&out)[JSON_DOUBLE_MAX_LENGTH]) {
  if (!std::isfinite(value)) {
    std::memcpy(out, "null", 4);
    return 4;
  }
  char* p = out;
  if (std::signbit(value)) {
    *p++ = '-';
    value = -value;
  }
  if (value == 0.0) {
    p = copy(p, "0.0", 3);
    return static_cast<std::size_t>(p - out);
  }

  // std::to_chars without a precision gives the shortest digits that read
  // back as the same double; the scientific form hands them over with their
  // exponent, which the layout below then places itself.
  char sci[JSON_DOUBLE_MAX_LENGTH];
  const char* end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  char digits[JSON_DOUBLE_MAX_LENGTH];
  int n = 0;
  const char* q = sci;
  // For 1234.5 the text is 1.2345e+03, which leaves the digits 12345 and e = 3.
  digits[n++] = *q++;
  if (*q == '.') {
    for (++q; *q != 'e'; ++q) digits[n++] = *q;
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  ++q;  // the 'e'
  const bool negative_exponent = *q++ == '-';
  int e = 0;
  for (; q < end; ++q) e = e * 10 + (*q - '0');
  if (negative_exponent) e = -e;

  // Values from 1e-5 to below 1e16 are written without an exponent; 1e16 itself becomes 1e+16.
  if (e >= 0 && e <= 15) {
    // All digits stand before the point: 1200 has the digits 12 and e = 3, so two zeros and ".0"
    // follow.
    if (n - 1 <= e) {
      p = copy(p, digits, n);
      p = fill(p, e - n + 1, '0');
      p = copy(p, ".0", 2);
    } else {
      // The point falls among the digits: 123.45 has e = 2, so three of them come first.
      p = copy(p, digits, e + 1);
      *p++ = '.';
      p = copy(p, digits + e + 1, n - e - 1);
    }
  } else if (e >= -5 && e <= -1) {
    p = copy(p, "0.", 2);
    // 0.00012 has e = -4, hence three zeros before the digits 12.
    p = fill(p, -e - 1, '0');
    p = copy(p, digits, n);
  } else {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      p = copy(p, digits + 1, n - 1);
    }
    *p++ = 'e';
    *p++ = e < 0 ? '-' : '+';
    p = std::to_chars(p, out + JSON_DOUBLE_MAX_LENGTH, e < 0 ? -e : e).ptr;
  }
  return static_cast<std::size_t>(p - out);
}

std::string format_json_double(double value) {
  char buffer[JSON_DOUBLE_MAX_LENGTH];
  return std::string(buffer, format_json_double(value, buffer));
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;  // start of the run of characters copied unchanged
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the run before the character to be escaped; the next run starts just after it.
    out.append(text, plain, i - plain);
    plain = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\t':
        out.push_back('t');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\r':
        out.push_back('r');
        break;
      default:
        out.append("u00");
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 0xF]);
    }
  }
  out.append(text, plain, text.size() - plain);
  out.push_back('"');
}

namespace {

// Pending text is sent once it reaches this size.
constexpr std::size_t SEND_SIZE = 64 * 1024;

}  // namespace

JsonWriter::JsonWriter(ByteSink& sink, JsonLayout layout, std::string_view indent_unit)
    : sink_(sink), layout_(layout), indent_unit_(indent_unit) {
  // The extra room lets a short token cross the sending limit without the buffer growing.
  pending_.reserve(SEND_SIZE + 256);
}

JsonWriter JsonWriter::compact(ByteSink& sink) { return JsonWriter(sink, JsonLayout::compact, ""); }

JsonWriter JsonWriter::indented(ByteSink& sink, std::string_view indent_unit) {
  return JsonWriter(sink, JsonLayout::indented, indent_unit);
}

Status JsonWriter::written() {
  if (pending_.size() < SEND_SIZE) return {};
  return finish();
}

Status JsonWriter::finish() {
  if (pending_.empty()) return {};
  Status sent = sink_.write(pending_);
  // Cleared even when the sink failed, so a later call does not send the same text again.
  pending_.clear();
  return sent;
}

void JsonWriter::new_line(std::size_t depth) {
  pending_.push_back('\n');
  for (std::size_t i = 0; i < depth; ++i) pending_.append(indent_unit_);
}

Status JsonWriter::begin_object() {
  has_members_.push_back(false);
  pending_.push_back('{');
  return written();
}

// Needs an open object, since it reads the top of the stack. The comma is written before each
// member but the first, so none is left over at the end.
Status JsonWriter::key(std::string_view name) {
  if (has_members_.back()) pending_.push_back(',');
  has_members_.back() = true;
  if (layout_ == JsonLayout::indented) new_line(has_members_.size());
  append_json_string(pending_, name);
  pending_.append(layout_ == JsonLayout::indented ? ": " : ":");
  return written();
}

Status JsonWriter::end_object() {
  const bool had_members = has_members_.back();
  // Popped before the line break, so that the brace lines up with the members of the enclosing
  // object. An empty object stays "{}" in both layouts.
  has_members_.pop_back();
  if (had_members && layout_ == JsonLayout::indented) new_line(has_members_.size());
  pending_.push_back('}');
  return written();
}

Status JsonWriter::string_value(std::string_view text) {
  append_json_string(pending_, text);
  return written();
}

Status JsonWriter::uint_value(std::uint64_t value) {
  char buffer[24];
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  pending_.append(buffer, static_cast<std::size_t>(end - buffer));
  return written();
}

Status JsonWriter::double_value(double value) {
  char buffer[JSON_DOUBLE_MAX_LENGTH];
  pending_.append(buffer, format_json_double(value, buffer));
  return written();
}

}  // namespace vexmark
