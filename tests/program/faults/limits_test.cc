// Limits of the process (address space, file size, CPU time, threads) end a
// run with a good table or a clear error, never with a crash, and nothing of
// the run's own making is left behind.

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>
#include <nlohmann/json.hpp>

#include "platform/codec/compressed_fixture.h"
#include "program/faults/fixtures.h"
#include "program/faults/zip_fixture.h"
#include "support/local_server.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::optional<std::string>>;

const std::string OLD_TABLE = "{\"1\": \"the table of an earlier run\"}\n";

// `content` as one gzip member.
std::string gzip(const std::string& content) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string out(deflateBound(&z, content.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The environment that preloads the thread shim, letting `threads` threads
// start. A sanitizer runtime expects to be loaded first; the shim only
// forwards to it.
Environment threads_allowed(int threads) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", VEXMARK_THREAD_SHIM},
          {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"},
          {"VEXMARK_SHIM_THREADS", std::to_string(threads)}};
}

bool has_temporary_name(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find(".vexmark-") != std::string::npos) return true;
  }
  return false;
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    dump = creature_dump(3000);
    sql = root.write("world.sql", dump);
    zip = root.write("world.zip", make_zip({deflated_entry("world.sql", dump)}));
    gz = root.write("world.sql.gz", gzip(dump));
    ZipEntry lying = deflated_entry("world.sql", dump);
    lying.declared_crc = 0x12345678;
    bad_crc = root.write("bad-crc.zip", make_zip({lying}));
    bad_line =
        root.write("bad-line.zip", make_zip({deflated_entry("world.sql", "-- a dump\n\xFF\n" + dump)}));
    RunOptions options;
    options.cwd = root.path();
    const RunResult reference = run_vexmark({"-i", sql.string(), "-o", "reference.json"}, options);
    ASSERT_EQ(reference.exit_status, 0) << reference.err;
    table = root.read("reference.json");
    fs::create_directory(work);
  }

  // Runs vexmark in a fresh working directory holding an older table at
  // out.json, through `prefix` (a command that execs "$0" "$@" under a limit)
  // and with `env` on top of ours.
  RunResult run_limited(const std::string& prefix, const std::vector<std::string>& args,
                        const Environment& env = {}) {
    fs::remove_all(work);
    fs::create_directory(work);
    write_file(work / "out.json", OLD_TABLE);
    RunOptions options;
    options.cwd = work;
    options.env = env;
    return run_shell(prefix + " \"$0\" \"$@\"", args, options);
  }

  TempDir root;
  fs::path work = root / "work";
  std::string dump;
  std::string table;
  fs::path sql, zip, gz, bad_crc, bad_line;
};

// What a run under a limit must end in: the whole table, an error ending in
// `error`, or, where memory runs out at a place that depends on the machine,
// either of the two (the error then being that of memory).
enum class Outcome { table, error, table_or_error };

struct LimitCase {
  const char* title;
  std::string prefix;  // execs the run under its limit
  std::vector<std::string> args;
  Environment env;
  Outcome outcome;
  std::string error;  // the report's end, for an error
};

