// The errors for answers outside 200-299, built from what the answer says:
// the status line, the API's message, the rate-limit headers and Retry-After.

#include "release/answer_errors.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vexmark {
namespace {

// Hand-made answers go straight to lookup_failure and download_failure, with no server, and the
// resulting errors are compared as exact text. HEAD and TAIL are the fixed parts of a lookup
// message: the status goes between them, and the API's own message, if there is one, follows after
// a colon. The lookup test sets the time zone first, because one expected cause holds a local
// time.
const std::string HEAD = "GitHub answered ";
const std::string TAIL = " for the latest release of ACEmulator/ACE-World-16PY-Patches";

// The headers default to absent, which differs from present but empty. The values are passed on by
// position, so their order must match the order of ApiAnswer's fields.
ApiAnswer answer(long status, std::string reason, std::string body, std::optional<std::string> remaining = {},
                 std::optional<std::string> reset = {}, std::optional<std::string> retry_after = {}) {
  return {status,           std::move(reason),     std::move(body), std::move(remaining),
          std::move(reset), std::move(retry_after)};
}

TEST(LookupFailure, SaysTheStatusTheApisMessageAndWhatTheHeadersAdd) {
  // A zone of no database: two hours east of UTC, everywhere.
  setenv("TZ", "XST-2", 1);
  // Makes the C library take up the new TZ; the change then lasts for the rest of the process.
  tzset();
  // The two-byte character takes up bytes 500 and 501, so a cut after 500 bytes would split it.
  // The expected message stops after the 499 letters and adds an ellipsis, leaving no half
  // character.
  const std::string long_message = std::string(499, 'm') + "\xC3\xA9" + "and more";
  struct Case {
    ApiAnswer answer;
    // Names the variable that the token came from, or nothing for a request sent without one; the
    // causes for 401 and 403 depend on it.
    std::optional<std::string> token_variable;
    std::string message;
    std::vector<std::string> causes;
  };
  // An empty reason is filled in for 404, but 599 has no standard phrase and stays a bare number.
  // A body that is no JSON object, or whose message is no string, adds nothing. A used-up limit
  // needs a remaining count of "0", so "1" gives no cause, and the reset "soon" only loses the
  // time. With status 500 the same "0" is passed over and just Retry-After counts.
  const Case cases[] = {
      {answer(404, "", R"({"message":"Not Found"})"), std::nullopt, HEAD + "404 Not Found" + TAIL, {}},
      {answer(599, "", "<html/>"), std::nullopt, HEAD + "599" + TAIL, {}},
      {answer(502, "Bad\x1b[2JGateway", "[]"), std::nullopt, HEAD + "502 Bad\\x1b[2JGateway" + TAIL, {}},
      {answer(500, "Internal Server Error", R"({"message":7})"),
       std::nullopt,
       HEAD + "500 Internal Server Error" + TAIL,
       {}},
      {answer(422, "Unprocessable Entity", R"({"message":"line\none"})"),
       std::nullopt,
       HEAD + "422 Unprocessable Entity" + TAIL + ": line\\x0aone",
       {}},
      {answer(400, "Bad Request", "{\"message\":\"" + long_message + "\"}"),
       std::nullopt,
       HEAD + "400 Bad Request" + TAIL + ": " + std::string(499, 'm') + "\xE2\x80\xA6",
       {}},
      {answer(401, "Unauthorized", R"({"message":"Bad credentials"})"),
       "GITHUB_TOKEN",
       HEAD + "401 Unauthorized" + TAIL + ": Bad credentials",
       {"The token in GITHUB_TOKEN was refused"}},
      {answer(403, "Forbidden", R"({"message":"API rate limit exceeded for user ID 1."})", "0", "1798000000"),
       "GH_TOKEN",
       HEAD + "403 Forbidden" + TAIL + ": API rate limit exceeded for user ID 1.",
       {"The rate limit of the token in GH_TOKEN is used up until 2026-12-23 06:26:40 XST (2026-12-23 "
        "04:26:40 UTC)"}},
      {answer(403, "Forbidden", "{}", "0", "soon"),
       std::nullopt,
       HEAD + "403 Forbidden" + TAIL,
       {"The rate limit of requests without a token is used up; a token in GITHUB_TOKEN raises it"}},
      {answer(403, "Forbidden", "{}", "1", "1798000000"), std::nullopt, HEAD + "403 Forbidden" + TAIL, {}},
      {answer(500, "Internal Server Error", "", "0", "1798000000", "1"),
       std::nullopt,
       HEAD + "500 Internal Server Error" + TAIL,
       {"GitHub asks to retry after 1 second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Error error = lookup_failure(c.answer, c.token_variable);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.causes(), c.causes);
  }
}

TEST(DownloadFailure, SaysTheHostTheStatusAndTheAsset) {
  EXPECT_EQ(download_failure(404, "Not Found", "objects.githubusercontent.com", "world.zip").message(),
            "objects.githubusercontent.com answered 404 Not Found for the download of world.zip");
  // The asset's name is escaped like the API's text, and the empty reason becomes the standard
  // phrase for 503.
  EXPECT_EQ(download_failure(503, "", "127.0.0.1", "a\x1b.zip").message(),
            "127.0.0.1 answered 503 Service Unavailable for the download of a\\x1b.zip");
}

}  // namespace
}  // namespace vexmark
