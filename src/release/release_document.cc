#include "release/release_document.h"

#include <nlohmann/json.hpp>

namespace vexmark {

namespace {

// The string member `key` of `value`; null when `value` is no object or the
// member is missing or of another type.
const std::string* string_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto member = value.find(key);
  if (member == value.end() || !member->is_string()) return nullptr;
  return member->get_ptr<const std::string*>();
}

}  // namespace

Result<ReleaseAsset> read_release_document(std::string_view document) {
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(document);
  } catch (const nlohmann::json::exception& error) {
    return Error("error decoding response body", {error.what()});
  }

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
  return ReleaseAsset{*url, *name};
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte == '/' || byte < 0x20 || byte == 0x7F) return false;
    // U+0080 to U+009F, the C1 controls, in UTF-8.
    if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) < 0xA0) {
      return false;
    }
  }
  return true;
}

}  // namespace vexmark