TEST_F(Limits, ARunUnderALimitEndsWithTheTableOrAClearErrorAndNoTemporaryFile) {
  nlohmann::json document = {
      {"assets", {{{"name", "world.zip"}, {"browser_download_url", "{base}/download"}}}}};
  LocalServer server(
      {{LATEST_RELEASE_PATH, {{"body", document.dump()}}}, {"/download", {{"body_file", zip.string()}}}});
  Environment download_without_threads = threads_allowed(0);
  for (const auto& [name, value] : server.client_environment()) download_without_threads[name] = value;
  const std::string too_large = ": File too large\n";
  const std::vector<LimitCase> cases = {
      // Every stage that has no thread works on the calling one.
      {"an archive, no thread to be had",
       "exec",
       {"-i", zip.string(), "-o", "out.json"},
       threads_allowed(0),
       Outcome::table,
       ""},
      {"an archive, the decoder's thread alone",
       "exec",
       {"-i", zip.string(), "-o", "out.json"},
       threads_allowed(1),
       Outcome::table,
       ""},
      {"an archive, the scan with one worker",
       "exec",
       {"-i", zip.string(), "-o", "out.json"},
       threads_allowed(3),
       Outcome::table,
       ""},
      // The errors are those of an extraction followed by a scan, as with threads.
      {"an archive that fails its CRC-32, no thread to be had",
       "exec",
       {"-i", bad_crc.string(), "-o", "out.json"},
       threads_allowed(0),
       Outcome::error,
       "Error: CRC-32 mismatch in entry world.sql\n"},
      {"a dump that fails the scan, no thread to be had",
       "exec",
       {"-i", bad_line.string(), "-o", "out.json"},
       threads_allowed(0),
       Outcome::error,
       "Error: stream did not contain valid UTF-8 (line 2)\n"},
      {"a dump, two workers",
       "exec",
       {"-i", sql.string(), "-o", "out.json"},
       threads_allowed(2),
       Outcome::table,
       ""},
      {"a gzip dump, no thread to be had",
       "exec",
       {"-i", gz.string(), "-o", "out.json"},
       threads_allowed(0),
       Outcome::table,
       ""},
      {"the download, no thread to be had",
       "exec",
       {"-o", "out.json"},
       download_without_threads,
       Outcome::table,
       ""},
      // A file-size limit is a full disk: the file that meets it is named.
      {"the dump beyond the file-size limit",
       "exec prlimit --fsize=100000 --",
       {"-i", zip.string()},
       {},
       Outcome::error,
       "Error: Cannot write to " + (work / "world.sql").string() + too_large},
      {"the table beyond the file-size limit",
       "exec prlimit --fsize=100000 --",
       {"-i", sql.string(), "-o", "out.json"},
       {},
       Outcome::error,
       "Error: Cannot write to out.json" + too_large},
      {"the download beyond the file-size limit",
       "exec prlimit --fsize=100000 --",
       {"-o", "out.json"},
       server.client_environment(),
       Outcome::error,
       too_large},
      // Too little address space for all the threads, or for the scan.
      {"an archive in 150 MB",
       "exec prlimit --as=150000000 --",
       {"-i", zip.string(), "-o", "out.json"},
       {},
       Outcome::table_or_error,
       "Error: Cannot allocate memory\n"},
      {"an archive in 300 MB",
       "exec prlimit --as=300000000 --",
       {"-i", zip.string(), "-o", "out.json"},
       {},
       Outcome::table_or_error,
       "Error: Cannot allocate memory\n"},
      {"a dump in 200 MB",
       "exec prlimit --as=200000000 --",
       {"-i", sql.string(), "-o", "out.json"},
       {},
       Outcome::table_or_error,
       "Error: Cannot allocate memory\n"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.title);
    // The address sanitizer's shadow memory, and an emulator's reservation of
    // the guest's address space, do not fit under an address-space limit.
    bool sanitized = false;
#if defined(__SANITIZE_ADDRESS__)
    sanitized = true;
#endif
    if ((sanitized || under_emulator()) && c.prefix.find("--as=") != std::string::npos) continue;
    const RunResult r = run_limited(c.prefix, c.args, c.env);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    const bool good = r.exit_status == 0 && read_file(work / "out.json") == table;
    const bool failed = r.exit_status == 1 && ends_with(r.err, c.error);
    switch (c.outcome) {
      case Outcome::table:
        EXPECT_TRUE(good) << r.err;
        break;
      case Outcome::error:
        EXPECT_TRUE(failed) << r.err;
        break;
      case Outcome::table_or_error:
        EXPECT_TRUE(good || failed) << r.err;
        break;
    }
    if (!good) {
      EXPECT_EQ(read_file(work / "out.json"), OLD_TABLE);
    }
    EXPECT_FALSE(has_temporary_name(work)) << listing(work);
  }
  // The dump extracted without threads is the archive's, byte for byte.
  run_limited("exec", {"-i", zip.string(), "-o", "out.json"}, threads_allowed(0));
  EXPECT_EQ(read_file(work / "world.sql"), dump);
}

