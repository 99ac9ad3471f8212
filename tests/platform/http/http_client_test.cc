// The HTTPS client on its own, against the local server: the body pulled in
// reads of any size, the head's status, reason, headers and length, one
// response at a time, the request's headers kept from its redirects, and the
// waits it gives up after.

#include "platform/http/http_client.h"

#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/local_server.h"

namespace vexmark::testing {
namespace {

using nlohmann::json;

std::string patterned(std::size_t size) {
  std::string body;
  for (int i = 0; body.size() < size; ++i) body += std::to_string(i) + ";";
  body.resize(size);
  return body;
}

// The client reads its certificate and proxy variables when it is built, so
// each test sets them before building one.
HttpClient client_trusting(const LocalServer& server, const HttpClient::Options& options = {"client-test"}) {
  setenv("SSL_CERT_FILE", server.authority_file().c_str(), 1);
  unsetenv("SSL_CERT_DIR");
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    unsetenv(proxy);
  Result<HttpClient> client = HttpClient::create(options);
  if (!client.ok()) throw std::runtime_error(client.error().message());
  return std::move(client).value();
}

TEST(HttpClient, DeliversTheWholeBodyWhateverTheReadSize) {
  const std::string body = patterned(200000);
  LocalServer server(json{{"/body", {{"body", body}}}, {"/chunked", {{"body", body}, {"chunked", true}}}});
  HttpClient client = client_trusting(server);
  for (const char* path : {"/body", "/chunked"}) {
    for (std::size_t read_size : {std::size_t{1}, std::size_t{7}, std::size_t{8192}, std::size_t{100000}}) {
      SCOPED_TRACE(std::string(path) + " in reads of " + std::to_string(read_size));
      Result<HttpResponse> response = client.get(server.base() + path);
      ASSERT_TRUE(response.ok()) << response.error().message();
      std::string received;
      std::vector<char> buffer(read_size);
      while (true) {
        Result<std::size_t> count = response.value().read(buffer.data(), buffer.size());
        ASSERT_TRUE(count.ok()) << count.error().message();
        ASSERT_LE(count.value(), read_size);
        if (count.value() == 0) break;
        received.append(buffer.data(), count.value());
      }
      EXPECT_EQ(received.size(), body.size());
      EXPECT_TRUE(received == body);
    }
  }
}

TEST(HttpClient, ReportsTheFinalStatusAndTheAnnouncedLength) {
  LocalServer server(json{{"/moved", {{"redirect", "/missing"}}},
                          {"/missing", {{"status", 404}, {"body", "gone"}}},
                          {"/chunked", {{"body", "abc"}, {"chunked", true}}},
                          {"/empty", {{"body", ""}}}});
  HttpClient client = client_trusting(server);
  struct Case {
    const char* path;
    long status;
    std::optional<std::uint64_t> length;
    const char* body;
  };
  for (const Case& c : {Case{"/moved", 404, 4, "gone"}, Case{"/chunked", 200, std::nullopt, "abc"},
                        Case{"/empty", 200, 0, ""}}) {
    SCOPED_TRACE(c.path);
    Result<HttpResponse> response = client.get(server.base() + c.path);
    ASSERT_TRUE(response.ok()) << response.error().message();
    EXPECT_EQ(response.value().status(), c.status);
    EXPECT_EQ(response.value().content_length(), c.length);
    Result<std::string> body = response.value().read_to_string();
    ASSERT_TRUE(body.ok()) << body.error().message();
    EXPECT_EQ(body.value(), c.body);
  }
}

TEST(HttpClient, ALaterRequestEndsTheEarlierResponse) {
  LocalServer server(json{{"/first", {{"body", patterned(100000)}}}, {"/second", {{"body", "second"}}}});
  HttpClient client = client_trusting(server);
  Result<HttpResponse> first = client.get(server.base() + "/first");
  ASSERT_TRUE(first.ok());
  char byte = 0;
  ASSERT_TRUE(first.value().read(&byte, 1).ok());
  Result<HttpResponse> second = client.get(server.base() + "/second");
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_FALSE(first.value().read(&byte, 1).ok());
  Result<std::string> body = second.value().read_to_string();
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body.value(), "second");
}

TEST(HttpClient, ReportsTheReasonPhraseTheHeadersAndTheURLOfTheFinalAnswer) {
  LocalServer server(json{{"/moved", {{"redirect", "/limited"}, {"headers", {{"X-Early", "redirect only"}}}}},
                          {"/limited",
                           {{"status", 403},
                            {"body", "{}"},
                            {"headers", {{"X-RateLimit-Remaining", " 0 "}, {"Retry-After", "60"}}}}}});
  HttpClient client = client_trusting(server);
  Result<HttpResponse> response = client.get(server.base() + "/moved");
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response.value().status(), 403);
  EXPECT_EQ(response.value().reason(), "Forbidden");
  EXPECT_EQ(response.value().header("x-ratelimit-remaining"), "0");
  EXPECT_EQ(response.value().header("Retry-After"), "60");
  EXPECT_EQ(response.value().header("X-Early"), std::nullopt);
  EXPECT_EQ(response.value().url(), server.base() + "/limited");
}

