#pragma once
// The settings of the release lookup that the environment gives: the API's
// address, a GitHub token, and shorter waits for tests.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/error.h"

namespace vexmark {

// A token for the API and the variable it came from.
struct ApiToken {
  std::string variable;
  std::string value;
};

struct ApiSettings {
  // The latest-release endpoint: the API base joined with the release path.
  std::string lookup_url;
  // Whether the lookup goes over https; the download must then too.
  bool secure = true;
  // The token sent with the lookup; absent when none is set, or when the
  // lookup goes over plain http to a host other than a loopback address.
  std::optional<ApiToken> token;
  // Why no token is sent, for the debug log; empty when one is, or none is set.
  std::string token_note;
  // Each wait on the server, and how long a transfer may stay below 1 KiB a second.
  std::chrono::seconds wait{30};
  std::chrono::seconds low_speed_time{60};
};

// Looks up an environment variable: its value, or null when it is unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Reads VEXMARK_API_URL (the API base, https://api.github.com when unset or
// empty), GH_TOKEN, else GITHUB_TOKEN (when set and not empty), and
// VEXMARK_TEST_HTTP_WAIT_SECONDS (for tests: every wait on the server takes
// that many seconds instead of 30, a trickle is given up after twice that
// instead of 60). Fails, naming the variable, when the base begins with neither
// "https://" nor "http://", when a token holds anything but visible ASCII
// (its value is never shown), or when the wait is not a whole number of
// seconds from 1 to 3600.
Result<ApiSettings> read_api_settings(const EnvironmentLookup& lookup);

// True for a host that names this machine's loopback interface: localhost,
// 127.0.0.0/8 and ::1.
bool is_loopback_host(const std::string& host);

}  // namespace vexmark
