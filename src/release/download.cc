#include "release/download.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/ascii.h"
#include "platform/file.h"
#include "platform/http/http_client.h"
#include "platform/logger.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/progress.h"
#include "platform/sha256.h"
#include "platform/utf8.h"
#include "release/release_document.h"

namespace vexmark {

namespace {

constexpr const char* USER_AGENT = "tarnwick-tools";
constexpr const char* DEFAULT_API_BASE = "https://api.github.com";
// Names another API host, for mirrors and for tests against a local server.
constexpr const char* API_BASE_VARIABLE = "VEXMARK_API_URL";
constexpr const char* LATEST_RELEASE_PATH = "/repos/ACEmulator/ACE-World-16PY-Patches/releases/latest";

constexpr const char* BAR_TEMPLATE =
    "{spinner:.green} [{elapsed_precise}] [{wide_bar:.cyan/blue}] {bytes}/{total_bytes} ({eta})";
constexpr const char* BAR_CHARS = "#>-";

// One chunk of the body is written before the next is read, so memory use
// stays at this buffer whatever the size of the download.
constexpr std::size_t CHUNK_SIZE = 8192;

std::string latest_release_url() {
  std::string base = DEFAULT_API_BASE;
  if (const char* configured = std::getenv(API_BASE_VARIABLE); configured != nullptr && *configured != '\0') {
    base = configured;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + LATEST_RELEASE_PATH;
}

Result<ReleaseAsset> look_up_first_asset(HttpClient& client, const std::string& url) {
  TRY_ASSIGN(HttpResponse response, client.get(url));
  // The status is not looked at: an error answer of the API carries a JSON
  // document too, and what it lacks is reported as for any other document.
  TRY_ASSIGN(std::string document, response.read_to_string());
  return read_release_document(document);
}

Status stream_body(HttpResponse& response, File& file, ProgressBar& bar, Sha256* hash) {
  char buffer[CHUNK_SIZE];
  while (true) {
    TRY_ASSIGN(std::size_t count, response.read(buffer, sizeof buffer));
    if (count == 0) return {};
    TRY(file.write_all(buffer, count));
    if (hash != nullptr) hash->update(buffer, count);
    bar.inc(count);
  }
}

}  // namespace

Result<std::filesystem::path> download_latest_release(
    const std::filesystem::path& directory,
    const std::function<Status(const std::string& name)>& accept_name) {
  print_status("Looking up latest release from ACEmulator/ACE-World-16PY-Patches...\n");
  const std::string lookup_url = latest_release_url();
  // A lookup over TLS must not hand the archive to plain http, by its URL or
  // by a redirect; a mirror named over http is the user's own choice.
  const bool secure = starts_with_ignoring_ascii_case(lookup_url, "https://");
  TRY_ASSIGN(HttpClient client,
             HttpClient::create(USER_AGENT, secure ? HttpClient::Transport::https_only
                                                   : HttpClient::Transport::http_or_https));
  TRY_ASSIGN(ReleaseAsset asset, look_up_first_asset(client, lookup_url));
  log_debug(asset.digest_note);

  print_status(fmt::format("Downloading {}...\n", display_text(asset.name)));
  // Other schemes are the client's to refuse, as it refuses them anyway.
  if (secure && starts_with_ignoring_ascii_case(asset.download_url, "http://")) {
    return Error(
        fmt::format("Refusing to download {}: the release was looked up over https, its download must be too",
                    display_text(asset.download_url)));
  }
  TRY_ASSIGN(HttpResponse response, client.get(asset.download_url));
  std::optional<std::uint64_t> length = response.content_length();
  if (!length) return Error("Failed to get content length");
  ProgressBar bar(*length, BAR_TEMPLATE, BAR_CHARS);

  // The name comes from the release document: it may only name a file right
  // here, never a path that leads elsewhere, nor one that garbles a terminal.
  if (!is_plain_file_name(asset.name)) {
    return Error(fmt::format("Refusing to save the asset named \"{}\": not a plain file name",
                             display_text(asset.name)));
  }
  TRY(accept_name(asset.name));
  TRY_ASSIGN(OutputFile output, OutputFile::create_beneath(directory, asset.name));
  std::optional<Sha256> hash;
  if (asset.sha256) hash.emplace();
  TRY(stream_body(response, output.file(), bar, hash ? &*hash : nullptr));
  bar.finish();
  // What arrived must be what the release published, before anything reads it.
  if (hash) {
    const std::string received = hash->hex_digest();
    if (received != *asset.sha256) {
      return Error(
          fmt::format("The download of {} does not match the release's digest: expected sha256:{}, got "
                      "sha256:{}",
                      display_text(asset.name), *asset.sha256, received));
    }
  }
  // Every announced byte has arrived (a shorter body is a read error); the
  // archive can be made again, so it is not synced.
  TRY(output.commit(OutputFile::Durability::none));
  return output.path();
}

}  // namespace vexmark
