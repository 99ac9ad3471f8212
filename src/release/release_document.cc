/*
 * Turns the JSON of a release into a ReleaseAsset for the first element of its assets array. The
 * URL and the name are required; the digest and the size may be missing or null, but one that is
 * present and malformed fails the whole reading. is_plain_file_name is not applied while reading:
 * the caller must ask it before using the name as a path.
 */
#include "release/release_document.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/core/ascii.h"
#include "platform/core/utf8.h"

namespace vexmark {

namespace {

// The string member `key` of `value`; null when `value` is no object or the
// member is missing or of another type.
const std::string* string_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto member = value.find(key);
  if (member == value.end() || !member->is_string()) return nullptr;
  // Points into value, so it is good only while the parsed document lives unchanged.
  return member->get_ptr<const std::string*>();
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads the asset's `digest` member into `asset`.
Status read_digest(const nlohmann::json& value, ReleaseAsset& asset) {
  auto member = value.find("digest");
  if (member == value.end() || member->is_null()) {
    // Not an error: sha256 stays empty, which makes the download stage skip both the hash and the
    // comparison with a kept file.
    asset.digest_note = "the release gives no digest of " + asset.name + ": the download is not checked";
    return {};
  }
  auto malformed = [&] {
    return Error(fmt::format("The release gives the asset {} a malformed digest: {}",
                             display_text(asset.name), display_text(member->dump())));
  };
  if (!member->is_string()) return malformed();
  const std::string& digest = member->get_ref<const std::string&>();
  const std::size_t colon = digest.find(':');
  // A colon at 0 means the algorithm's name is empty, as in ":ab12".
  if (colon == std::string::npos || colon == 0) return malformed();
  const std::string algorithm = digest.substr(0, colon);
  const std::string_view hex = std::string_view(digest).substr(colon + 1);
  if (algorithm != "sha256") {
    asset.digest_note = "the release gives a " + algorithm + " digest of " + asset.name +
                        ", which is not checked: only sha256 is";
    return {};
  }
  if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), is_hex_digit)) return malformed();
  // Lower case because the digest is later compared as text with the lower-case output of Sha256.
  asset.sha256 = to_ascii_lower(hex);
  asset.digest_note =
      "the download of " + asset.name + " is checked against its sha256 digest " + *asset.sha256;
  return {};
}

// Reads the asset's `size` member into `asset`.
Status read_size(const nlohmann::json& value, ReleaseAsset& asset) {
  auto member = value.find("size");
  if (member == value.end() || member->is_null()) return {};
  // The parser stores a whole number without a minus sign as unsigned, so 0 and 1024 pass, while
  // -1, 1.5 and "1024" in quotes are malformed.
  if (member->is_number_unsigned()) {
    asset.size = member->get<std::uint64_t>();
    return {};
  }
  return Error(fmt::format("The release gives the asset {} a malformed size: {}", display_text(asset.name),
                           display_text(member->dump())));
}

}  // namespace

Result<ReleaseAsset> read_release_document(std::string_view document) {
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(document);
  } catch (const nlohmann::json::exception& error) {
    return Error("error decoding response body", {error.what()});
  }

  // A null value stands in when there is no first asset; string_member finds nothing in it, so an
  // empty list and a root that is no object both end in "No download URL found".
  static const nlohmann::json NO_ASSET;
  const nlohmann::json* asset = &NO_ASSET;
  if (root.is_object()) {
    auto assets = root.find("assets");
    if (assets != root.end() && assets->is_array() && !assets->empty()) asset = &assets->front();
  }

  const std::string* url = string_member(*asset, "browser_download_url");
  if (url == nullptr) return Error("No download URL found");
  const std::string* name = string_member(*asset, "name");
  if (name == nullptr) return Error("No file name found");
  ReleaseAsset found{*url, *name, std::nullopt, {}, std::nullopt};
  TRY(read_digest(*asset, found));
  TRY(read_size(*asset, found));
  return found;
}

// Refuses "../x.zip" for its slash and ".." by name, while "..x" passes, since dots alone lead
// nowhere within a longer name.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (control_character_at(name, i) != 0) return false;
  }
  return true;
}

}  // namespace vexmark
