// Reading the release document for its first asset, and the file-name check.

#include "release/release_document.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vexmark {
namespace {

TEST(ReadReleaseDocument, TakesElementZeroOfAssetsAndCountsWrongTypesAsAbsent) {
  struct Case {
    std::string_view document;
    std::string_view url_or_error;
    std::string_view name;  // empty when an error is expected
  };
  const Case cases[] = {
      {R"({"assets":[{"name":"a.zip","browser_download_url":"https://h/a","size":3},{"name":"b"}],"tag":"v1"})",
       "https://h/a", "a.zip"},
      {R"({"assets":[{"browser_download_url":"https://h/a","name":"\u00e9t\u00e9.zip"}]})", "https://h/a",
       "\xC3\xA9t\xC3\xA9.zip"},
      {R"({"assets":[{"browser_download_url":"https://h/a"}]})", "No file name found", ""},
      {R"({"assets":[{"browser_download_url":"https://h/a","name":7}]})", "No file name found", ""},
      {R"({"assets":[{"browser_download_url":["https://h/a"],"name":"a"}]})", "No download URL found", ""},
      {R"({"assets":[{"name":"a"}]})", "No download URL found", ""},
      {R"({"assets":["https://h/a"]})", "No download URL found", ""},
      {R"({"assets":{"0":{"browser_download_url":"https://h/a","name":"a"}}})", "No download URL found", ""},
      {R"({"assets":[null,{"browser_download_url":"https://h/a","name":"a"}]})", "No download URL found", ""},
      {R"({"message":"Not Found"})", "No download URL found", ""},
      {R"("assets")", "No download URL found", ""},
      {"null", "No download URL found", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    Result<ReleaseAsset> asset = read_release_document(c.document);
    if (c.name.empty()) {
      ASSERT_FALSE(asset.ok());
      EXPECT_EQ(asset.error().message(), c.url_or_error);
      EXPECT_TRUE(asset.error().causes().empty());
    } else {
      ASSERT_TRUE(asset.ok()) << asset.error().message();
      EXPECT_EQ(asset.value().download_url, c.url_or_error);
      EXPECT_EQ(asset.value().name, c.name);
    }
  }
}

TEST(ReadReleaseDocument, ReportsTextThatIsNotJsonWithTheParsersDetail) {
  for (std::string_view document : {"", "<html>503</html>", R"({"assets":[)", "{\"a\":\"\xFF\"}"}) {
    SCOPED_TRACE(document);
    Result<ReleaseAsset> asset = read_release_document(document);
    ASSERT_FALSE(asset.ok());
    EXPECT_EQ(asset.error().message(), "error decoding response body");
    ASSERT_EQ(asset.error().causes().size(), 1u);
    EXPECT_NE(asset.error().causes()[0].find("parse error"), std::string::npos) << asset.error().causes()[0];
  }
}

TEST(IsPlainFileName, AcceptsOnlyANameThatStaysInTheDirectory) {
  for (std::string_view name : {"world.zip", ".hidden", "..zip", "a\\b", "with space", "\xE2\x9C\x93"}) {
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  }
  using std::literals::string_view_literals::operator""sv;
  for (std::string_view name : {""sv, "."sv, ".."sv, "../x.zip"sv, "/tmp/x.zip"sv, "a/"sv, "x\0.zip"sv}) {
    EXPECT_FALSE(is_plain_file_name(name)) << name;
  }
}

}  // namespace
}  // namespace vexmark
