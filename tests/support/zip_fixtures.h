#pragma once
// Where the ZIP fixtures lie: beside the ZIP reader's tests
// (tests/platform/zip/data), except those that only the archive stage's tests
// read, and the dump the archives hold, which lie beside those
// (tests/archive/data). Both are written by tests/platform/zip/data/make-fixtures.

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace vexmark::testing {

// The path of the fixture `name`, in whichever of the two folders holds it.
inline std::filesystem::path zip_fixture(const std::string& name) {
  const std::filesystem::path reader = source_path("tests/platform/zip/data") / name;
  return std::filesystem::exists(reader) ? reader : source_path("tests/archive/data") / name;
}

}  // namespace vexmark::testing
