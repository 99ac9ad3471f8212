// The download route through the real binary, against a scripted local HTTPS
// server: what the program printed, which requests the server saw and which
// files the working directory holds afterwards. The table runs with -k, so that
// a completed download shows in the working directory even when its
// extraction then fails.

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/local_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

using nlohmann::json;

// The first line on stderr of a run that gets as far as the lookup. Whole reports are compared
// with it in front; a run refused for a bad setting must end without it, as the last test checks.
const std::string LOOKUP_LINE = "Looking up latest release from ACEmulator/ACE-World-16PY-Patches...\n";

// A body large enough to take many reads, with a pattern that shows any
// reordered or repeated chunk.
std::string large_body() {
  // Writes the numbers from 0 upwards with a comma after each. The loop tests the size before each
  // append, so the last one may overshoot: the text ends with "51851," and is 300002 bytes long,
  // the same on each call.
  std::string body;
  for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + ",";
  return body;
}

// The argument is the whole value of `assets`, so a caller can hand in a braced list of assets, or
// json::array() for a release that has none.
json release_with_assets(json assets) { return json{{"assets", std::move(assets)}}; }

// Nothing in these tests replaces a `{base}` or `{other_host}` in the URL: the text goes to
// LocalServer as it stands, and the requests expected of the server rely on its being filled in
// there.
json asset(const std::string& name, const std::string& url) {
  return json{{"name", name}, {"browser_download_url", url}};
}

// Takes JSON and not a string, so that a row can also give a digest that is null. That is a key
// with a null value, a case apart from asset(), which makes no such key at all.
json asset_with_digest(json digest) {
  json a = asset("world.zip", "{base}/download/world.zip");
  a["digest"] = std::move(digest);
  return a;
}

// The SHA-256 of "signed body".
const std::string SIGNED_BODY_SHA256 = "c7f679fed1c05e056463e887ce1c3465ac1cd114f8924046144b8de3ff7d84fe";

// Routes: the lookup answering `document`, plus `more`.
json routes(const json& document, json more = json::object(), int status = 200) {
  // A JSON string is sent as its bare text, which lets a row answer the lookup with an HTML page;
  // any other value is serialised first. json("<html>") therefore arrives without quotes, while an
  // object arrives as a JSON document. The entry is assigned last, so it replaces one for the
  // lookup path that `more` may already hold.
  more[LATEST_RELEASE_PATH] =
      json{{"status", status}, {"body", document.is_string() ? document : json(document.dump())}};
  return more;
}

// A chain of `count` redirects from /hop/0 that ends in /hop/<count>, serving `body`.
json redirect_chain(int count, const std::string& body) {
  // Makes count + 1 routes. With a count of 10, /hop/0 to /hop/9 redirect and /hop/10 serves the
  // body; with 11, /hop/10 is one more redirect and the body waits at /hop/11.
  json more = json::object();
  for (int i = 0; i < count; ++i)
    more["/hop/" + std::to_string(i)] = json{{"redirect", "/hop/" + std::to_string(i + 1)}};
  more["/hop/" + std::to_string(count)] = json{{"body", body}};
  return more;
}

// The requests of a run that looks up the release and then walks the chain up to and including
// /hop/<through>. hops(10) holds 12 paths: the lookup and 11 hops. It fits both chain rows,
// because the chain of 11 also gets to /hop/10, whose answer is the redirect that is no longer
// followed.
std::vector<std::string> hops(int through) {
  std::vector<std::string> paths{LATEST_RELEASE_PATH};
  for (int i = 0; i <= through; ++i) paths.push_back("/hop/" + std::to_string(i));
  return paths;
}

// One row of the table. The rows fill it by position, so the order of the fields is part of their
// meaning: a new field belongs at the end and needs a default, or the existing rows shift or stop
// compiling. A row that gives `causes` has to write out `existing` and `env` before it, if only as
// {}.
struct Scenario {
  std::string title;
  json routes;
  // The name in the "Downloading" line; empty when the run ends before it.
  std::string downloading;
  // The error message; empty when the download succeeds and extraction follows.
  std::string error;
  // Text the cause of the error holds; empty when the error has no cause.
  std::string cause;
  // The paths the server must have seen, in order and complete: the lookup, the download and the
  // target of each redirect that was followed. One request more, such as a second try, fails the
  // row as surely as one missing.
  std::vector<std::string> requests;
  // What the working directory holds afterwards: name and content.
  std::map<std::string, std::string> files;
  // A file of this name and content is there before the run.
  std::map<std::string, std::string> existing = {};
  // Variables set (or unset) for the run, on top of the server's.
  std::map<std::string, std::optional<std::string>> env = {};
  // The error's causes exactly; when given, `cause` is not looked at.
  std::vector<std::string> causes = {};
};

// GoogleTest prints a parameter through this operator when a row fails; without it the report
// would show the bytes of the struct in place of the title.
std::ostream& operator<<(std::ostream& out, const Scenario& scenario) { return out << scenario.title; }

// The size is unsigned, so it can't express a negative one: the row about a malformed size writes
// its asset out by hand with -1.
json asset_of_size(std::uint64_t size) {
  json a = asset("world.zip", "{base}/download/world.zip");
  a["size"] = size;
  return a;
}

// Waits of a few seconds instead of 30 and 60, for the scenarios that wait them out.
const std::map<std::string, std::optional<std::string>> SHORT_WAITS = {
    {"VEXMARK_TEST_HTTP_WAIT_SECONDS", "2"}};

// Serves twice in its row, as the message in the answer and as part of the expected error, so the
// row also shows that the program passes the text on unchanged, parentheses and apostrophe
// included.
const std::string RATE_LIMIT_MESSAGE =
    "API rate limit exceeded for 203.0.113.7. (But here's the good news: Authenticated requests get a higher "
    "rate limit. Check out the documentation for more details.)";

