/*
 * Builds the settings of the release lookup from environment variables, read through the caller's
 * lookup function. read_api_settings fills one ApiSettings in a fixed order: the URL, whether it
 * is https, the token, which those two decide to keep or withhold, and last the waits. The first
 * bad value ends the reading with an error that names its variable. An empty variable counts as
 * unset throughout.
 */
#include "release/api_settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "platform/core/ascii.h"
#include "platform/core/utf8.h"
#include "platform/http/http_client.h"

namespace vexmark {

namespace {

constexpr const char* DEFAULT_API_BASE = "https://api.github.com";
// Names another API host, for mirrors and for tests against a local server.
constexpr const char* API_BASE_VARIABLE = "VEXMARK_API_URL";
// Begins with the slash that read_lookup_url strips from the end of the base.
constexpr const char* LATEST_RELEASE_PATH = "/repos/ACEmulator/ACE-World-16PY-Patches/releases/latest";
// gh reads GH_TOKEN first; CI systems provide GITHUB_TOKEN.
constexpr const char* TOKEN_VARIABLES[] = {"GH_TOKEN", "GITHUB_TOKEN"};
constexpr const char* WAIT_VARIABLE = "VEXMARK_TEST_HTTP_WAIT_SECONDS";
constexpr long LONGEST_TEST_WAIT = 3600;

const char* non_empty(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// A value that goes into a header line must not end it: no control
// character, no space, nothing outside ASCII.
bool is_visible_ascii(std::string_view text) {
  // Holds whether char is signed or not: a byte from 0x80 up is either negative and fails the
  // first test, or above 0x7f and fails the second.
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

Result<std::string> read_lookup_url(const EnvironmentLookup& lookup) {
  std::string base = DEFAULT_API_BASE;
  if (const char* configured = non_empty(lookup, API_BASE_VARIABLE)) {
    base = configured;
    // Without a scheme curl guesses plain http, which would also lift the rule
    // that a release looked up over https is downloaded over https.
    if (!starts_with_ignoring_ascii_case(base, "https://") &&
        !starts_with_ignoring_ascii_case(base, "http://")) {
      return Error(fmt::format("{} must begin with https:// or http://, but is \"{}\"", API_BASE_VARIABLE,
                               display_text(base)));
    }
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + LATEST_RELEASE_PATH;
}

// The first variable that is not empty decides alone: when its token is malformed or withheld, the
// next one is not tried.
Status read_token(const EnvironmentLookup& lookup, ApiSettings& settings) {
  for (const char* variable : TOKEN_VARIABLES) {
    const char* value = non_empty(lookup, variable);
    if (value == nullptr) continue;
    if (!is_visible_ascii(value)) {
      return Error(
          fmt::format("{} holds a character that no token has (a space, a control character or a "
                      "byte outside ASCII)",
                      variable));
    }
    // Over plain http a token crosses the network readable, so it may only go to this machine. A
    // URL without a readable host counts as another machine.
    const std::optional<std::string> host = url_host(settings.lookup_url);
    if (settings.secure || (host && is_loopback_host(*host))) {
      settings.token = ApiToken{variable, value};
    } else {
      settings.token_note = fmt::format(
          "the token in {} is not sent: the lookup goes over plain http to another machine", variable);
    }
    return {};
  }
  return {};
}

Status read_waits(const EnvironmentLookup& lookup, ApiSettings& settings) {
  const char* value = non_empty(lookup, WAIT_VARIABLE);
  if (value == nullptr) return {};
  const std::string_view text = value;
  long seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
      seconds > LONGEST_TEST_WAIT) {
    return Error(fmt::format("{} must be a whole number of seconds from 1 to {}, but is \"{}\"",
                             WAIT_VARIABLE, LONGEST_TEST_WAIT, display_text(text)));
  }
  // A value of 5 gives waits of 5 and 10 seconds, the same ratio as the defaults of 30 and 60.
  settings.wait = std::chrono::seconds(seconds);
  settings.low_speed_time = std::chrono::seconds(2 * seconds);
  return {};
}

}  // namespace

Result<ApiSettings> read_api_settings(const EnvironmentLookup& lookup) {
  ApiSettings settings;
  TRY_ASSIGN(settings.lookup_url, read_lookup_url(lookup));
  // Must be set before read_token, which would otherwise see the default of true and keep a token
  // for any http host.
  settings.secure = starts_with_ignoring_ascii_case(settings.lookup_url, "https://");
  TRY(read_token(lookup, settings));
  TRY(read_waits(lookup, settings));
  return settings;
}

bool is_loopback_host(const std::string& host) {
  if (equals_ignoring_ascii_case(host, "localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace vexmark
