#include "release/download.h"

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/http/http_client.h"
#include "platform/process.h"
#include "platform/progress.h"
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

Result<ReleaseAsset> look_up_first_asset(HttpClient& client) {
  TRY_ASSIGN(HttpResponse response, client.get(latest_release_url()));
  // The status is not looked at: an error answer of the API carries a JSON
  // document too, and what it lacks is reported as for any other document.
  TRY_ASSIGN(std::string document, response.read_to_string());
  return read_release_document(document);
}

Status stream_body(HttpResponse& response, File& file, ProgressBar& bar) {
  char buffer[CHUNK_SIZE];
  while (true) {
    TRY_ASSIGN(std::size_t count, response.read(buffer, sizeof buffer));
    if (count == 0) return {};
    TRY(file.write_all(buffer, count));
    bar.inc(count);
  }
}

}  // namespace

Result<std::filesystem::path> download_latest_release() {
  print_status("Looking up latest release from ACEmulator/ACE-World-16PY-Patches...\n");
  TRY_ASSIGN(HttpClient client, HttpClient::create(USER_AGENT));
  TRY_ASSIGN(ReleaseAsset asset, look_up_first_asset(client));

  print_status(fmt::format("Downloading {}...\n", asset.name));
  TRY_ASSIGN(HttpResponse response, client.get(asset.download_url));
  std::optional<std::uint64_t> length = response.content_length();
  if (!length) return Error("Failed to get content length");
  ProgressBar bar(*length, BAR_TEMPLATE, BAR_CHARS);

  TRY_ASSIGN(std::filesystem::path directory, current_directory());
  // The name comes from the release document: it may only name a file right
  // here, never a path that leads elsewhere.
  if (!is_plain_file_name(asset.name)) {
    return Error(fmt::format("Refusing to save the asset named \"{}\": not a plain file name", asset.name));
  }
  std::filesystem::path output = directory / asset.name;
  TRY_ASSIGN(File file, File::create(output));
  TRY(stream_body(response, file, bar));
  bar.finish();
  file.close();
  return output;
}

}  // namespace vexmark
