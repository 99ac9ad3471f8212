#include "release/download.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/console/logger.h"
#include "platform/console/progress.h"
#include "platform/console/status_line.h"
#include "platform/core/ascii.h"
#include "platform/core/utf8.h"
#include "platform/format/sha256.h"
#include "platform/fs/file.h"
#include "platform/fs/output_file.h"
#include "platform/http/http_client.h"
#include "platform/io/arriving_file.h"
#include "release/answer_errors.h"
#include "release/api_settings.h"
#include "release/kept_archive.h"
#include "release/release_document.h"

namespace vexmark {

namespace {

constexpr const char* USER_AGENT = "tarnwick-tools";

constexpr const char* BAR_TEMPLATE =
    "{spinner:.green} [{elapsed_precise}] [{wide_bar:.cyan/blue}] {bytes}/{total_bytes} ({eta})";
constexpr const char* BAR_CHARS = "#>-";

// One chunk of the body is written before the next is read, so memory use
// stays at this buffer whatever the size of the download.
constexpr std::size_t CHUNK_SIZE = 8192;
// An error answer of the API is read for its message only.
constexpr std::size_t LONGEST_ERROR_BODY = 1 << 20;

bool is_success(long status) { return status >= 200 && status <= 299; }

Result<HttpClient> make_client(const ApiSettings& settings) {
  HttpClient::Options options;
  options.user_agent = USER_AGENT;
  // A lookup over TLS must not hand the archive to plain http, by its URL or
  // by a redirect; a mirror named over http is the user's own choice.
  options.transport =
      settings.secure ? HttpClient::Transport::https_only : HttpClient::Transport::http_or_https;
  options.wait = settings.wait;
  options.low_speed_time = settings.low_speed_time;
  return HttpClient::create(options);
}

// The body of an error answer as far as it comes; empty when it cannot be read.
std::string read_error_body(HttpResponse& response) {
  std::string body;
  char buffer[CHUNK_SIZE];
  while (body.size() < LONGEST_ERROR_BODY) {
    Result<std::size_t> count = response.read(buffer, sizeof buffer);
    if (!count || count.value() == 0) break;
    body.append(buffer, count.value());
  }
  return body;
}

Result<ReleaseAsset> look_up_first_asset(HttpClient& client, const ApiSettings& settings) {
  std::vector<std::string> headers;
  if (settings.token) headers.push_back("Authorization: Bearer " + settings.token->value);
  TRY_ASSIGN(HttpResponse response, client.get(settings.lookup_url, headers));
  if (!is_success(response.status())) {
    ApiAnswer answer{response.status(),
                     response.reason(),
                     read_error_body(response),
                     response.header("X-RateLimit-Remaining"),
                     response.header("X-RateLimit-Reset"),
                     response.header("Retry-After")};
    std::optional<std::string> variable;
    if (settings.token) variable = settings.token->variable;
    return lookup_failure(answer, variable);
  }
  TRY_ASSIGN(std::string document, response.read_to_string());
  return read_release_document(document);
}

// True when the plan keeps the archive and the file kept by an earlier run has
// the bytes the release's digest names.
bool kept_archive_is_current(const DownloadPlan& plan, const ReleaseAsset& asset) {
  if (!plan.kept_directory || !asset.sha256) return false;
  switch (check_kept_archive(*plan.kept_directory, asset.name, *asset.sha256, asset.size)) {
    case KeptArchive::matches:
      return true;
    case KeptArchive::differs:
      log_debug("the kept " + asset.name + " does not match the release's digest: it is downloaded again");
      return false;
    case KeptArchive::none:
      return false;
  }
  return false;
}

// What the server announces must be what the release published, before any
// byte is written: a longer body could fill the disk, a shorter one is no
// release.
Result<std::uint64_t> check_download_answer(const HttpResponse& response, const ReleaseAsset& asset) {
  if (!is_success(response.status())) {
    return download_failure(response.status(), response.reason(),
                            url_host(response.url()).value_or("the server"), asset.name);
  }
  std::optional<std::uint64_t> length = response.content_length();
  if (!length) return Error("Failed to get content length");
  if (asset.size && *asset.size != *length) {
    return Error(fmt::format("The download of {} announces {} bytes, the release says {}",
                             display_text(asset.name), *length, *asset.size));
  }
  return *length;
}

Status stream_body(HttpResponse& response, File& file, ProgressBar& bar, Sha256* hash, std::uint64_t length,
                   ArrivingFile* arriving) {
  char buffer[CHUNK_SIZE];
  std::uint64_t written = 0;
  while (true) {
    TRY_ASSIGN(std::size_t count, response.read(buffer, sizeof buffer));
    if (count == 0) return {};
    // The client ends the body at its announced length; this holds the file
    // to it whatever the server sends.
    if (count > length - written) {
      return Error(fmt::format("The download sends more than the {} bytes it announced", length));
    }
    TRY(file.write_all(buffer, count));
    written += count;
    if (arriving != nullptr) arriving->arrived(written);
    if (hash != nullptr) hash->update(buffer, count);
    bar.inc(count);
  }
}

Status check_digest(const ReleaseAsset& asset, Sha256& hash) {
  const std::string received = hash.hex_digest();
  if (received == *asset.sha256) return {};
  return Error(
      fmt::format("The download of {} does not match the release's digest: expected sha256:{}, got sha256:{}",
                  display_text(asset.name), *asset.sha256, received));
}

Result<std::filesystem::path> download_asset(HttpClient& client, const DownloadPlan& plan,
                                             const ReleaseAsset& asset, bool secure) {
  print_status(fmt::format("Downloading {}...\n", display_text(asset.name)));
  // Other schemes are the client's to refuse, as it refuses them anyway.
  if (secure && starts_with_ignoring_ascii_case(asset.download_url, "http://")) {
    return Error(
        fmt::format("Refusing to download {}: the release was looked up over https, its download must be too",
                    display_text(asset.download_url)));
  }
  TRY_ASSIGN(HttpResponse response, client.get(asset.download_url));
  TRY_ASSIGN(std::uint64_t length, check_download_answer(response, asset));
  ProgressBar bar(length, BAR_TEMPLATE, BAR_CHARS);

  // The name comes from the release document: it may only name a file right
  // here, never a path that leads elsewhere, nor one that garbles a terminal.
  if (!is_plain_file_name(asset.name)) {
    return Error(fmt::format("Refusing to save the asset named \"{}\": not a plain file name",
                             display_text(asset.name)));
  }
  TRY_ASSIGN(OutputFile output, OutputFile::create_beneath(plan.directory, asset.name));
  std::optional<Sha256> hash;
  if (asset.sha256) hash.emplace();
  if (plan.arriving != nullptr) plan.arriving->begin(output.file(), length);
  Status body = stream_body(response, output.file(), bar, hash ? &*hash : nullptr, length, plan.arriving);
  if (plan.arriving != nullptr) plan.arriving->end();
  TRY(std::move(body));
  bar.finish();
  // What arrived must be what the release published, before anything reads it.
  if (hash) TRY(check_digest(asset, *hash));
  // Every announced byte has arrived (a shorter body is a read error); the
  // archive can be made again, so it is not synced.
  TRY(output.commit(OutputFile::Durability::none));
  return output.path();
}

}  // namespace

Result<ReleaseArchive> download_latest_release(const DownloadPlan& plan) {
  TRY_ASSIGN(ApiSettings settings, read_api_settings([](const char* name) { return std::getenv(name); }));
  print_status("Looking up latest release from ACEmulator/ACE-World-16PY-Patches...\n");
  if (!settings.token_note.empty()) log_debug(settings.token_note);
  TRY_ASSIGN(HttpClient client, make_client(settings));
  TRY_ASSIGN(ReleaseAsset asset, look_up_first_asset(client, settings));
  log_debug(asset.digest_note);

  // A name that is no plain file name is refused once the download has
  // answered, as always; any other is checked, and may be up to date, first.
  if (is_plain_file_name(asset.name)) {
    TRY(plan.accept_name(asset.name));
    if (kept_archive_is_current(plan, asset)) {
      print_status(fmt::format("{} is up to date (sha256 matches the release): not downloaded\n",
                               display_text(asset.name)));
      return ReleaseArchive{*plan.kept_directory / asset.name, false};
    }
  }
  TRY_ASSIGN(std::filesystem::path path, download_asset(client, plan, asset, settings.secure));
  return ReleaseArchive{std::move(path), true};
}

}  // namespace vexmark