// Builds the rows in the order title, routes, downloading, error, cause, requests, files,
// existing, env, causes. Where `existing` and `files` hold the same entry, the row checks that a
// failed run left the older file alone; where `files` is empty, that it left nothing at all, not
// even a partial file.
std::vector<Scenario> scenarios() {
  // The path part has to agree with the "/download/world.zip" keys of the routes and with
  // `lookup_and_download` below.
  const std::string dl = "{base}/download/world.zip";
  // Has neither a size nor a digest, so rows built on it are not decided by a comparison with what
  // the release says. Rows about those two use asset_of_size() and asset_with_digest().
  const json one_asset = release_with_assets({asset("world.zip", dl)});
  // For runs that must stop before the server is asked for the download: no usable asset, a
  // malformed size or digest, or a download URL that is refused outright.
  const std::vector<std::string> lookup_only{LATEST_RELEASE_PATH};
  // Also the expectation of rows whose asset name is refused. There the program has already asked
  // for the download when it turns the name down, so the request shows although no file does. A
  // malformed size or digest, in contrast, is reported before the "Downloading" line and before
  // that request.
  const std::vector<std::string> lookup_and_download{LATEST_RELEASE_PATH, "/download/world.zip"};
  // Sent whole, 300002 bytes, in the first row, over an older file of 400000 bytes: if the new
  // content were merely written over the old, a tail of x would remain and the comparison would
  // fail. The slow downloads take just its first 20000 bytes.
  const std::string body = large_body();
  // How some expected numbers come about: a body of 3000 bytes announced as 10000 lacks 7000, the
  // figure looked for in the cause. SHORT_WAITS sets 2 seconds, which the stalled transfers name
  // as 2 and the trickling download as 4, the same one to two as 30 and 60. The reset time
  // 1798000000 is 04:26:40 in UTC and 06:26:40 in the zone that run_against() sets.
  return {
      {"a release whose download answers with a redirect first, over an older file of that name",
       routes(one_asset, {{"/download/world.zip", {{"redirect", "/storage/world.zip"}}},
                          {"/storage/world.zip", {{"body", body}}}}),
       "world.zip",
       "",
       "",
       {LATEST_RELEASE_PATH, "/download/world.zip", "/storage/world.zip"},
       {{"world.zip", body}},
       {{"world.zip", std::string(400000, 'x')}}},
      {"a failed download leaves an older file of that name as it was",
       routes(one_asset, {{"/download/world.zip", {{"body", std::string(3000, 'a')}, {"length", 10000}}}}),
       "world.zip",
       "Transferred a partial file",
       "7000 bytes",
       lookup_and_download,
       {{"world.zip", "the archive of an earlier run"}},
       {{"world.zip", "the archive of an earlier run"}}},
      {"ten redirects in a row are followed",
       routes(release_with_assets({asset("world.zip", "{base}/hop/0")}), redirect_chain(10, "end of chain")),
       "world.zip",
       "",
       "",
       hops(10),
       {{"world.zip", "end of chain"}}},
      {"an eleventh redirect ends the download",
       routes(release_with_assets({asset("world.zip", "{base}/hop/0")}), redirect_chain(11, "never reached")),
       "world.zip",
       "Number of redirects hit maximum amount",
       "Maximum (10) redirects followed",
       hops(10),
       {}},
      {"a chunked download announces no length and leaves no file",
       routes(one_asset, {{"/download/world.zip", {{"body", "chunk one, chunk two"}, {"chunked", true}}}}),
       "world.zip",
       "Failed to get content length",
       "",
       lookup_and_download,
       {}},
      {"a download of length 0 makes an empty file",
       routes(one_asset, {{"/download/world.zip", {{"body", ""}}}}),
       "world.zip",
       "",
       "",
       lookup_and_download,
       {{"world.zip", ""}}},
      {"a body cut short fails and leaves nothing",
       routes(one_asset, {{"/download/world.zip", {{"body", std::string(3000, 'a')}, {"length", 10000}}}}),
       "world.zip",
       "Transferred a partial file",
       "7000 bytes",
       lookup_and_download,
       {}},
      {"a body that stalls past the time-out fails and leaves nothing",
       routes(one_asset, {{"/download/world.zip",
                           {{"body", body.substr(0, 20000)}, {"stall_after", 5000}, {"stall", 20}}}}),
       "world.zip",
       "Timeout was reached",
       "",
       lookup_and_download,
       {},
       {},
       SHORT_WAITS,
       {"Nothing received from the server for 2 seconds"}},
      {"a lookup whose answer never comes fails after the time-out",
       json{{LATEST_RELEASE_PATH, {{"body", one_asset.dump()}, {"stall_head", 20}}}},
       "",
       "Timeout was reached",
       "",
       lookup_only,
       {},
       {},
       SHORT_WAITS,
       {"Nothing received from the server for 2 seconds"}},
      {"a lookup body that trickles in for longer than the time-out fails",
       json{{LATEST_RELEASE_PATH, {{"body", one_asset.dump()}, {"drip", 0.1}}}},
       "",
       "Timeout was reached",
       "",
       lookup_only,
       {},
       {},
       SHORT_WAITS,
       {"The body did not arrive whole within 2 seconds"}},
      {"a download that trickles below 1 KiB a second is given up, the older file as it was",
       routes(one_asset, {{"/download/world.zip", {{"body", body.substr(0, 20000)}, {"drip", 0.01}}}}),
       "world.zip",
       "The server sent less than 1024 bytes a second for 4 seconds: the transfer was given up",
       "",
       lookup_and_download,
       {{"world.zip", "the archive of an earlier run"}},
       {{"world.zip", "the archive of an earlier run"}},
       SHORT_WAITS},
      {"a 200 lookup with a JSON body without assets has no download URL",
       routes(json{{"message", "Not Found"}, {"documentation_url", "https://docs.github.com/rest"}}),
       "",
       "No download URL found",
       "",
       lookup_only,
       {}},
      {"a 200 lookup with an HTML page is no JSON",
       routes(json("<html><body><h1>Service Unavailable</h1></body></html>")),
       "",
       "error decoding response body",
       "syntax error",
       lookup_only,
       {}},
      {"a lookup answered 404 with the API's message says the status once",
       routes(json{{"message", "Not Found"}, {"documentation_url", "https://docs.github.com/rest"}}, {}, 404),
       "",
       "GitHub answered 404 Not Found for the latest release of ACEmulator/ACE-World-16PY-Patches",
       "",
       lookup_only,
       {}},
      {"a lookup answered 403 with a used-up rate limit says when it resets, in local time and UTC",
       json{
           {LATEST_RELEASE_PATH,
            {{"status", 403},
             {"body",
              json{{"message", RATE_LIMIT_MESSAGE}, {"documentation_url", "https://docs.github.com"}}.dump()},
             {"headers",
              {{"X-RateLimit-Limit", "60"},
               {"X-RateLimit-Remaining", "0"},
               {"X-RateLimit-Reset", "1798000000"}}}}}},
       "",
       "GitHub answered 403 Forbidden for the latest release of ACEmulator/ACE-World-16PY-Patches: " +
           RATE_LIMIT_MESSAGE,
       "",
       lookup_only,
       {},
       {},
       {},
       {"The rate limit of requests without a token is used up until 2026-12-23 06:26:40 XST (2026-12-23 "
        "04:26:40 "
        "UTC); a token in GITHUB_TOKEN raises it"}},
      {"a lookup answered 429 with Retry-After says how long to wait",
       json{{LATEST_RELEASE_PATH,
             {{"status", 429},
              {"body", json{{"message", "You have exceeded a secondary rate limit."}}.dump()},
              {"headers",
               {{"X-RateLimit-Remaining", "0"},
                {"X-RateLimit-Reset", "1798000000"},
                {"Retry-After", "60"}}}}}},
       "",
       "GitHub answered 429 Too Many Requests for the latest release of ACEmulator/ACE-World-16PY-Patches: "
       "You "
       "have exceeded a secondary rate limit.",
       "",
       lookup_only,
       {},
       {},
       {},
       {"The rate limit of requests without a token is used up until 2026-12-23 06:26:40 XST (2026-12-23 "
        "04:26:40 "
        "UTC); a token in GITHUB_TOKEN raises it",
        "GitHub asks to retry after 60 seconds"}},
      {"a 403 that is no rate limit says only the API's message",
       json{{LATEST_RELEASE_PATH,
             {{"status", 403},
              {"body", json{{"message", "Resource protected by organization SAML enforcement."}}.dump()},
              {"headers", {{"X-RateLimit-Remaining", "59"}, {"X-RateLimit-Reset", "1798000000"}}}}}},
       "",
       "GitHub answered 403 Forbidden for the latest release of ACEmulator/ACE-World-16PY-Patches: Resource "
       "protected by organization SAML enforcement.",
       "",
       lookup_only,
       {}},
      {"a lookup answered 401 without a token says the API's message",
       routes(json{{"message", "Bad credentials"}}, {}, 401),
       "",
       "GitHub answered 401 Unauthorized for the latest release of ACEmulator/ACE-World-16PY-Patches: Bad "
       "credentials",
       "",
       lookup_only,
       {}},
      {"a lookup answered 500 with an HTML page says the status and its reason",
       routes(json("<html><body><h1>500 Internal Server Error</h1></body></html>"), {}, 500),
       "",
       "GitHub answered 500 Internal Server Error for the latest release of "
       "ACEmulator/ACE-World-16PY-Patches",
       "",
       lookup_only,
       {}},
      {"a lookup answered 503 with Retry-After and an HTML page says both",
       json{{LATEST_RELEASE_PATH,
             {{"status", 503},
              {"body", "<html><body><h1>503 Service Unavailable</h1></body></html>"},
              {"headers", {{"Retry-After", "Wed, 23 Dec 2026 04:26:40 GMT"}}}}}},
       "",
       "GitHub answered 503 Service Unavailable for the latest release of ACEmulator/ACE-World-16PY-Patches",
       "",
       lookup_only,
       {},
       {},
       {},
       {"GitHub asks to retry after Wed, 23 Dec 2026 04:26:40 GMT"}},
      {"an empty assets array has no download URL",
       routes(release_with_assets(json::array()), {}),
       "",
       "No download URL found",
       "",
       lookup_only,
       {}},
      {"an asset whose name is null has no file name",
       routes(release_with_assets({{{"name", nullptr}, {"browser_download_url", dl}}})),
       "",
       "No file name found",
       "",
       lookup_only,
       {}},
      {"an empty asset object reports the URL first",
       routes(release_with_assets({json::object()})),
       "",
       "No download URL found",
       "",
       lookup_only,
       {}},
      {"an asset named ../x.zip is refused before any file is made",
       routes(release_with_assets({asset("../x.zip", dl)}), {{"/download/world.zip", {{"body", "zip"}}}}),
       "../x.zip",
       "Refusing to save the asset named \"../x.zip\": not a plain file name",
       "",
       lookup_and_download,
       {}},
      {"an asset named /tmp/x.zip is refused before any file is made",
       routes(release_with_assets({asset("/tmp/x.zip", dl)}), {{"/download/world.zip", {{"body", "zip"}}}}),
       "/tmp/x.zip",
       "Refusing to save the asset named \"/tmp/x.zip\": not a plain file name",
       "",
       lookup_and_download,
       {}},
      {"an asset named .. is refused",
       routes(release_with_assets({asset("..", dl)}), {{"/download/world.zip", {{"body", "zip"}}}}),
       "..",
       "Refusing to save the asset named \"..\": not a plain file name",
       "",
       lookup_and_download,
       {}},
      {"of two assets only the first is downloaded",
       routes(
           release_with_assets({asset("first.zip", dl), asset("second.zip", "{base}/download/second.zip")}),
           {{"/download/world.zip", {{"body", "first"}}}, {"/download/second.zip", {{"body", "second"}}}}),
       "first.zip",
       "",
       "",
       lookup_and_download,
       {{"first.zip", "first"}}},
      {"a document that is not an object has no assets",
       routes(json::array({asset("world.zip", dl)})),
       "",
       "No download URL found",
       "",
       lookup_only,
       {}},
      {"a download answered 404 says the status and the host, the older file as it was",
       routes(one_asset, {{"/download/world.zip", {{"status", 404}, {"body", "Not Found"}}}}),
       "world.zip",
       "127.0.0.1 answered 404 Not Found for the download of world.zip",
       "",
       lookup_and_download,
       {{"world.zip", "the archive of an earlier run"}},
       {{"world.zip", "the archive of an earlier run"}}},
      {"a download answered 503 after a redirect names the host that answered",
       routes(one_asset, {{"/download/world.zip", {{"redirect", "{other_host}/storage/world.zip"}}},
                          {"/storage/world.zip", {{"status", 503}, {"body", "<html>busy</html>"}}}}),
       "world.zip",
       "localhost answered 503 Service Unavailable for the download of world.zip",
       "",
       {LATEST_RELEASE_PATH, "/download/world.zip", "/storage/world.zip"},
       {}},
      {"a download that announces more than the release's size is refused, the older file as it was",
       routes(release_with_assets({asset_of_size(3000)}),
              {{"/download/world.zip", {{"body", std::string(3000, 'a')}, {"length", 10000000000000}}}}),
       "world.zip",
       "The download of world.zip announces 10000000000000 bytes, the release says 3000",
       "",
       lookup_and_download,
       {{"world.zip", "the archive of an earlier run"}},
       {{"world.zip", "the archive of an earlier run"}}},
      {"a download that announces less than the release's size is refused",
       routes(release_with_assets({asset_of_size(5000)}),
              {{"/download/world.zip", {{"body", std::string(3000, 'a')}}}}),
       "world.zip",
       "The download of world.zip announces 3000 bytes, the release says 5000",
       "",
       lookup_and_download,
       {}},
      {"bytes a download sends past its announced length are not written",
       routes(release_with_assets({asset_of_size(3000)}),
              {{"/download/world.zip",
                {{"body", std::string(3000, 'a') + std::string(5000, 'b')}, {"length", 3000}}}}),
       "world.zip",
       "",
       "",
       lookup_and_download,
       {{"world.zip", std::string(3000, 'a')}}},
      {"a download of the release's size is kept",
       routes(release_with_assets({asset_of_size(3000)}),
              {{"/download/world.zip", {{"body", std::string(3000, 'a')}}}}),
       "world.zip",
       "",
       "",
       lookup_and_download,
       {{"world.zip", std::string(3000, 'a')}}},
      {"a malformed size fails before the download",
       routes(release_with_assets({{{"name", "world.zip"}, {"browser_download_url", dl}, {"size", -1}}})),
       "",
       "The release gives the asset world.zip a malformed size: -1",
       "",
       lookup_only,
       {}},
      {"a file:// download URL is refused",
       routes(release_with_assets({asset("passwd", "file:///etc/passwd")})),
       "passwd",
       "Unsupported protocol",
       "file",
       lookup_only,
       {}},
      {"a redirect to file:// is refused",
       routes(one_asset, {{"/download/world.zip", {{"redirect", "file:///etc/passwd"}}}}),
       "world.zip",
       "Refusing to follow the redirect to file:///etc/passwd: it leaves https",
       "",
       lookup_and_download,
       {}},
      {"a download that matches the release's digest is kept",
       routes(release_with_assets({asset_with_digest("sha256:" + SIGNED_BODY_SHA256)}),
              {{"/download/world.zip", {{"body", "signed body"}}}}),
       "world.zip",
       "",
       "",
       lookup_and_download,
       {{"world.zip", "signed body"}}},
      {"a download that does not match the release's digest leaves an older file as it was",
       routes(release_with_assets({asset_with_digest("sha256:" + std::string(64, '0'))}),
              {{"/download/world.zip", {{"body", "signed body"}}}}),
       "world.zip",
       "The download of world.zip does not match the release's digest: expected sha256:" +
           std::string(64, '0') + ", got sha256:" + SIGNED_BODY_SHA256,
       "",
       lookup_and_download,
       {{"world.zip", "the archive of an earlier run"}},
       {{"world.zip", "the archive of an earlier run"}}},
      {"a null digest is not checked",
       routes(release_with_assets({asset_with_digest(nullptr)}),
              {{"/download/world.zip", {{"body", "any body"}}}}),
       "world.zip",
       "",
       "",
       lookup_and_download,
       {{"world.zip", "any body"}}},
      {"a digest of another algorithm is not checked",
       routes(release_with_assets({asset_with_digest("sha512:" + std::string(128, 'a'))}),
              {{"/download/world.zip", {{"body", "any body"}}}}),
       "world.zip",
       "",
       "",
       lookup_and_download,
       {{"world.zip", "any body"}}},
      {"a malformed digest fails before the download",
       routes(release_with_assets({asset_with_digest("sha256:not hex")}),
              {{"/download/world.zip", {{"body", "any body"}}}}),
       "",
       "The release gives the asset world.zip a malformed digest: \"sha256:not hex\"",
       "",
       lookup_only,
       {}},
      {"a download URL on plain http after a lookup over https is refused before any request",
       routes(release_with_assets({asset("world.zip", "http://127.0.0.1:9/download/world.zip")})),
       "world.zip",
       "Refusing to download http://127.0.0.1:9/download/world.zip: the release was looked up over https, "
       "its "
       "download must be too",
       "",
       lookup_only,
       {}},
      {"a redirect of the download to plain http is refused, the older file as it was",
       routes(one_asset, {{"/download/world.zip", {{"redirect", "http://127.0.0.1:9/storage/world.zip"}}}}),
       "world.zip",
       "Refusing to follow the redirect to http://127.0.0.1:9/storage/world.zip: it leaves https",
       "",
       lookup_and_download,
       {{"world.zip", "the archive of an earlier run"}},
       {{"world.zip", "the archive of an earlier run"}}},
      {"a redirect of the lookup to plain http is refused",
       json{{LATEST_RELEASE_PATH, {{"redirect", "http://127.0.0.1:9/latest"}}}},
       "",
       "Refusing to follow the redirect to http://127.0.0.1:9/latest: it leaves https",
       "",
       lookup_only,
       {}},
      {"an asset name with a control character is refused",
       routes(release_with_assets({asset("\x1b]0;PWNED\x07\x1b[2Jred.zip", dl)}),
              {{"/download/world.zip", {{"body", "zip"}}}}),
       "\\x1b]0;PWNED\\x07\\x1b[2Jred.zip",
       "Refusing to save the asset named \"\\x1b]0;PWNED\\x07\\x1b[2Jred.zip\": not a plain file name",
       "",
       lookup_and_download,
       {}},
  };
}

