// The HTTPS client on its own, against the local server: the body pulled in
// reads of any size, the head's status and length, and one response at a time.

#include "platform/http/http_client.h"

#include <cstdlib>
#include <optional>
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
HttpClient client_trusting(const LocalServer& server) {
  setenv("SSL_CERT_FILE", server.authority_file().c_str(), 1);
  unsetenv("SSL_CERT_DIR");
  for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    unsetenv(proxy);
  Result<HttpClient> client = HttpClient::create("client-test", HttpClient::Transport::http_or_https);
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

}  // namespace
}  // namespace vexmark::testing
