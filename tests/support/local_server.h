#pragma once
// A scripted HTTPS server on 127.0.0.1 for the release, HTTPS client and fault tests (fake_github.py beside
// it), with a certificate authority made for it by the openssl command.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace vexmark::testing {

// One request the server saw.
struct SeenRequest {
  std::string method;
  std::string path;
  std::string user_agent;
  std::string authorization;  // empty when the request carried none
};

enum class ServerCertificate {
  signed_by_test_authority,  // trusted through the authority's file
  self_signed,               // trusted by nobody
};

class LocalServer {
 public:
  // Starts serving `routes` (request path to scripted response, see fake_github.py).
  explicit LocalServer(const nlohmann::json& routes,
                       ServerCertificate certificate = ServerCertificate::signed_by_test_authority);
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  ~LocalServer();

  // "https://127.0.0.1:<port>", the value for VEXMARK_API_URL. The same
  // server answers as https://localhost:<port> ("{other_host}" in routes).
  const std::string& base() const { return base_; }
  // "http://127.0.0.1:<port>" of the tunnelling proxy beside the server; it
  // answers plain-http requests with a 405, so it also stands in for an API
  // reached over http.
  const std::string& proxy() const { return proxy_; }
  // The test authority's certificate, the value for SSL_CERT_FILE.
  std::filesystem::path authority_file() const { return dir_ / "authority.pem"; }
  // The requests seen so far, in the order they arrived.
  std::vector<SeenRequest> requests() const;
  // The environment of a vexmark run against this server: its authority
  // trusted, its base as the API host, no logging, no token and no proxy in
  // the way of the loopback address.
  std::map<std::string, std::optional<std::string>> client_environment() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string base_;
  std::string proxy_;
};

// The path of the latest-release lookup on the API host.
inline constexpr const char* LATEST_RELEASE_PATH = "/repos/ACEmulator/ACE-World-16PY-Patches/releases/latest";

}  // namespace vexmark::testing
