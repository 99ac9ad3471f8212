/*
 * Turns an HTTP answer outside 200-299 into an Error a user can read. lookup_failure builds a
 * headline from the status and the API's own message, then gathers causes from the token, the rate
 * limit and Retry-After; download_failure gives a headline alone. Text that came from the server
 * passes through display_text before it is shown. A body or a reset time that cannot be read only
 * drops its part of the text, so the status is still reported.
 */
#include "release/answer_errors.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/core/utf8.h"

namespace vexmark {

namespace {

// The lookup path in api_settings.cc and the status line in download.cc spell out the same
// repository, so a change here must be made there too.
constexpr const char* REPOSITORY = "ACEmulator/ACE-World-16PY-Patches";
// An API message longer than this is cut: it ends up on one line of a report.
constexpr std::size_t LONGEST_MESSAGE = 500;

// The reason phrases of the statuses an API or a download host gives, for a
// server that sends none (as HTTP/2 never does).
std::string_view standard_reason(long status) {
  static constexpr std::pair<long, std::string_view> REASONS[] = {
      {300, "Multiple Choices"},
      {304, "Not Modified"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {408, "Request Timeout"},
      {410, "Gone"},
      {422, "Unprocessable Entity"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (const auto& [code, reason] : REASONS) {
    if (code == status) return reason;
  }
  // An empty phrase makes status_text give the bare number, as for 418.
  return {};
}

// "404 Not Found", or the bare code when no phrase is known.
std::string status_text(long status, const std::string& reason) {
  // A phrase the server sent wins over the table.
  std::string phrase = reason.empty() ? std::string(standard_reason(status)) : display_text(reason);
  return phrase.empty() ? std::to_string(status) : std::to_string(status) + " " + phrase;
}

// The `message` of a JSON object body, cut to a readable length; empty when
// there is none.
std::string api_message(const std::string& body) {
  // With exceptions turned off, a body that is no JSON, such as an HTML page or a document cut
  // short by the caller's size limit, gives a discarded value, which is no object.
  const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
  if (!document.is_object()) return {};
  auto member = document.find("message");
  if (member == document.end() || !member->is_string()) return {};
  // The view points into document, which must outlive it.
  std::string_view message = member->get_ref<const std::string&>();
  if (message.size() <= LONGEST_MESSAGE) return display_text(message);
  // Steps back over continuation bytes (10xxxxxx) to the first byte of a character. With a
  // three-byte character at 499 to 501, byte 500 is a continuation and byte 499 is not, so 499
  // bytes are kept and the whole character is left out.
  std::size_t cut = LONGEST_MESSAGE;
  // Not inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  return display_text(message.substr(0, cut)) + "\xE2\x80\xA6";
}

// Reads a header as a non-negative decimal number. from_chars takes no leading space or plus sign
// and reports overflow, and the comparison with the end refuses trailing text: "60" gives 60,
// while "60s", "-1" and an HTTP date give nothing.
std::optional<std::int64_t> whole_number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < 0) return std::nullopt;
  return value;
}

// "2026-12-20 20:04:05 CET (2026-12-20 19:04:05 UTC)"; empty when the time
// cannot be shown.
std::string local_and_utc(std::int64_t epoch_seconds) {
  const std::time_t time = static_cast<std::time_t>(epoch_seconds);
  std::tm local{};
  std::tm utc{};
  // The number is the server's and may be so large that its year does not fit a tm, which makes
  // the conversion fail.
  if (localtime_r(&time, &local) == nullptr || gmtime_r(&time, &utc) == nullptr) return {};
  char local_text[64];
  char utc_text[64];
  if (std::strftime(local_text, sizeof local_text, "%Y-%m-%d %H:%M:%S %Z", &local) == 0 ||
      std::strftime(utc_text, sizeof utc_text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0) {
    return {};
  }
  return fmt::format("{} ({})", local_text, utc_text);
}

std::string rate_limit_note(const ApiAnswer& answer, const std::optional<std::string>& token_variable) {
  const std::string whose = token_variable ? fmt::format("of the token in {}", *token_variable)
                                           : std::string("of requests without a token");
  std::string note = fmt::format("The rate limit {} is used up", whose);
  // Without a usable reset time the note just lacks its "until" part.
  if (std::optional<std::int64_t> reset = whole_number(answer.rate_limit_reset)) {
    const std::string when = local_and_utc(*reset);
    if (!when.empty()) note += " until " + when;
  }
  if (!token_variable) note += "; a token in GITHUB_TOKEN raises it";
  return note;
}

}  // namespace

Error lookup_failure(const ApiAnswer& answer, const std::optional<std::string>& token_variable) {
  const std::string reason = status_text(answer.status, answer.reason);
  std::string headline = fmt::format("GitHub answered {} for the latest release of {}", reason, REPOSITORY);
  const std::string message = api_message(answer.body);
  // GitHub's 404 says "Not Found", which the status has said already.
  if (!message.empty() && reason != std::to_string(answer.status) + " " + message) headline += ": " + message;

  std::vector<std::string> causes;
  if (answer.status == 401 && token_variable)
    causes.push_back(fmt::format("The token in {} was refused", *token_variable));
  // A 403 can also be a refusal that has nothing to do with the rate limit, so the remaining count
  // must be exactly "0"; an absent header compares unequal.
  if ((answer.status == 403 || answer.status == 429) && answer.rate_limit_remaining == "0") {
    causes.push_back(rate_limit_note(answer, token_variable));
  }
  if (answer.retry_after && !answer.retry_after->empty()) {
    // Retry-After holds either seconds or an HTTP date: "1" becomes "1 second", "120" becomes "120
    // seconds", and a date gets no unit.
    const std::optional<std::int64_t> seconds = whole_number(answer.retry_after);
    const char* unit = !seconds ? "" : *seconds == 1 ? " second" : " seconds";
    causes.push_back(fmt::format("GitHub asks to retry after {}{}", display_text(*answer.retry_after), unit));
  }
  return Error(headline, causes);
}

Error download_failure(long status, const std::string& reason, const std::string& host,
                       const std::string& name) {
  return Error(fmt::format("{} answered {} for the download of {}", display_text(host),
                           status_text(status, reason), display_text(name)));
}

}  // namespace vexmark