// Short contents as they are, long ones by size and hash, to keep failure reports readable.
std::string describe(const std::string& content) {
  // Up to 40 bytes the content stands for itself. "the archive of an earlier run" has 29 and so
  // stays readable in a failure report.
  if (content.size() <= 40) return content;
  // 64-bit FNV-1a, starting from its offset basis. It need not resist forgery, it just has to tell
  // one test content from another and give the same value on each call.
  std::uint64_t hash = 14695981039346656037u;
  // XOR first, then multiply by the FNV prime, wrapping modulo 2^64 as unsigned arithmetic does.
  // The cast matters where char is signed: a byte such as 0xFF would otherwise be widened to a
  // negative number and change all the upper bits of the hash too.
  for (char c : content) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  // The size is part of the text, so a truncated or overlong file is recognised at once in a
  // report: the large body reads "300002 bytes, hash ...".
  return std::to_string(content.size()) + " bytes, hash " + std::to_string(hash);
}

// Puts the expected files through the same shortening as directory_contents() applies to the real
// ones. If one side alone were shortened, no file above 40 bytes could ever match.
std::map<std::string, std::string> described(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> out;
  for (const auto& [name, content] : files) out[name] = describe(content);
  return out;
}

// Lists one level and does not descend. Names that begin with a dot are included, so a private
// ".vexmark-" directory left behind in the working directory would appear as an extra entry and
// fail the comparison.
std::map<std::string, std::string> directory_contents(const std::filesystem::path& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Keyed by the bare file name, since the path of the temporary directory differs from run to
    // run and could not stand in a table.
    contents[entry.path().filename().string()] = describe(read_file(entry.path()));
  }
  return contents;
}

