#pragma once
// A blocking HTTPS client: one connection handle for a sequence of GET requests,
// each of whose bodies is pulled in chunks into the caller's buffers.
//
// Every request follows up to 10 redirects, speaks only http and https (also
// after a redirect; only https when the client is made https-only, so that no
// redirect can lead a request made over TLS to plain http), verifies server certificates against the system's
// roots or the bundle named by SSL_CERT_FILE (and the directory named by SSL_CERT_DIR), and takes proxies
// from the usual environment variables. Each wait on the server is bounded by 30 seconds. With debug logging
// on, the transfer's diagnostics (requests, redirects, TLS) go to the logger.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/error.h"

namespace vexmark {

class HttpResponse;

class HttpClient {
 public:
  enum class Transport { http_or_https, https_only };

  // Builds a client whose requests carry `user_agent` as their User-Agent header.
  // An https-only client refuses an http URL, and a redirect to one, before
  // anything is sent.
  static Result<HttpClient> create(const std::string& user_agent, Transport transport);

  HttpClient(HttpClient&& other) noexcept;
  HttpClient& operator=(HttpClient&& other) noexcept;
  ~HttpClient();

  // Sends a GET request for `url` and waits for the head of the final response.
  // Only one response is open at a time: a new request ends the previous one.
  Result<HttpResponse> get(const std::string& url);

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
  long status() const { return status_; }
  // The body length the response announces (its Content-Length); absent when
  // it announces none, as a chunked response does.
  std::optional<std::uint64_t> content_length() const { return content_length_; }

  // Reads the next part of the body into `buffer`, waiting at most 30 seconds
  // for it; 0 bytes mean the body is complete. A body that breaks off or ends
  // before its announced length is an error.
  Result<std::size_t> read(void* buffer, std::size_t size);
  // Reads the whole body, which must arrive within 30 seconds.
  Result<std::string> read_to_string();

 private:
  friend class HttpClient;
  HttpResponse(HttpClient::Transfer* transfer, std::uint64_t request, long status,
               std::optional<std::uint64_t> content_length)
      : transfer_(transfer), request_(request), status_(status), content_length_(content_length) {}
  void end();
  Status check_current() const;

  HttpClient::Transfer* transfer_;
  std::uint64_t request_;
  long status_;
  std::optional<std::uint64_t> content_length_;
};

}  // namespace vexmark
