#include "platform/http/http_client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include "platform/core/ascii.h"
#include "platform/core/utf8.h"

namespace vexmark {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long MAX_REDIRECTS = 10;
// The release document is outside input: a download URL or a redirect must not
// reach file:// or any other scheme curl happens to speak.
constexpr const char* ALLOWED_PROTOCOLS = "http,https";
constexpr const char* SECURE_PROTOCOLS = "https";

// `text` without the spaces and tabs around it, as a header's name and value are read.
std::string trim_ascii_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

const char* non_empty_environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// A credential is no diagnostic: the header's name is kept, its value left out.
std::string_view without_credentials(std::string_view line, std::string& buffer) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line;
  const std::string_view name = line.substr(0, colon);
  if (!equals_ignoring_ascii_case(name, "authorization") &&
      !equals_ignoring_ascii_case(name, "proxy-authorization")) {
    return line;
  }
  buffer.assign(name);
  buffer += ": [left out]";
  return buffer;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `location` (a Location header) made absolute against `base`, as curl would
// follow it.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  CURLU* url = curl_url();
  if (url == nullptr) return std::nullopt;
  std::optional<std::string> resolved;
  char* text = nullptr;
  if (curl_url_set(url, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, location.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    resolved = text;
  }
  curl_free(text);
  curl_url_cleanup(url);
  return resolved;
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
    std::string buffer;
    while (!text.empty()) {
      std::size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (type == CURLINFO_HEADER_OUT) line = without_credentials(line, buffer);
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
  Options options;
  // The extra header lines of the current request; curl reads them while it
  // sends, so they live here.
  curl_slist* headers = nullptr;

  // Body bytes curl has handed over that the reader has not taken yet. curl is
  // paused while they wait, so at most one curl chunk is held at a time.
  std::string pending;
  std::size_t pending_offset = 0;
  bool paused = false;
  bool discarding = false;

  // The head of the response being received; interim answers have heads of
  // their own, which do not count.
  long head_status = 0;
  std::string head_reason;
  std::vector<std::pair<std::string, std::string>> head_headers;
  bool head_done = false;

  bool finished = false;
  CURLcode result = CURLE_OK;

  ~Transfer() {
    detach();
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
  }

  bool has_pending() const { return pending_offset < pending.size(); }

  Error curl_error(CURLcode code) const {
    std::string detail(error_detail);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    // curl's low-speed limit ends a trickle with a time-out; the wait bounds
    // of this client report their own, so this one is said in full.
    if (code == CURLE_OPERATION_TIMEDOUT && detail.starts_with("Operation too slow")) {
      return Error("The server sent less than " + std::to_string(options.low_speed_limit) +
                   " bytes a second for " + std::to_string(options.low_speed_time.count()) +
                   " seconds: the transfer was given up");
    }
    std::string message = curl_easy_strerror(code);
    if (detail.empty() || detail == message) return Error(message);
    return Error(message, {detail});
  }

  // Sets the extra header lines of the requests that follow.
  Status set_headers(const std::vector<std::string>& lines) {
    curl_slist* list = nullptr;
    for (const std::string& line : lines) {
      curl_slist* longer = curl_slist_append(list, line.c_str());
      if (longer == nullptr) {
        curl_slist_free_all(list);
        return Error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
      }
      list = longer;
    }
    if (CURLcode code = curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list); code != CURLE_OK) {
      curl_slist_free_all(list);
      return curl_error(code);
    }
    curl_slist_free_all(headers);
    headers = list;
    return {};
  }

  Status start(const std::string& url) {
    detach();
    pending.clear();
    pending_offset = 0;
    head_status = 0;
    head_reason.clear();
    head_headers.clear();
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

  // What a wait that ran out had waited for, for its error.
  enum class Awaited { anything, whole_body };

  // Lets curl work until `done()` holds or `deadline` passes.
  template <typename Done>
  Status wait_until(Done done, Clock::time_point deadline, Awaited awaited = Awaited::anything) {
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
        const std::string seconds = std::to_string(options.wait.count()) + " seconds";
        return Error(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT),
                     {awaited == Awaited::whole_body ? "The body did not arrive whole within " + seconds
                                                     : "Nothing received from the server for " + seconds});
      }
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      if (CURLMcode code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
          code != CURLM_OK) {
        return Error(curl_multi_strerror(code));
      }
    }
  }

  // Sends the request for `url` and waits for the head of its answer.
  Result<HttpResponse::Head> request_head(const std::string& url) {
    TRY(start(url));
    Status waited = wait_until([this] { return head_done; }, Clock::now() + options.wait);
    if (!waited) {
      detach();
      return std::move(waited).error();
    }
    // A transfer that failed after its head still hands over what arrived; the
    // reads report the failure once they reach it.
    if (finished && result != CURLE_OK && !head_done) {
      Error error = curl_error(result);
      detach();
      return error;
    }
    HttpResponse::Head head;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
    head.reason = head_reason;
    head.headers = head_headers;
    head.url = url;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
    return head;
  }

  Result<std::size_t> read(void* buffer, std::size_t size, Clock::time_point deadline, Awaited awaited) {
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
      TRY(wait_until([this] { return has_pending() || paused; }, deadline, awaited));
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
    try {
      self->take_header_line(std::string_view(data, bytes));
    } catch (...) {
      return 0;  // curl ends the transfer with a write error
    }
    return bytes;
  }

  void take_header_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      // "HTTP/1.1 404 Not Found": the code, then the reason phrase, if any.
      std::size_t space = line.find(' ');
      head_status = 0;
      head_reason.clear();
      head_headers.clear();
      for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4;
           ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        head_status = head_status * 10 + (line[i] - '0');
      }
      if (space != std::string_view::npos && line.size() > space + 5) head_reason = line.substr(space + 5);
    } else if (line.empty()) {
      // An interim 1xx answer is not the head the caller waits for.
      if (head_status >= 200) head_done = true;
    } else if (!head_done) {
      // Trailers after a chunked body are no part of the head.
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return;
      head_headers.emplace_back(trim_ascii_spaces(line.substr(0, colon)),
                                trim_ascii_spaces(line.substr(colon + 1)));
    }
  }
};