// The error report of a failed run, as the program prints it.
std::string report(const std::string& error, const std::vector<std::string>& causes) {
  // Three forms, by the number of causes: none gives the "Error:" line alone, one gives an
  // indented line without a number, and several give a numbered list.
  std::string text = "Error: " + error + "\n";
  if (causes.empty()) return text;
  text += "\nCaused by:\n";
  // A single cause is indented by four spaces and carries no index. The last branch of the table
  // test writes out this same form, so the two must change together.
  if (causes.size() == 1) return text + "    " + causes[0] + "\n";
  // The index is right-aligned to five columns and counts from 0: the first of two causes comes
  // out as "    0: " followed by its text, the second as "    1: ".
  for (std::size_t i = 0; i < causes.size(); ++i) text += fmt::format("{:>5}: {}\n", i, causes[i]);
  return text;
}

// Runs the program as a client of `server`. The default argument -k keeps the downloaded file,
// which the tests then look for in `cwd`; a caller that passes its own `args` replaces it and has
// to name -k again if it wants the file.
RunResult run_against(const LocalServer& server, const std::filesystem::path& cwd,
                      const std::map<std::string, std::optional<std::string>>& extra = {},
                      const std::vector<std::string>& args = {"-k"}) {
  RunOptions options;
  options.cwd = cwd;
  // The server's variables are the base on which the others are laid. In the TZ value set next,
  // POSIX counts the offset west of UTC as positive, so "XST-2" is a zone two hours ahead of UTC:
  // 04:26:40 UTC is shown as 06:26:40 XST.
  options.env = server.client_environment();
  // A zone of no database, so that local times read the same on every machine.
  options.env["TZ"] = "XST-2";
  // Applied last, so that a test's value wins over one from the server's environment or the zone.
  // The tests with an API address of their own depend on this order.
  for (const auto& [name, value] : extra) options.env[name] = value;
  return run_vexmark(args, options);
}

