/*
 * Builds errors from errno values and lays out the report of a failed run. The errno functions
 * rest on one another: the form with a prefix and out_of_memory both take their text from the
 * plain one. The report passes each cause through append_indented, which keeps the later lines of
 * a long cause under its first.
 */
#include "platform/core/error.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <fmt/format.h>

namespace vexmark {

Error Error::from_errno(int err) {
  // strerror_r (GNU form) may return a static string or fill the buffer.
  char buffer[256];
  const char* text = strerror_r(err, buffer, sizeof buffer);
  return Error(text);
}

Error Error::out_of_memory() noexcept {
  try {
    return from_errno(ENOMEM);
  } catch (const std::bad_alloc&) {
    // Short enough to stand in the string itself, with no allocation.
    return Error(std::string("Out of memory"));
  }
}

Error Error::from_errno(int err, std::string_view what) {
  return Error(fmt::format("{}: {}", what, from_errno(err).message()));
}

namespace {

void append_indented(std::string& out, const std::string& text, std::string_view indent) {
  std::size_t start = 0;
  bool first = true;
  while (true) {
    std::size_t end = text.find('\n', start);
    // The caller has already written what stands before the first line, so only the lines after a
    // newline get the indent.
    if (!first) out += indent;
    out.append(text, start, end == std::string::npos ? std::string::npos : end - start);
    out += '\n';
    if (end == std::string::npos) break;
    start = end + 1;
    first = false;
  }
}

}  // namespace

std::string format_error_report(const Error& error) {
  std::string out = "Error: " + error.message() + "\n";
  const auto& causes = error.causes();
  if (causes.empty()) return out;
  out += "\nCaused by:\n";
  if (causes.size() == 1) {
    out += "    ";
    append_indented(out, causes.front(), "    ");
    return out;
  }
  for (std::size_t i = 0; i < causes.size(); ++i) {
    out += fmt::format("{:>5}: ", i);
    // Seven spaces match the width of the number, right-aligned in five columns, with its colon
    // and space.
    append_indented(out, causes[i], "       ");
  }
  return out;
}

}  // namespace vexmark
