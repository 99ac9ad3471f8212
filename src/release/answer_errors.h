#pragma once
// The errors for answers outside 200-299: of the API to the release lookup,
// and of the download's server.

#include <optional>
#include <string>

#include "platform/core/error.h"

namespace vexmark {

// What the API answered to the lookup.
struct ApiAnswer {
  long status = 0;
  std::string reason;  // the status line's reason phrase, as sent (may be empty)
  std::string body;
  std::optional<std::string> rate_limit_remaining;  // X-RateLimit-Remaining
  std::optional<std::string> rate_limit_reset;      // X-RateLimit-Reset, in seconds since the epoch
  std::optional<std::string> retry_after;           // Retry-After
};

// "GitHub answered 404 Not Found for the latest release of
// ACEmulator/ACE-World-16PY-Patches", followed by ": " and the API's own
// `message` when the body is a JSON object that has one that differs from the
// reason phrase. Its causes say when a used-up rate limit resets (a 403 or 429
// with no requests remaining; the time in the local zone and in UTC) and that
// a token raises it, that the token was refused (a 401 when one was sent), and
// what Retry-After asks. `token_variable` names the variable of the token that
// was sent, if any.
Error lookup_failure(const ApiAnswer& answer, const std::optional<std::string>& token_variable);

// "<host> answered 404 Not Found for the download of <name>".
Error download_failure(long status, const std::string& reason, const std::string& host,
                       const std::string& name);

}  // namespace vexmark