// Empty, because a row brings all it needs in its parameter and the test makes its server and
// directories afresh. Rows share no state and can run alone or in any order.
class DownloadScenario : public ::testing::TestWithParam<Scenario> {};

// Plays one row: starts the server on its routes, lays out the older files, runs the program once,
// then compares three things in turn: the text on stderr, the requests the server recorded, and
// the files left behind.
TEST_P(DownloadScenario, PrintsFetchesAndLeavesWhatTheTableSays) {
  const Scenario& scenario = GetParam();
  // A server for each row, so that requests() later holds the requests of this run alone.
  LocalServer server(scenario.routes);
  // The working directory is a level down, so that a name escaping it shows.
  TempDir root;
  const std::filesystem::path cwd = root / "work";
  std::filesystem::create_directory(cwd);
  // Must come before the run: these files stand for what an earlier run left, and the row checks
  // whether they are replaced or kept.
  for (const auto& [name, content] : scenario.existing) write_file(cwd / name, content);

  RunResult result = run_against(server, cwd, scenario.env);

  // Grows into the exact beginning of stderr. The name in the second line is the one printed, not
  // the raw one: for the asset with control characters it is the escaped form with \x1b spelled
  // out.
  std::string expected_start = LOOKUP_LINE;
  if (!scenario.downloading.empty()) expected_start += "Downloading " + scenario.downloading + "...\n";
  // Holds for rows whose download succeeds as well: the bodies served are no archives, so the
  // extraction that follows ends the run with a failure.
  EXPECT_EQ(result.exit_status, 1) << result.err;
  // Picks how strictly stderr is compared. After a successful download just the beginning and the
  // "Extracting" line are fixed, as the extraction's own error is not the subject here; a failed
  // one is compared whole, unless its cause is known only in part.
  if (scenario.error.empty()) {
    // The download succeeded and handed its file, in the run's private
    // directory, to extraction.
    EXPECT_EQ(result.err.substr(0, expected_start.size()), expected_start);
    const std::string extracting = "Extracting " + (cwd / ".vexmark-").string();
    // The lines between the expected start and "Extracting" are left open, so this is a search and
    // not a comparison at a fixed place.
    const std::size_t at = result.err.find(extracting);
    // Has to stop the test when nothing is found: the next statement calculates a position from
    // `at`, which would mean nothing with npos.
    ASSERT_NE(at, std::string::npos) << result.err;
    // Skips the six characters that complete the private directory's name, which change from run
    // to run. The 5 is the slash, three dots and the line end around the name: for world.zip, 9 +
    // 5 = 14 characters are compared, "/world.zip...\n".
    EXPECT_EQ(result.err.substr(at + extracting.size() + 6, scenario.downloading.size() + 5),
              "/" + scenario.downloading + "...\n")
        << result.err;
  } else if (!scenario.causes.empty() || scenario.cause.empty()) {
    // Compares all of stderr. With `cause` and `causes` both empty this also demands that no
    // "Caused by:" part is printed.
    EXPECT_EQ(result.err, expected_start + report(scenario.error, scenario.causes));
  } else {
    // For a cause whose full wording the row does not fix: the error line and the heading must
    // match exactly, the cause need only contain the given text.
    const std::string head = expected_start + "Error: " + scenario.error + "\n\nCaused by:\n    ";
    EXPECT_EQ(result.err.substr(0, head.size()), head) << result.err;
    // The search starts behind the head, so that a match within the error message itself does not
    // count. If stderr is shorter than the head, find() gives npos and the check fails in an
    // orderly way.
    EXPECT_NE(result.err.find(scenario.cause, head.size()), std::string::npos) << result.err;
  }

  // Collects the paths in the order in which the server lists its requests, for one comparison
  // with the row's list; the method and the user agent are checked along the way, on redirected
  // requests too.
  std::vector<std::string> paths;
  for (const SeenRequest& request : server.requests()) {
    paths.push_back(request.path);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.user_agent, "tarnwick-tools");
  }
  EXPECT_EQ(paths, scenario.requests);
  // Equality of the two maps covers names and contents in both directions: a missing file, an
  // extra one and a wrong content each fail it.
  EXPECT_EQ(directory_contents(cwd), described(scenario.files));
  // The one entry allowed in the root is "work" itself. A file saved under the name "../x.zip"
  // would land here and make it two. Just the count is used, because what is read for a directory
  // is no file content.
  EXPECT_EQ(directory_contents(root.path()).size(), 1u) << "a file appeared beside the working directory";
}

