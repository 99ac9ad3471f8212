/*
 * Runs a Python HTTPS server as a child process for the lifetime of one object and reports the
 * requests it logged. The constructor makes keys and certificates with openssl, writes the routes,
 * starts the script and waits for its port file, from which both addresses are built. Parent and
 * child talk through files in the object's temporary directory: routes go in, ports and the
 * request log come out. The destructor kills the child and reaps it.
 */
#include "support/local_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vexmark::testing {

namespace {

// Starts `argv` with its output sent to `log`; returns its process id.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads standard input gets end of file at once instead of waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order they were added, so descriptor 1 is already the log when it is
  // copied to 2.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, and it searches no PATH, so
  // argv[0] has to be a path.
  int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Waits for the command to end; death by a signal counts as failure just as a nonzero exit status
// does.
void run(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  pid_t pid = spawn(argv, log);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " failed; see " + log.string());
  }
}

// An authority, a certificate for 127.0.0.1 signed by it, and a self-signed
// one. P-256 keys, since they are made in milliseconds.
void make_certificates(const std::filesystem::path& dir) {
  const std::string openssl = "/usr/bin/openssl";
  const std::filesystem::path log = dir / "openssl.log";
  auto file = [&](const char* name) { return (dir / name).string(); };
  // -nodes leaves the key unencrypted, so openssl asks for no passphrase.
  const std::vector<std::string> new_key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  run(with(with({openssl, "req", "-x509"}, new_key),
           {"-keyout", file("authority.key"), "-out", file("authority.pem"), "-days", "2", "-subj",
            "/CN=vexmark test authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
            "keyUsage=critical,keyCertSign"}),
      log);
  // This makes only a key and a signing request; the x509 step below turns the request into a
  // certificate with the authority's key.
  run(with(with({openssl, "req"}, new_key),
           {"-keyout", file("server.key"), "-out", file("server.csr"), "-subj", "/CN=127.0.0.1"}),
      log);
  // localhost too, so that a redirect can lead to another host name of the same server.
  std::ofstream(dir / "server.ext")
      << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
         "extendedKeyUsage=serverAuth\n";
  // server.ext is complete by now: the temporary stream that wrote it was closed at the end of its
  // statement.
  run({openssl, "x509", "-req", "-in", file("server.csr"), "-CA", file("authority.pem"), "-CAkey",
       file("authority.key"), "-CAcreateserial", "-days", "2", "-extfile", file("server.ext"), "-out",
       file("server.pem")},
      log);
  // The address matches here as well, so what sets this certificate apart is its issuer, not its
  // name.
  run(with(with({openssl, "req", "-x509"}, new_key),
           {"-keyout", file("self-signed.key"), "-out", file("self-signed.pem"), "-days", "2", "-subj",
            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
      log);
}

}  // namespace

LocalServer::LocalServer(const nlohmann::json& routes, ServerCertificate certificate) {
  make_certificates(dir_.path());
  dir_.write("routes.json", routes.dump());
  // Created empty, so that requests() has a file to read before anything is logged.
  dir_.write("requests.log", "");
  const char* name = certificate == ServerCertificate::self_signed ? "self-signed" : "server";
  pid_ = spawn({"/usr/bin/python3", source_path("tests/support/fake_github.py").string(), "--cert",
                (dir_ / (std::string(name) + ".pem")).string(), "--key",
                (dir_ / (std::string(name) + ".key")).string(), "--routes", (dir_ / "routes.json").string(),
                "--log", (dir_ / "requests.log").string(), "--port-file", (dir_ / "port").string()},
               dir_ / "server.log");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The port file is the sign that the server is up. Each pass also looks for an early exit, so a
  // script that fails at once is reported with its log rather than after 20 seconds.
  while (!dir_.exists("port")) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped, so its id may pass to another process and must not be
      // signalled.
      pid_ = -1;
      throw std::runtime_error("the test server ended at start-up: " + dir_.read("server.log"));
    }
    if (std::chrono::steady_clock::now() > give_up) {
      // A destructor does not run for an object whose constructor throws, so the child is killed
      // and reaped here.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      throw std::runtime_error("the test server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The file holds two numbers separated by white space: the server's port, then the proxy's.
  std::istringstream ports(dir_.read("port"));
  std::string server_port, proxy_port;
  ports >> server_port >> proxy_port;
  base_ = "https://127.0.0.1:" + server_port;
  proxy_ = "http://127.0.0.1:" + proxy_port;
}

LocalServer::~LocalServer() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::vector<SeenRequest> LocalServer::requests() const {
  std::vector<SeenRequest> seen;
  std::istringstream log(dir_.read("requests.log"));
  std::string line;
  while (std::getline(log, line)) {
    // In "GET\t/a\tx\t" the tabs are at 3, 6 and 8, which gives "GET", "/a", "x" and an empty
    // authorization. The last field runs to the end of the line, so later tabs stay in it.
    std::size_t first = line.find('\t');
    std::size_t second = line.find('\t', first + 1);
    std::size_t third = line.find('\t', second + 1);
    seen.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                    line.substr(second + 1, third - second - 1), line.substr(third + 1)});
  }
  return seen;
}

std::map<std::string, std::optional<std::string>> LocalServer::client_environment() const {
  // child_environment drops a name that maps to nullopt, which keeps settings of the shell running
  // the tests away from the client.
  return {{"SSL_CERT_FILE", authority_file().string()},
          {"SSL_CERT_DIR", std::nullopt},
          {"VEXMARK_API_URL", base()},
          {"VEXMARK_LOG", std::nullopt},
          {"GH_TOKEN", std::nullopt},
          {"GITHUB_TOKEN", std::nullopt},
          {"VEXMARK_TEST_HTTP_WAIT_SECONDS", std::nullopt},
          {"http_proxy", std::nullopt},
          {"https_proxy", std::nullopt},
          {"HTTPS_PROXY", std::nullopt},
          {"ALL_PROXY", std::nullopt},
          {"all_proxy", std::nullopt},
          {"NO_PROXY", std::nullopt},
          {"no_proxy", std::nullopt}};
}

}  // namespace vexmark::testing