Result<HttpClient> HttpClient::create(const Options& options) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return Error(curl_easy_strerror(global));

  auto transfer = std::make_unique<Transfer>();
  transfer->options = options;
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
    set(CURLOPT_USERAGENT, transfer->options.user_agent.c_str());
    // Redirects are followed here, not by curl, so that the headers of a
    // request (a token) never reach where a redirect leads.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    const bool secure = options.transport == Transport::https_only;
    set(CURLOPT_PROTOCOLS_STR, secure ? SECURE_PROTOCOLS : ALLOWED_PROTOCOLS);
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.wait.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, options.low_speed_limit);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count()));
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

Result<HttpResponse> HttpClient::get(const std::string& url, const std::vector<std::string>& headers) {
  Transfer& transfer = *transfer_;
  TRY(transfer.set_headers(headers));
  // Headers sent over plain http (a token, to a server on this machine) must
  // not pass through a proxy, which may stand on another one.
  const bool plain_with_headers = !headers.empty() && starts_with_ignoring_ascii_case(url, "http://");
  if (CURLcode code = curl_easy_setopt(transfer.easy, CURLOPT_NOPROXY, plain_with_headers ? "*" : nullptr);
      code != CURLE_OK)
    return transfer.curl_error(code);
  std::string current = url;
  for (long redirects = 0;; ++redirects) {
    TRY_ASSIGN(HttpResponse::Head head, transfer.request_head(current));
    HttpResponse response(&transfer, transfer.request, std::move(head));
    std::optional<std::string> location = response.header("Location");
    if (!is_redirect(response.status()) || !location || location->empty()) return response;
    response.end();
    if (redirects == MAX_REDIRECTS) {
      return Error(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS),
                   {"Maximum (" + std::to_string(MAX_REDIRECTS) + ") redirects followed"});
    }
    std::optional<std::string> next = resolve_location(current, *location);
    if (!next) return Error("Cannot follow the redirect to " + display_text(*location) + ": not a URL");
    if (transfer.options.transport == Transport::https_only &&
        !starts_with_ignoring_ascii_case(*next, "https://")) {
      return Error("Refusing to follow the redirect to " + display_text(*next) + ": it leaves https");
    }
    if (!headers.empty()) {
      TRY(transfer.set_headers({}));
      if (CURLcode code = curl_easy_setopt(transfer.easy, CURLOPT_NOPROXY, nullptr); code != CURLE_OK)
        return transfer.curl_error(code);
    }
    spdlog::debug("* following the redirect to {}", display_text(*next));
    current = std::move(*next);
  }
}

HttpResponse::HttpResponse(HttpResponse&& other) noexcept
    : transfer_(std::exchange(other.transfer_, nullptr)),
      request_(other.request_),
      head_(std::move(other.head_)) {}

HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
  if (this != &other) {
    end();
    transfer_ = std::exchange(other.transfer_, nullptr);
    request_ = other.request_;
    head_ = std::move(other.head_);
  }
  return *this;
}

HttpResponse::~HttpResponse() { end(); }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : head_.headers) {
    if (equals_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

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
  return transfer_->read(buffer, size, Clock::now() + transfer_->options.wait,
                         HttpClient::Transfer::Awaited::anything);
}

Result<std::string> HttpResponse::read_to_string() {
  TRY(check_current());
  const Clock::time_point deadline = Clock::now() + transfer_->options.wait;
  std::string body;
  char buffer[16384];
  while (true) {
    TRY_ASSIGN(std::size_t count,
               transfer_->read(buffer, sizeof buffer, deadline, HttpClient::Transfer::Awaited::whole_body));
    if (count == 0) return body;
    body.append(buffer, count);
  }
}

std::optional<std::string> url_host(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  std::optional<std::string> host;
  char* text = nullptr;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(handle, CURLUPART_HOST, &text, 0) == CURLUE_OK) {
    std::string_view name = text;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    host = std::string(name);
  }
  curl_free(text);
  curl_url_cleanup(handle);
  return host;
}

}  // namespace vexmark
