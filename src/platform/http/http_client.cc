#include "platform/http/http_client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include "platform/ascii.h"

namespace vexmark {

namespace {

using Clock = std::chrono::steady_clock;

// Each wait on the server: connecting, the response head, the whole of a body
// read at once, and every single read of a streamed body.
constexpr std::chrono::seconds WAIT_BOUND{30};
constexpr long WAIT_BOUND_SECONDS = 30;
constexpr long MAX_REDIRECTS = 10;
// The release document is outside input: a download URL or a redirect must not
// reach file:// or any other scheme curl happens to speak.
constexpr const char* ALLOWED_PROTOCOLS = "http,https";
constexpr const char* SECURE_PROTOCOLS = "https";

const char* non_empty_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

int send_to_logger(CURL*, curl_infotype type, char* data, std::size_t size, void*) {
  std::string_view prefix;
  switch (type) {
    case CURLINFO_TEXT:
      prefix = "* ";
      break;
    case CURLINFO_HEADER_IN:
      prefix = "< ";
      break;
    case CURLINFO_HEADER_OUT:
      prefix = "> ";
      break;
    default:
      return 0;  // body bytes and raw TLS records are no diagnostics
  }
  try {
    std::string_view text(data, size);
    while (!text.empty()) {
      std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty()) spdlog::debug("{}{}", prefix, line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  } catch (...) {
    // A diagnostic that cannot be logged is dropped; the transfer goes on.
  }
  return 0;
}

}  // namespace

// The one curl handle of a client and the state of the request it is serving.
struct HttpClient::Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  bool attached = false;
  // Counts the requests, so that a response left over from an earlier one
  // cannot end the current one.
  std::uint64_t request = 0;
  char error_detail[CURL_ERROR_SIZE] = {};

  // Body bytes curl has handed over that the reader has not taken yet. curl is
  // paused while they wait, so at most one curl chunk is held at a time.
  std::string pending;
  std::size_t pending_offset = 0;
  bool paused = false;
  bool discarding = false;

  // The head of the response being received; redirects and interim answers
  // have heads of their own, which do not count.
  long head_status = 0;
  bool head_has_location = false;
  bool head_done = false;

  bool finished = false;
  CURLcode result = CURLE_OK;

  ~Transfer() {
    detach();
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  bool has_pending() const { return pending_offset < pending.size(); }

  Error curl_error(CURLcode code) const {
    std::string detail(error_detail);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    std::string message = curl_easy_strerror(code);
    if (detail.empty() || detail == message) return Error(message);
    return Error(message, {detail});
  }

  Status start(const std::string& url) {
    detach();
    pending.clear();
    pending_offset = 0;
    head_status = 0;
    head_has_location = false;
    head_done = false;
    finished = false;
    result = CURLE_OK;
    error_detail[0] = '\0';
    if (CURLcode code = curl_easy_setopt(easy, CURLOPT_URL, url.c_str()); code != CURLE_OK)
      return curl_error(code);
    if (CURLMcode code = curl_multi_add_handle(multi, easy); code != CURLM_OK) {
      return Error(curl_multi_strerror(code));
    }
    attached = true;
    ++request;
    return {};
  }

  // Ends the current request, whatever is left of its body.
  void detach() {
    if (!attached) return;
    if (paused) {
      // Unpausing hands over what curl holds back; it is dropped, not kept.
      discarding = true;
      curl_easy_pause(easy, CURLPAUSE_CONT);
      discarding = false;
      paused = false;
    }
    curl_multi_remove_handle(multi, easy);
    attached = false;
    pending.clear();
    pending_offset = 0;
  }

  // Lets curl work until `done()` holds or `deadline` passes.
  template <typename Done>
  Status wait_until(Done done, Clock::time_point deadline) {
    while (true) {
      int running = 0;
      if (CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
        return Error(curl_multi_strerror(code));
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
          finished = true;
          result = message->data.result;
        }
      }
      if (done() || finished) return {};
      Clock::time_point now = Clock::now();
      if (now >= deadline) {
        return Error(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT),
                     {"Nothing received from the server for 30 seconds"});
      }
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      if (CURLMcode code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
          code != CURLM_OK) {
        return Error(curl_multi_strerror(code));
      }
    }
  }

  Result<std::size_t> read(void* buffer, std::size_t size, Clock::time_point deadline) {
    while (!has_pending()) {
      // Held-back bytes come before the end of the transfer and its outcome.
      if (paused) {
        paused = false;
        // curl may hand over the held-back bytes right here, inside this call.
        if (CURLcode code = curl_easy_pause(easy, CURLPAUSE_CONT); code != CURLE_OK) return curl_error(code);
        continue;
      }
      if (finished) {
        if (result != CURLE_OK) return curl_error(result);
        return std::size_t{0};
      }
      TRY(wait_until([this] { return has_pending() || paused; }, deadline));
    }
    std::size_t count = std::min(size, pending.size() - pending_offset);
    std::memcpy(buffer, pending.data() + pending_offset, count);
    pending_offset += count;
    return count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_pointer) {
    auto* self = static_cast<Transfer*>(self_pointer);
    std::size_t bytes = size * count;
    if (self->discarding) return bytes;
    // The reader pulls the body chunk by chunk: while it has not taken the last
    // chunk, curl keeps the next one and stops reading from the socket.
    if (self->has_pending()) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    try {
      self->pending.assign(data, bytes);
    } catch (...) {
      return 0;  // curl ends the transfer with a write error
    }
    self->pending_offset = 0;
    self->head_done = true;
    return bytes;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_pointer) {
    auto* self = static_cast<Transfer*>(self_pointer);
    std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.substr(0, 5) == "HTTP/") {
      std::size_t space = line.find(' ');
      self->head_status = 0;
      for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4;
           ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        self->head_status = self->head_status * 10 + (line[i] - '0');
      }
      self->head_has_location = false;
    } else if (starts_with_ignoring_ascii_case(line, "location:")) {
      self->head_has_location = true;
    } else if (line == "\r\n" || line == "\n") {
      // A redirect that curl is about to follow, or an interim 1xx answer, is
      // not the head the caller waits for.
      bool interim = self->head_status < 200;
      bool redirect = self->head_status / 100 == 3 && self->head_has_location;
      if (!interim && !redirect) self->head_done = true;
    }
    return bytes;
  }
};

