// Arbitrary text as the release document that the API host sends: reading it
// never crashes or lets an exception escape, and a document that is read gives
// back texts that stand in it.
//
// Input layout: the document's bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "release/release_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view document(reinterpret_cast<const char*>(data), size);
  auto asset = vexmark::read_release_document(document);
  if (!asset) {
    if (asset.error().message().empty()) std::abort();
    return 0;
  }
  // Escapes aside, a URL or name can only be as long as the document that held it.
  if (asset.value().download_url.size() > size || asset.value().name.size() > size) std::abort();
  (void)vexmark::is_plain_file_name(asset.value().name);
  return 0;
}