// A token goes to the address it was meant for, and to no other, even on the
// same host.
TEST(HttpClient, SendsTheHeadersOfARequestToItsURLAloneNotWhereItsRedirectsLead) {
  LocalServer server(json{{"/start", {{"redirect", "/next"}}},
                          {"/next", {{"redirect", "{other_host}/last"}}},
                          {"/last", {{"body", "arrived"}}}});
  HttpClient client = client_trusting(server);
  Result<HttpResponse> response = client.get(server.base() + "/start", {"Authorization: Bearer sekrit"});
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_EQ(response.value().read_to_string().value(), "arrived");
  EXPECT_EQ(response.value().url(),
            "https://localhost:" + server.base().substr(server.base().rfind(':') + 1) + "/last");
  std::vector<std::pair<std::string, std::string>> seen;
  for (const SeenRequest& request : server.requests()) seen.emplace_back(request.path, request.authorization);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"/start", "Bearer sekrit"}, {"/next", ""}, {"/last", ""}}));
}

// A server that stops answering, or answers a byte at a time. Each case waits
// seconds of real time for the client's bounds to run out, so each is a test
// of its own, and the runner can wait for them side by side.
struct GiveUp {
  const char* name;
  json route;
  std::string message;
  std::vector<std::string> causes;
};

std::ostream& operator<<(std::ostream& out, const GiveUp& c) { return out << c.name; }

std::vector<GiveUp> give_ups() {
  const std::string body = patterned(20000);
  return {
      {"head",
       {{"body", "late"}, {"stall_head", 30}},
       "Timeout was reached",
       {"Nothing received from the server for 2 seconds"}},
      {"stall",
       {{"body", body}, {"stall_after", 5000}, {"stall", 30}},
       "Timeout was reached",
       {"Nothing received from the server for 2 seconds"}},
      {"drip",
       {{"body", body}, {"drip", 0.01}},
       "The server sent less than 1024 bytes a second for 3 seconds: the transfer was given up",
       {}},
  };
}

class HttpClientGivesUp : public ::testing::TestWithParam<GiveUp> {};

TEST_P(HttpClientGivesUp, AWaitLongerThanItsBoundAndATrickleSlowerThanItsLimit) {
  const GiveUp& c = GetParam();
  const std::string path = std::string("/") + c.name;
  LocalServer server(json{{path, c.route}});
  HttpClient::Options options{"client-test"};
  options.wait = std::chrono::seconds(2);
  options.low_speed_time = std::chrono::seconds(3);
  HttpClient client = client_trusting(server, options);
  Result<HttpResponse> response = client.get(server.base() + path);
  Result<std::size_t> failure = Error("no failure");
  if (response.ok()) {
    char buffer[4096];
    do {
      failure = response.value().read(buffer, sizeof buffer);
    } while (failure.ok() && failure.value() != 0);
  }
  const Error& error = response.ok() ? failure.error() : response.error();
  ASSERT_FALSE(response.ok() && failure.ok());
  EXPECT_EQ(error.message(), c.message);
  EXPECT_EQ(error.causes(), c.causes);
}

INSTANTIATE_TEST_SUITE_P(Waits, HttpClientGivesUp, ::testing::ValuesIn(give_ups()),
                         [](const ::testing::TestParamInfo<GiveUp>& row) {
                           return std::string(row.param.name);
                         });

TEST(HttpClient, TakesTheHostOutOfAURL) {
  const struct {
    const char* url;
    std::optional<std::string> host;
  } cases[] = {
      {"https://api.github.com/repos/x", "api.github.com"},
      {"http://127.0.0.1:8443", "127.0.0.1"},
      {"https://[::1]:8443/latest", "::1"},
      {"https://user:pass@objects.example.com/a?b#c", "objects.example.com"},
      {"no scheme at all", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(url_host(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace vexmark::testing