Result<HttpClient> HttpClient::create(const std::string& user_agent, Transport transport) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return Error(curl_easy_strerror(global));

  auto transfer = std::make_unique<Transfer>();
  transfer->multi = curl_multi_init();
  transfer->easy = curl_easy_init();
  if (transfer->multi == nullptr || transfer->easy == nullptr)
    return Error(curl_easy_strerror(CURLE_FAILED_INIT));

  CURL* easy = transfer->easy;
  auto set = [&](CURLoption option, auto value) {
    if (CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK) throw code;
  };
  try {
    set(CURLOPT_ERRORBUFFER, transfer->error_detail);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_USERAGENT, user_agent.c_str());
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    const char* protocols = transport == Transport::https_only ? SECURE_PROTOCOLS : ALLOWED_PROTOCOLS;
    set(CURLOPT_PROTOCOLS_STR, protocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    set(CURLOPT_CONNECTTIMEOUT, WAIT_BOUND_SECONDS);
    // Less than one byte in 30 seconds ends the transfer, wherever it waits.
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, WAIT_BOUND_SECONDS);
    // The body is pulled by pausing the transfer between chunks. Over HTTP/1.1
    // a pause only stops reading the socket; curl 7.88's HTTP/2 pausing goes
    // through stream flow control, a path that neither the tests nor the
    // servers involved need.
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // curl reads no certificate variables itself; OpenSSL-based tools honour these two.
    if (const char* file = non_empty_environment("SSL_CERT_FILE")) set(CURLOPT_CAINFO, file);
    if (const char* dir = non_empty_environment("SSL_CERT_DIR")) set(CURLOPT_CAPATH, dir);
    // A proxy's CONNECT answer would otherwise look like the head of the response.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, transfer.get());
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, transfer.get());
    if (spdlog::default_logger_raw()->should_log(spdlog::level::debug)) {
      set(CURLOPT_DEBUGFUNCTION, &send_to_logger);
      set(CURLOPT_VERBOSE, 1L);
    }
  } catch (CURLcode code) {
    return transfer->curl_error(code);
  }
  return HttpClient(std::move(transfer));
}

HttpClient::HttpClient(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpClient::HttpClient(HttpClient&& other) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&& other) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpResponse> HttpClient::get(const std::string& url) {
  Transfer& transfer = *transfer_;
  TRY(transfer.start(url));
  Status waited = transfer.wait_until([&transfer] { return transfer.head_done; }, Clock::now() + WAIT_BOUND);
  if (!waited) {
    transfer.detach();
    return std::move(waited).error();
  }
  // A transfer that failed after its head still hands over what arrived; the
  // reads report the failure once they reach it.
  if (transfer.finished && transfer.result != CURLE_OK && !transfer.head_done) {
    Error error = transfer.curl_error(transfer.result);
    transfer.detach();
    return error;
  }
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> announced;
  if (length >= 0) announced = static_cast<std::uint64_t>(length);
  return HttpResponse(&transfer, transfer.request, status, announced);
}

HttpResponse::HttpResponse(HttpResponse&& other) noexcept
    : transfer_(std::exchange(other.transfer_, nullptr)),
      request_(other.request_),
      status_(other.status_),
      content_length_(other.content_length_) {}

HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    end();
    transfer_ = std::exchange(other.transfer_, nullptr);
    request_ = other.request_;
    status_ = other.status_;
    content_length_ = other.content_length_;
  }
  return *this;
}

HttpResponse::~HttpResponse() { end(); }

void HttpResponse::end() {
  if (transfer_ != nullptr && transfer_->request == request_) transfer_->detach();
  transfer_ = nullptr;
}

Status HttpResponse::check_current() const {
  if (transfer_ == nullptr || transfer_->request != request_) {
    return Error("the response was ended by a later request");
  }
  return {};
}

Result<std::size_t> HttpResponse::read(void* buffer, std::size_t size) {
  TRY(check_current());
  return transfer_->read(buffer, size, Clock::now() + WAIT_BOUND);
}

Result<std::string> HttpResponse::read_to_string() {
  TRY(check_current());
  const Clock::time_point deadline = Clock::now() + WAIT_BOUND;
  std::string body;
  char buffer[16384];
  while (true) {
    TRY_ASSIGN(std::size_t count, transfer_->read(buffer, sizeof buffer, deadline));
    if (count == 0) return body;
    body.append(buffer, count);
  }
}

}  // namespace vexmark