// Makes one test for each row and names it after the title. GoogleTest requires these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DownloadScenario, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& row) {
                           std::string name = row.param.title;
                           for (char& c : name) {
                             // One underscore for each character replaced, with no merging: "an
                             // asset named .. is refused" becomes "an_asset_named____is_refused".
                             // Two titles that differ just in punctuation would thus get the same
                             // name and clash. The cast is needed because isalnum() is undefined
                             // for negative values other than EOF.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Runs against a server with a self-signed certificate and expects the lookup to fail in the TLS
// handshake, with nothing asked and nothing saved.
TEST(Download, RefusesAServerCertificateThatNoTrustedAuthoritySigned) {
  // The routes are there so that a client which accepted the certificate would get a proper answer
  // and show up in requests(). The path /x itself has no route.
  LocalServer server(routes(release_with_assets({asset("world.zip", "{base}/x")})),
                     ServerCertificate::self_signed);
  TempDir cwd;
  RunResult result = run_against(server, cwd.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, LOOKUP_LINE +
                            "Error: SSL peer certificate or SSH remote key was not OK\n\nCaused by:\n    "
                            "SSL certificate problem: self-signed certificate\n");
  // HTTP starts only after the handshake, so a refused certificate means that the server never
  // learns a path or a header.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(directory_contents(cwd.path()).empty());
}

// Sends both the lookup and the download through the server's proxy, and checks that each one
// opened a CONNECT tunnel and that the file holds the real body.
TEST(Download, TunnelsThroughTheProxyThatTheEnvironmentNames) {
  json script = routes(release_with_assets({asset("world.zip", "{base}/download/world.zip")}),
                       {{"/download/world.zip", {{"body", "through the tunnel"}}}});
  // A second tunnel for the download, whose answer from the proxy must not be
  // taken for the head of the response.
  script[LATEST_RELEASE_PATH]["headers"] = {{"Connection", "close"}};
  LocalServer server(script);
  TempDir cwd;
  // The variable is given in addition to the server's own environment, so the program trusts and
  // addresses the same server as in the other tests and only the way to it changes.
  RunResult result = run_against(server, cwd.path(), {{"https_proxy", server.proxy()}});
  EXPECT_NE(result.err.find("Extracting "), std::string::npos) << result.err;
  // A CONNECT request is seen by the proxy and names a host and port; the other requests come out
  // of the tunnel and name a path. They are sorted apart here by method.
  std::vector<std::string> tunnels, paths;
  for (const SeenRequest& request : server.requests()) {
    (request.method == "CONNECT" ? tunnels : paths).push_back(request.path);
  }
  ASSERT_FALSE(tunnels.empty());
  EXPECT_EQ(tunnels, std::vector<std::string>(2, server.base().substr(std::string("https://").size())));
  // Nothing may reach the server before a tunnel stands; requests() is not empty here, as the
  // assertion on `tunnels` has shown.
  EXPECT_EQ(server.requests().front().method, "CONNECT");
  EXPECT_EQ(paths, (std::vector<std::string>{LATEST_RELEASE_PATH, "/download/world.zip"}));
  // If the proxy's answer to the second CONNECT were taken for the download's response, the
  // content saved would not be this one.
  EXPECT_EQ(cwd.read("world.zip"), "through the tunnel");
}

TEST(Download, ShowsTheClientsDiagnosticsThroughTheDebugLogger) {
  // The asset is an empty object without a URL, so the run ends after the lookup and the log holds
  // a single exchange.
  LocalServer server(routes(release_with_assets({json::object()})));
  TempDir cwd;
  RunResult result = run_against(server, cwd.path(), {{"VEXMARK_LOG", "debug"}});
  EXPECT_EQ(result.exit_status, 1);
  // Each text is looked for anywhere in stderr, so other log lines and their order may change. The
  // request and response lines are given with their "[debug] " prefix, which shows that they came
  // through the logger and were not written straight to stderr.
  for (const char* line : {"SSL certificate verify ok.",
                           "[debug] > GET /repos/ACEmulator/ACE-World-16PY-Patches/releases/latest HTTP/1.1",
                           "[debug] > User-Agent: tarnwick-tools", "[debug] < HTTP/1.1 200 OK"}) {
    EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n" << result.err;
  }
}

// Three releases that differ just in their digest, none, sha512 and sha256, each of which must be
// accounted for by a line of its own in the debug log.
TEST(Download, SaysInTheDebugLogWhetherTheDownloadIsChecked) {
  const struct {
    json asset;
    std::string said;
  } cases[] = {
      {asset("world.zip", "{base}/download/world.zip"),
       "the release gives no digest of world.zip: the download is not checked"},
      {asset_with_digest("sha512:" + std::string(128, 'a')),
       "the release gives a sha512 digest of world.zip, which is not checked: only sha256 is"},
      {asset_with_digest("sha256:" + SIGNED_BODY_SHA256),
       "the download of world.zip is checked against its sha256 digest " + SIGNED_BODY_SHA256},
  };
  for (const auto& c : cases) {
    // The same body for each case. SIGNED_BODY_SHA256 is its hash, so the checked download passes
    // and the cases differ in what the log says, not in whether the download is kept.
    LocalServer server(
        routes(release_with_assets({c.asset}), {{"/download/world.zip", {{"body", "signed body"}}}}));
    TempDir cwd;
    RunResult result = run_against(server, cwd.path(), {{"VEXMARK_LOG", "debug"}});
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
}

// A release whose lookup and download both go through a redirect, the
// download's to another host name of the server, so that a header that
// followed a redirect would show.
json redirected_release_routes() {
  // The document names the download by the server's own address; the change to the other host name
  // comes later, through the redirect of /download/world.zip.
  json document = release_with_assets({asset("world.zip", "{base}/download/world.zip")});
  return {{LATEST_RELEASE_PATH, {{"redirect", "/renamed/latest"}}},
          {"/renamed/latest", {{"body", document.dump()}}},
          {"/download/world.zip", {{"redirect", "{other_host}/storage/world.zip"}}},
          {"/storage/world.zip", {{"body", "no archive"}}}};
}

// Checks three things for each environment: which token is chosen, that it goes out with the first
// request and none after it, and that it appears in neither output stream even with the debug log
// on.
TEST(Download, SendsATokenWithTheFirstLookupRequestAloneAndShowsItNowhere) {
  // The cases fix the order of preference: GH_TOKEN wins over GITHUB_TOKEN when both are set, but
  // an empty GH_TOKEN counts as not set and lets GITHUB_TOKEN through. With neither given, no
  // header is expected.
  const struct {
    std::map<std::string, std::optional<std::string>> env;
    std::string authorization;  // what the first request carries
  } cases[] = {
      {{{"GH_TOKEN", "gh-sekrit-1"}}, "Bearer gh-sekrit-1"},
      {{{"GITHUB_TOKEN", "ci-sekrit-2"}}, "Bearer ci-sekrit-2"},
      {{{"GH_TOKEN", "gh-sekrit-1"}, {"GITHUB_TOKEN", "ci-sekrit-2"}}, "Bearer gh-sekrit-1"},
      {{{"GH_TOKEN", ""}, {"GITHUB_TOKEN", "ci-sekrit-2"}}, "Bearer ci-sekrit-2"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.authorization);
    LocalServer server(redirected_release_routes());
    TempDir cwd;
    // A copy, because the cases are const and the debug log has to be switched on in each of them:
    // that is where a header would be most likely to show.
    auto env = c.env;
    env["VEXMARK_LOG"] = "debug";
    RunResult result = run_against(server, cwd.path(), env);
    // Reaching the extraction proves that all four requests were answered, so a missing header
    // further down is not due to a run that ended early.
    EXPECT_NE(result.err.find("Extracting "), std::string::npos) << result.err;
    std::vector<std::pair<std::string, std::string>> seen;
    for (const SeenRequest& request : server.requests())
      seen.emplace_back(request.path, request.authorization);
    // The header must be gone already at /renamed/latest, although that redirect stays on the same
    // server, and not just at the change of host for the storage path.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{LATEST_RELEASE_PATH, c.authorization},
                                                                      {"/renamed/latest", ""},
                                                                      {"/download/world.zip", ""},
                                                                      {"/storage/world.zip", ""}}));
    // Both tokens are searched for in every case, also the one that was passed over: a token that
    // is not used must not be printed either.
    for (const char* secret : {"gh-sekrit-1", "ci-sekrit-2"}) {
      EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
      EXPECT_EQ(result.out.find(secret), std::string::npos);
    }
    const bool sent = !c.authorization.empty();
    // Compares two truth values, so it demands the placeholder line when a token was sent and its
    // absence when none was.
    EXPECT_EQ(result.err.find("[debug] > Authorization: [left out]") != std::string::npos, sent)
        << result.err;
  }
}

