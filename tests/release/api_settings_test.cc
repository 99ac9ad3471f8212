// The settings of the release lookup read from an environment given as a map:
// the API's address and its scheme, which token goes where, and the waits.

#include "release/api_settings.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vexmark {
namespace {

using Environment = std::map<std::string, std::string>;

// Hands the map over as a lookup function, so the real environment of the test process plays no
// part. The pointers returned point into the map's own strings, so the map must stay unchanged
// while the settings are read.
Result<ApiSettings> settings_from(const Environment& environment) {
  return read_api_settings([&](const char* name) -> const char* {
    auto found = environment.find(name);
    // A missing variable gives a null pointer, as getenv does, while one set to nothing gives an
    // empty string. The cases below need both forms.
    return found == environment.end() ? nullptr : found->second.c_str();
  });
}

const std::string RELEASE_PATH = "/repos/ACEmulator/ACE-World-16PY-Patches/releases/latest";

TEST(ApiSettings, TakesTheBaseAndSendsATokenOnlyOverHttpsOrToALoopbackAddress) {
  struct Case {
    Environment environment;
    std::string lookup_url;
    std::string token;  // "VARIABLE=value" of the token sent; empty for none
    // Tells a token held back from one never set, since both leave the token empty.
    bool noted;         // whether the debug log says that a token is held back
  };
  const Case cases[] = {
      {{}, "https://api.github.com" + RELEASE_PATH, "", false},
      {{{"VEXMARK_API_URL", ""}}, "https://api.github.com" + RELEASE_PATH, "", false},
      {{{"VEXMARK_API_URL", "https://mirror.example/api//"}},
       "https://mirror.example/api" + RELEASE_PATH,
       "",
       false},
      {{{"GH_TOKEN", "gh"}}, "https://api.github.com" + RELEASE_PATH, "GH_TOKEN=gh", false},
      {{{"GITHUB_TOKEN", "ci"}}, "https://api.github.com" + RELEASE_PATH, "GITHUB_TOKEN=ci", false},
      {{{"GH_TOKEN", "gh"}, {"GITHUB_TOKEN", "ci"}},
       "https://api.github.com" + RELEASE_PATH,
       "GH_TOKEN=gh",
       false},
      {{{"GH_TOKEN", ""}, {"GITHUB_TOKEN", "ci"}},
       "https://api.github.com" + RELEASE_PATH,
       "GITHUB_TOKEN=ci",
       false},
      {{{"VEXMARK_API_URL", "HTTPS://Mirror.example"}, {"GH_TOKEN", "gh"}},
       "HTTPS://Mirror.example" + RELEASE_PATH,
       "GH_TOKEN=gh",
       false},
      {{{"VEXMARK_API_URL", "http://127.0.0.1:8080"}, {"GH_TOKEN", "gh"}},
       "http://127.0.0.1:8080" + RELEASE_PATH,
       "GH_TOKEN=gh",
       false},
      {{{"VEXMARK_API_URL", "http://127.9.9.9"}, {"GH_TOKEN", "gh"}},
       "http://127.9.9.9" + RELEASE_PATH,
       "GH_TOKEN=gh",
       false},
      {{{"VEXMARK_API_URL", "http://[::1]:8080"}, {"GH_TOKEN", "gh"}},
       "http://[::1]:8080" + RELEASE_PATH,
       "GH_TOKEN=gh",
       false},
      {{{"VEXMARK_API_URL", "http://localhost:8080"}, {"GITHUB_TOKEN", "ci"}},
       "http://localhost:8080" + RELEASE_PATH,
       "GITHUB_TOKEN=ci",
       false},
      {{{"VEXMARK_API_URL", "http://mirror.example"}, {"GH_TOKEN", "gh"}},
       "http://mirror.example" + RELEASE_PATH,
       "",
       true},
      {{{"VEXMARK_API_URL", "http://128.0.0.1"}, {"GITHUB_TOKEN", "ci"}},
       "http://128.0.0.1" + RELEASE_PATH,
       "",
       true},
      {{{"VEXMARK_API_URL", "http://127.0.0.1.example"}, {"GH_TOKEN", "gh"}},
       "http://127.0.0.1.example" + RELEASE_PATH,
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lookup_url + " " + c.token);
    Result<ApiSettings> settings = settings_from(c.environment);
    // Stops here on a failure, because the lines below read the value, which exists only on
    // success.
    ASSERT_TRUE(settings.ok()) << settings.error().message();
    EXPECT_EQ(settings.value().lookup_url, c.lookup_url);
    const std::optional<ApiToken>& token = settings.value().token;
    // Joins the variable and its value, so one comparison checks both where the token came from
    // and what it is.
    EXPECT_EQ(token ? token->variable + "=" + token->value : "", c.token);
    EXPECT_EQ(!settings.value().token_note.empty(), c.noted) << settings.value().token_note;
    // No case sets the wait variable, so these are the defaults.
    EXPECT_EQ(settings.value().wait, std::chrono::seconds(30));
    EXPECT_EQ(settings.value().low_speed_time, std::chrono::seconds(60));
  }
}

TEST(ApiSettings, RefusesABaseWithoutSchemeATokenThatWouldBreakItsHeaderAndABadWait) {
  const struct {
    Environment environment;
    std::string error;
  } cases[] = {
      {{{"VEXMARK_API_URL", "127.0.0.1:8443"}},
       "VEXMARK_API_URL must begin with https:// or http://, but is \"127.0.0.1:8443\""},
      {{{"VEXMARK_API_URL", "ftp://mirror.example"}},
       "VEXMARK_API_URL must begin with https:// or http://, but is \"ftp://mirror.example\""},
      {{{"VEXMARK_API_URL", "\x1b]0;x\x07https://"}},
       "VEXMARK_API_URL must begin with https:// or http://, but is \"\\x1b]0;x\\x07https://\""},
      {{{"GH_TOKEN", "abc def"}},
       "GH_TOKEN holds a character that no token has (a space, a control character or a byte outside ASCII)"},
      {{{"GITHUB_TOKEN", "abc\r\nX-Injected: 1"}},
       "GITHUB_TOKEN holds a character that no token has (a space, a control character or a byte outside "
       "ASCII)"},
      {{{"GH_TOKEN", "caf\xC3\xA9"}},
       "GH_TOKEN holds a character that no token has (a space, a control character or a byte outside ASCII)"},
      {{{"VEXMARK_TEST_HTTP_WAIT_SECONDS", "0"}},
       "VEXMARK_TEST_HTTP_WAIT_SECONDS must be a whole number of seconds from 1 to 3600, but is \"0\""},
      {{{"VEXMARK_TEST_HTTP_WAIT_SECONDS", "2s"}},
       "VEXMARK_TEST_HTTP_WAIT_SECONDS must be a whole number of seconds from 1 to 3600, but is \"2s\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Result<ApiSettings> settings = settings_from(c.environment);
    // The error can be read only when the call failed, so an unexpected success ends the test
    // here.
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.error().message(), c.error);
  }
}

// One variable sets both times: 3 gives a wait of 3 seconds and a low-speed time of 6, the same
// one to two ratio as the defaults of 30 and 60.
TEST(ApiSettings, ShortensEveryWaitForTests) {
  Result<ApiSettings> settings = settings_from({{"VEXMARK_TEST_HTTP_WAIT_SECONDS", "3"}});
  ASSERT_TRUE(settings.ok()) << settings.error().message();
  EXPECT_EQ(settings.value().wait, std::chrono::seconds(3));
  EXPECT_EQ(settings.value().low_speed_time, std::chrono::seconds(6));
}

}  // namespace
}  // namespace vexmark
