#pragma once
// A blocking HTTPS client: one connection handle for a sequence of GET requests,
// each of whose bodies is pulled in chunks into the caller's buffers.
//
// Every request follows up to 10 redirects, speaks only http and https (also
// after a redirect; only https when the client is made https-only, so that no
// redirect can lead a request made over TLS to plain http), verifies server
// certificates against the system's roots or the bundle named by SSL_CERT_FILE
// (and the directory named by SSL_CERT_DIR), and takes proxies from the usual
// environment variables. Each wait on the server is bounded (30 seconds by
// default), and a transfer that stays too slow (below 1 KiB a second for 60
// seconds by default) is given up. With debug logging on, the transfer's
// diagnostics (requests, redirects, TLS) go to the logger, with the values of
// Authorization headers left out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/error.h"

namespace vexmark {

class HttpResponse;

class HttpClient {
 public:
  enum class Transport { http_or_https, https_only };

  struct Options {
    // The User-Agent header of every request.
    std::string user_agent;
    // An https-only client refuses an http URL, and a redirect to any scheme
    // but https, before anything is sent there.
    Transport transport = Transport::https_only;
    // Bounds each wait on the server: connecting, the response head, the whole
    // of a body read at once, and every single read of a streamed body.
    std::chrono::seconds wait{30};
    // A transfer whose speed stays below `low_speed_limit` bytes a second for
    // `low_speed_time` is given up.
    long low_speed_limit = 1024;
    std::chrono::seconds low_speed_time{60};
  };

  static Result<HttpClient> create(const Options& options);

  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  ~HttpClient();

  // Sends a GET request for `url` and waits for the head of the final response.
  // `headers` (whole lines, such as "Authorization: Bearer ...") go with the
  // request for `url` alone: the client follows redirects itself, and sends
  // none of them to wherever a redirect leads, the same host included. Only
  // one response is open at a time: a new request ends the previous one.
  Result<HttpResponse> get(const std::string& url, const std::vector<std::string>& headers = {});

  struct Transfer;

 private:
  explicit HttpClient(std::unique_ptr<Transfer> transfer);
  std::unique_ptr<Transfer> transfer_;
};

// The response to one request, its body still on the wire; it must not outlive
// its client, and a later request of the client ends it.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&& other) noexcept;
  HttpResponse& operator=(HttpResponse&& other) noexcept;
  ~HttpResponse();

  // The HTTP status code of the final response.
  long status() const { return head_.status; }
  // The reason phrase of its status line, such as "Not Found"; empty when the
  // server sent none.
  const std::string& reason() const { return head_.reason; }
  // The value of its header `name` (any case), without surrounding spaces; the
  // first of several; absent when it has none.
  std::optional<std::string> header(std::string_view name) const;
  // The URL that answered: the one requested, or where its redirects led.
  const std::string& url() const { return head_.url; }
  // The body length the response announces (its Content-Length); absent when
  // it announces none, as a chunked response does.
  std::optional<std::uint64_t> content_length() const { return head_.content_length; }

  // Reads the next part of the body into `buffer`, waiting at most the
  // client's wait for it; 0 bytes mean the body is complete. A body that breaks
  // off or ends before its announced length is an error.
  Result<std::size_t> read(void* buffer, std::size_t size);
  // Reads the whole body, which must arrive within the client's wait.
  Result<std::string> read_to_string();

  // What the head of a response says.
  struct Head {
    long status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string url;
    std::optional<std::uint64_t> content_length;
  };

 private:
  friend class HttpClient;
  HttpResponse(HttpClient::Transfer* transfer, std::uint64_t request, Head head)
      : transfer_(transfer), request_(request), head_(std::move(head)) {}
  void end();
  Status check_current() const;

  HttpClient::Transfer* transfer_;
  std::uint64_t request_;
  Head head_;
};

// The host part of `url` (an IPv6 address without its brackets); absent when
// `url` cannot be parsed or has no host.
std::optional<std::string> url_host(const std::string& url);

}  // namespace vexmark