// The proxy beside the server answers plain http itself: as the way to a host
// elsewhere, or as an API on the loopback address.
TEST(Download, SendsNoTokenOverPlainHttpButToALoopbackAddress) {
  // Without routes, because the API address is replaced in each case and the requests go to the
  // proxy, which answers them itself with 405.
  LocalServer server(json::object());
  const std::string proxy_port = server.proxy().substr(server.proxy().rfind(':') + 1);
  // In the first case the host name ends in .invalid, a domain reserved never to resolve, so the
  // request can arrive only by way of the proxy. The path then shows the way taken: a client sends
  // a proxy the whole URL, and a server it talks to directly just the path. That is how the third
  // case proves that its proxy setting was ignored.
  const struct {
    std::string api;
    std::map<std::string, std::optional<std::string>> env;
    std::string path;  // what the proxy sees asked for
    std::string authorization;
  } cases[] = {
      {"http://vexmark.invalid",
       {{"http_proxy", server.proxy()}},
       std::string("http://vexmark.invalid") + LATEST_RELEASE_PATH,
       ""},
      {"http://127.0.0.1:" + proxy_port, {}, LATEST_RELEASE_PATH, "Bearer gh-sekrit-1"},
      // Straight to the loopback address, never through a proxy, which may stand elsewhere.
      {"http://127.0.0.1:" + proxy_port,
       {{"http_proxy", server.proxy()}},
       LATEST_RELEASE_PATH,
       "Bearer gh-sekrit-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.api);
    TempDir cwd;
    auto env = c.env;
    // Overrides any API address among the server's variables, as run_against() applies these
    // entries last.
    env["VEXMARK_API_URL"] = c.api;
    env["GH_TOKEN"] = "gh-sekrit-1";
    // One server serves all cases and its list of requests keeps growing, so the requests of this
    // run are told apart by the count before it.
    const std::size_t before = server.requests().size();
    RunResult result = run_against(server, cwd.path(), env);
    EXPECT_EQ(result.exit_status, 1);
    // The proxy answers with a reason phrase of its own, and the program shows that in place of a
    // standard one for 405. No "Caused by:" follows, even where a token was sent, since a 405 does
    // not mean that the token was refused.
    EXPECT_EQ(result.err,
              LOOKUP_LINE +
                  "Error: GitHub answered 405 only CONNECT is served here for the latest release of "
                  "ACEmulator/ACE-World-16PY-Patches\n");
    std::vector<SeenRequest> seen = server.requests();
    // Exactly one new request, which makes back() the one of this run. It is an assertion because
    // the next two checks would otherwise read an older request, or an empty list.
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().path, c.path);
    EXPECT_EQ(seen.back().authorization, c.authorization);
    EXPECT_TRUE(directory_contents(cwd.path()).empty());
  }
}

