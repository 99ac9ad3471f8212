// Reading the release document for its first asset, and the file-name check.

#include "release/release_document.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vexmark {
namespace {

TEST(ReadReleaseDocument, TakesElementZeroOfAssetsAndCountsWrongTypesAsAbsent) {
  struct Case {
    std::string_view document;
    // The expected URL on success, otherwise the exact error message; an empty name marks the
    // second case.
    std::string_view url_or_error;
    std::string_view name;  // empty when an error is expected
  };
  // A missing URL is reported ahead of a missing name: a document with neither gives the URL
  // error. Element zero is final, so a null there fails even though a usable asset follows, and an
  // object with the key "0" does not pass for an array.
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

TEST(ReadReleaseDocument, TakesTheAssetsSha256DigestAndRefusesAMalformedOne) {
  const std::string hex = "c7f679fed1c05e056463e887ce1c3465ac1cd114f8924046144b8de3ff7d84fe";
  std::string upper = hex;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first. Digits pass through unchanged.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string digest;  // the member's JSON text; empty for no member
    std::string sha256;  // the digest taken, or the error when it starts with "The"
  };
  // A digest is taken with exactly 64 hex digits after "sha256:" and comes out in lower case. No
  // member, null and a sha512 digest count as none, while 63 digits, 65 digits, a g, a missing
  // prefix, an empty string or a value of another type is an error that quotes the member's JSON
  // text.
  const Case cases[] = {
      {"\"sha256:" + hex + "\"", hex},
      {"\"sha256:" + upper + "\"", hex},
      {"", ""},
      {"null", ""},
      {"\"sha512:" + hex + hex + "\"", ""},
      {"\"sha256:" + hex.substr(1) + "\"",
       "The release gives the asset a.zip a malformed digest: \"sha256:" + hex.substr(1) + "\""},
      {"\"sha256:" + hex + "0\"",
       "The release gives the asset a.zip a malformed digest: \"sha256:" + hex + "0\""},
      {"\"sha256:" + hex.substr(0, 63) + "g\"",
       "The release gives the asset a.zip a malformed digest: \"sha256:" + hex.substr(0, 63) + "g\""},
      {"\"sha256:\"", "The release gives the asset a.zip a malformed digest: \"sha256:\""},
      {"\"\"", "The release gives the asset a.zip a malformed digest: \"\""},
      {"\"" + hex + "\"", "The release gives the asset a.zip a malformed digest: \"" + hex + "\""},
      {"5", "The release gives the asset a.zip a malformed digest: 5"},
      {"[\"sha256\"]", "The release gives the asset a.zip a malformed digest: [\"sha256\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digest);
    std::string document = R"({"assets":[{"name":"a.zip","browser_download_url":"https://h/a")";
    if (!c.digest.empty()) document += ",\"digest\":" + c.digest;
    document += "}]}";
    Result<ReleaseAsset> asset = read_release_document(document);
    // No hex digest can begin with T, so the prefix tells an expected error from an expected
    // digest.
    if (c.sha256.starts_with("The")) {
      ASSERT_FALSE(asset.ok());
      EXPECT_EQ(asset.error().message(), c.sha256);
    } else {
      ASSERT_TRUE(asset.ok()) << asset.error().message();
      EXPECT_EQ(asset.value().sha256.value_or(""), c.sha256);
      // The note is required whether a digest was taken or not.
      EXPECT_FALSE(asset.value().digest_note.empty());
    }
  }
}

TEST(ReadReleaseDocument, TakesTheAssetsSizeAndRefusesOneThatIsNoWholeNumberOfBytes) {
  struct Case {
    std::string size;                    // the member's JSON text; empty for no member
    std::optional<std::uint64_t> taken;  // absent when none is taken or an error is expected
    std::string error;
  };
  // Zero is a size and differs from no size, which the optional keeps apart. 18446744073709551615
  // is the largest 64-bit unsigned value. 2.5e7 is refused although it equals a whole number,
  // because JSON text with an exponent is parsed as floating point; the message shows it written
  // back as 25000000.0.
  const Case cases[] = {
      {"27262976", 27262976, ""},
      {"0", 0, ""},
      {"18446744073709551615", 18446744073709551615u, ""},
      {"", std::nullopt, ""},
      {"null", std::nullopt, ""},
      {"-1", std::nullopt, "The release gives the asset a.zip a malformed size: -1"},
      {"2.5e7", std::nullopt, "The release gives the asset a.zip a malformed size: 25000000.0"},
      {"\"27262976\"", std::nullopt, "The release gives the asset a.zip a malformed size: \"27262976\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string document = R"({"assets":[{"name":"a.zip","browser_download_url":"https://h/a")";
    if (!c.size.empty()) document += ",\"size\":" + c.size;
    document += "}]}";
    Result<ReleaseAsset> asset = read_release_document(document);
    // Absent sizes occur in accepted cases as well as in failing ones, so the error text, not
    // taken, decides the branch.
    if (!c.error.empty()) {
      ASSERT_FALSE(asset.ok());
      EXPECT_EQ(asset.error().message(), c.error);
    } else {
      ASSERT_TRUE(asset.ok()) << asset.error().message();
      EXPECT_EQ(asset.value().size, c.taken);
    }
  }
}

TEST(ReadReleaseDocument, ReportsTextThatIsNotJsonWithTheParsersDetail) {
  // An empty body, an HTML page, a document cut short, and a string holding the byte FF, which
  // never occurs in valid UTF-8.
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
  // "..zip" is not the parent directory, a backslash does not separate directories on POSIX
  // systems, and the last name shows that bytes above 7F are not refused as such.
  for (std::string_view name : {"world.zip", ".hidden", "..zip", "a\\b", "with space", "\xE2\x9C\x93"}) {
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  }
  using std::literals::string_view_literals::operator""sv;
  // The sv suffix keeps the length, so the name with a NUL inside arrives whole; from a plain
  // literal it would end at x. Besides separators and the two dot names, control characters are
  // refused, including C2 9B, the two-byte UTF-8 form of U+009B.
  for (std::string_view name : {""sv, "."sv, ".."sv, "../x.zip"sv, "/tmp/x.zip"sv, "a/"sv, "x\0.zip"sv,
                                "\x1b[2Jx.zip"sv, "bell\x07"sv, "del\x7F"sv, "csi\xC2\x9B"sv}) {
    EXPECT_FALSE(is_plain_file_name(name)) << name;
  }
}

}  // namespace
}  // namespace vexmark