// Memory that runs out anywhere in the scan of a dump of many lines: at every
// limit the run ends with the table or with the memory error, never by a signal.
TEST_F(Limits, AnAddressSpaceLimitAnywhereInTheScanEndsInTheTableOrTheMemoryError) {
  bool sanitized = false;
#if defined(__SANITIZE_ADDRESS__)
  sanitized = true;
#endif
  if (sanitized || under_emulator()) GTEST_SKIP() << "no address-space limit under ASan or an emulator";
  std::string many_lines;
  for (int copy = 0; copy < 60; ++copy) many_lines += dump;
  const fs::path big = root.write("big.sql", many_lines);
  RunOptions options;
  options.cwd = root.path();
  ASSERT_EQ(run_vexmark({"-i", big.string(), "-o", "big.json"}, options).exit_status, 0);
  const std::string big_table = root.read("big.json");
  for (int megabytes = 200; megabytes <= 400; megabytes += 20) {
    SCOPED_TRACE(megabytes);
    const RunResult r = run_limited("exec prlimit --as=" + std::to_string(megabytes * 1000000) + " --",
                                    {"-i", big.string(), "-o", "out.json"});
    EXPECT_EQ(r.signal, 0);
    const bool good = r.exit_status == 0 && read_file(work / "out.json") == big_table;
    const bool failed = r.exit_status == 1 && ends_with(r.err, "Error: Cannot allocate memory\n");
    EXPECT_TRUE(good || failed) << r.err;
    EXPECT_FALSE(has_temporary_name(work)) << listing(work);
  }
}

// `err` without the loader's lines: under an emulator the host's loader cannot
// preload the shim, says so, and the run goes on with its threads.
std::string without_loader_notes(const std::string& err) {
  std::string kept;
  std::size_t at = 0;
  while (at < err.size()) {
    const std::size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
    const std::string line = err.substr(at, end - at);
    if (line.rfind("ERROR: ld.so:", 0) != 0) kept += line;
    at = end;
  }
  return kept;
}

// A damaged compressed dump gives its decoder's error whether it is decoded on
// a thread of its own or, when none is to be had, on the scan's.
TEST_F(Limits, ADamagedCompressedDumpGivesItsErrorWithOrWithoutAThreadToDecodeIt) {
  for (const Compression format :
       {Compression::gzip, Compression::bzip2, Compression::xz, Compression::zstd}) {
    std::string damaged = compress(format, dump);
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    const fs::path file = root.write(std::string("damaged") + std::string(suffix(format)), damaged);
    SCOPED_TRACE(file.filename().string());
    const RunResult threaded = run_limited("exec", {"-i", file.string(), "-o", "out.json"});
    const RunResult alone = run_limited("exec", {"-i", file.string(), "-o", "out.json"}, threads_allowed(0));
    EXPECT_EQ(threaded.exit_status, 1) << threaded.err;
    EXPECT_NE(threaded.err.find("Error: invalid"), std::string::npos) << threaded.err;
    EXPECT_EQ(alone.exit_status, 1);
    EXPECT_EQ(without_loader_notes(alone.err), threaded.err);
  }
}

// The CPU-time limit sends SIGXCPU, which ends the run as SIGTERM does; the
// dump read from a pipe never ends, so the soft limit is met after one second
// of the scan's work, however loaded the machine (the hard one, far beyond it,
// would send SIGKILL).
TEST_F(Limits, TheCpuTimeLimitEndsTheRunByItsSignalLeavingTheOldTable) {
  const RunResult r =
      run_limited("yes 'a line of the endless dump that holds no statement' | prlimit --cpu=1:30 --core=0 --",
                  {"-i", "/dev/stdin", "-o", "out.json"});
  EXPECT_EQ(r.exit_status, 128 + SIGXCPU) << r.err;
  EXPECT_EQ(read_file(work / "out.json"), OLD_TABLE);
  EXPECT_FALSE(has_temporary_name(work));
}

}  // namespace
}  // namespace vexmark::testing