// With a token set, the report has to name the variable the token came from, so that the user
// knows which one to change, but never the token itself.
TEST(Download, NamesTheTokensVariableWhenTheApiRefusesItOrItsLimitIsUsedUp) {
  // Shared by the expected reports. It starts with a space because it directly follows the status
  // text.
  const std::string tail = " for the latest release of ACEmulator/ACE-World-16PY-Patches";
  // The third case is the counterpart of the used-up limit in the table: with a token in use, the
  // cause speaks of that token's limit and drops the advice to set one.
  const struct {
    json route;
    std::string variable;
    std::string report;
  } cases[] = {
      {{{"status", 401}, {"body", json{{"message", "Bad credentials"}}.dump()}},
       "GH_TOKEN",
       "Error: GitHub answered 401 Unauthorized" + tail +
           ": Bad credentials\n\nCaused by:\n    The token in GH_TOKEN was refused\n"},
      {{{"status", 401}, {"body", json{{"message", "Bad credentials"}}.dump()}},
       "GITHUB_TOKEN",
       "Error: GitHub answered 401 Unauthorized" + tail +
           ": Bad credentials\n\nCaused by:\n    The token in GITHUB_TOKEN was refused\n"},
      {{{"status", 403},
        {"body", json{{"message", "API rate limit exceeded for user ID 1."}}.dump()},
        {"headers", {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1798000000"}}}},
       "GITHUB_TOKEN",
       "Error: GitHub answered 403 Forbidden" + tail +
           ": API rate limit exceeded for user ID 1.\n\nCaused by:\n    The rate limit of the token in "
           "GITHUB_TOKEN is used up until 2026-12-23 06:26:40 XST (2026-12-23 04:26:40 UTC)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    LocalServer server(json{{LATEST_RELEASE_PATH, c.route}});
    TempDir cwd;
    // The debug log is on so that the search for the token below covers the logged request headers
    // as well as the report.
    RunResult result = run_against(server, cwd.path(), {{c.variable, "sekrit-3"}, {"VEXMARK_LOG", "debug"}});
    EXPECT_EQ(result.exit_status, 1);
    // Log lines come before the report, so just the end of stderr can be compared. The report is
    // the last thing printed.
    ASSERT_TRUE(result.err.ends_with(c.report)) << result.err;
    EXPECT_EQ(result.err.find("sekrit-3"), std::string::npos) << result.err;
    EXPECT_TRUE(directory_contents(cwd.path()).empty());
  }
}

// Settings are checked before anything else happens: for each bad value the error is all that is
// printed, and the server is never asked.
TEST(Download, RefusesABadSettingBeforeAnyRequest) {
  // The message about a token names the variable and the kind of character, and leaves out the
  // value, while the messages about the other settings quote what was given.
  const std::string no_token =
      " holds a character that no token has (a space, a control character or a byte outside ASCII)";
  // The second token contains a line break followed by what looks like a header. Placed in the
  // Authorization header as it is, it would end that line and begin a header of its own, which is
  // why such characters are refused at the start.
  const struct {
    std::map<std::string, std::optional<std::string>> env;
    std::string error;
  } cases[] = {
      {{{"VEXMARK_API_URL", "127.0.0.1:8443"}},
       "VEXMARK_API_URL must begin with https:// or http://, but is \"127.0.0.1:8443\""},
      {{{"VEXMARK_API_URL", "file:///etc"}},
       "VEXMARK_API_URL must begin with https:// or http://, but is \"file:///etc\""},
      {{{"GH_TOKEN", "sekrit 4"}}, "GH_TOKEN" + no_token},
      {{{"GITHUB_TOKEN", "sekrit-4\r\nX-Injected: 1"}}, "GITHUB_TOKEN" + no_token},
      {{{"VEXMARK_TEST_HTTP_WAIT_SECONDS", "-1"}},
       "VEXMARK_TEST_HTTP_WAIT_SECONDS must be a whole number of seconds from 1 to 3600, but is \"-1\""},
  };
  LocalServer server(routes(release_with_assets({asset("world.zip", "{base}/download/world.zip")})));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir cwd;
    RunResult result = run_against(server, cwd.path(), c.env);
    EXPECT_EQ(result.exit_status, 1);
    // An exact comparison, so LOOKUP_LINE must be absent: the settings are judged before the
    // program announces the lookup.
    EXPECT_EQ(result.err, "Error: " + c.error + "\n");
    EXPECT_TRUE(directory_contents(cwd.path()).empty());
  }
  // Checked once after the loop, as the one server has been used for all cases; a request from any
  // of them would still be in the list.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vexmark::testing
