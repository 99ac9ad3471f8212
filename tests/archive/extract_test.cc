#include "archive/extract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/io/byte_stream.h"
#include "support/temp_dir.h"
#include "support/zip_fixtures.h"

namespace vexmark {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::source_path;
using testing::TempDir;

fs::path fixture(const std::string& name) { return testing::zip_fixture(name); }

// The whole stage at once: opens the SQL entry and decodes it to its file,
// returning the file's path. A failed extraction leaves the name as it was.
Result<fs::path> extract_zip(const fs::path& archive, const fs::path& directory,
                             const std::function<Status(const std::string& name)>& accept_name) {
  TRY_ASSIGN(SqlEntry entry, open_sql_entry(archive, directory, accept_name, true));
  TRY(entry.decode());
  return entry.path();
}

// The stage as the local-archive route calls it: into the working directory, any name accepted.
Result<fs::path> extract_here(const fs::path& archive) {
  return extract_zip(archive, fs::current_path(), [](const std::string&) { return Status(); });
}

// Runs each test inside a fresh working directory, since that is where the stage writes.
class Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(previous_); }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      names.push_back(fs::relative(e.path(), dir_.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  fs::path previous_;
};

struct SelectCase {
  const char* fixture;
  const char* written;  // the one file the stage leaves in the working directory
  std::string content;
};

TEST_F(Extract, WritesTheFirstSqlEntryUnderItsName) {
  const std::vector<SelectCase> cases = {
      {"method-deflate.zip", "dump.sql", read_file(fixture("dump.sql"))},
      {"first-wins.zip", "a.sql", "first\n"},            // b.sql comes later and is never looked at
      {"later-broken.zip", "a.sql", "first\n"},          // nor is a broken entry after the selected one
      {"bare-suffix.zip", ".sql", "select 'small';\n"},  // a name of exactly the four suffix bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto path = extract_here(fixture(c.fixture));
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(path.value(), fs::current_path() / c.written);
    EXPECT_EQ(files(), std::vector<std::string>{c.written});
    EXPECT_TRUE(read_file(path.value()) == c.content);
    fs::remove(path.value());
  }
}

TEST_F(Extract, WritesIntoAnExistingDirectoryButCreatesNone) {
  auto missing = extract_here(fixture("subdir.zip"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Cannot open the directory " + (fs::current_path() / "dump").string() +
                                           ": No such file or directory");
  EXPECT_TRUE(files().empty());

  fs::create_directory("dump");
  auto path = extract_here(fixture("subdir.zip"));
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(path.value(), fs::current_path() / "dump/world.sql");
  EXPECT_EQ(read_file("dump/world.sql"), "select 'small';\n");
}

TEST_F(Extract, OverwritesAnExistingFileFromItsStart) {
  testing::write_file("a.sql", std::string(10000, '#'));
  ASSERT_TRUE(extract_here(fixture("first-wins.zip")));
  EXPECT_EQ(read_file("a.sql"), "first\n");
}

struct FailCase {
  const char* fixture;
  std::string message;  // the whole message
};

TEST_F(Extract, FailsWithoutWritingAnything) {
  const std::vector<FailCase> cases = {
      {"empty.zip", "No SQL file found in zip"},
      {"no-sql.zip", "No SQL file found in zip"},  // world.SQL and the directory backup.sql/ do not count
      {"unknown-method.zip", "unsupported compression method 42 in entry odd.bin"},
      {"encrypted-first.zip", "password required for encrypted entry locked.txt"},
      {"not-a-zip.zip", "not a ZIP archive: no end of central directory record"},
      {"missing.zip", "Cannot open " + fixture("missing.zip").string() + ": No such file or directory"},
      {"traversal-parent.zip",
       "refusing to extract entry ../world.sql: its name leaves the working directory"},
      {"traversal-inner.zip",
       "refusing to extract entry dump/../../world.sql: its name leaves the working directory"},
      {"traversal-absolute.zip",
       "refusing to extract entry /world.sql: its name leaves the working directory"},
      {"nul-name.zip", "refusing to extract entry world\\x00.sql: its name leaves the working directory"},
  };
  fs::create_directory("dump");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto path = extract_here(fixture(c.fixture));
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message(), c.message);
    EXPECT_TRUE(path.error().causes().empty());
    EXPECT_EQ(files(), std::vector<std::string>{"dump"});
  }
}

TEST_F(Extract, NeverWritesOverTheArchiveItReads) {
  // A download named like the entry it holds: extracting must not destroy it.
  fs::copy_file(fixture("method-deflate.zip"), "dump.sql");
  const std::string archive = read_file("dump.sql");
  auto path = extract_here("dump.sql");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(), "refusing to extract entry dump.sql over the archive it comes from");
  EXPECT_EQ(read_file("dump.sql"), archive);
}

TEST_F(Extract, LeavesNothingWhenTheChecksumFails) {
  auto path = extract_here(fixture("bad-crc.zip"));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(), "CRC-32 mismatch in entry bad.sql");
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(Extract, KeepsAnOlderFileOfTheNameWhenTheChecksumFails) {
  testing::write_file("bad.sql", "the dump of an earlier run\n");
  ASSERT_FALSE(extract_here(fixture("bad-crc.zip")));
  EXPECT_EQ(read_file("bad.sql"), "the dump of an earlier run\n");
  EXPECT_EQ(files(), std::vector<std::string>{"bad.sql"});
}

TEST_F(Extract, ReplacesALinkAtTheEntrysNameInsteadOfWritingThroughIt) {
  TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "important.txt";
  testing::write_file(victim, "precious\n");
  fs::create_symlink(victim, "dump.sql");
  auto path = extract_here(fixture("method-deflate.zip"));
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(read_file(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink("dump.sql"));
  EXPECT_EQ(read_file("dump.sql"), read_file(fixture("dump.sql")));
}

TEST_F(Extract, FollowsNoLinkInTheEntrysDirectory) {
  // subdir.zip holds dump/world.sql: a link named dump must not lead it elsewhere.
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), "dump");
  auto path = extract_here(fixture("subdir.zip"));
  ASSERT_FALSE(path);
  // The link is no directory to a walk that follows none.
  EXPECT_EQ(path.error().message(),
            "Cannot open the directory " + (fs::current_path() / "dump").string() + ": Not a directory");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(Extract, StopsBeforeWritingWhenTheNameIsNotAccepted) {
  auto path = extract_zip(fixture("method-deflate.zip"), fs::current_path(),
                          [](const std::string& name) { return Status(Error("not " + name)); });
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(), "not dump.sql");
  EXPECT_EQ(files(), std::vector<std::string>{});
}

// Opens the entry of `archive` to be written into the working directory.
Result<SqlEntry> open_here(const fs::path& archive) {
  return open_sql_entry(
      archive, fs::current_path(), [](const std::string&) { return Status(); }, true);
}

// Reads at most `limit` bytes of `stream`, then "error: " and the message if
// it fails before.
std::string read_up_to(ByteStream& stream, std::size_t limit) {
  std::string text;
  char buffer[1000];
  while (text.size() < limit) {
    Result<std::size_t> got = stream.read(buffer, std::min(sizeof buffer, limit - text.size()));
    if (!got) return text + "error: " + got.error().message();
    if (got.value() == 0) break;
    text.append(buffer, got.value());
  }
  return text;
}

// Decodes `entry` for `consume` as the run does: on a thread of its own.
Status decode_alongside(SqlEntry& entry, const std::function<void(ByteStream&)>& consume) {
  EXPECT_TRUE(entry.start_decoding());
  consume(entry.stream());
  return entry.finish_stream();
}

// Whether the working directory's file system gives a file its room ahead.
bool gives_room_ahead() {
  const int fd = ::open(".probe", O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  const bool gives = fd >= 0 && ::fallocate(fd, 0, 0, 4096) == 0;
  if (fd >= 0) ::close(fd);
  ::unlink(".probe");
  return gives;
}

// The decoder, the dump's writer and a reader share the decoded chunks: the
// reader gets the bytes it asks for, and the dump is written whole whatever it
// takes, having been given its size before the first chunk came where the
// file system can.
TEST_F(Extract, ADumpDecodedAlongsideAReaderIsWrittenWholeWhateverTheReaderTakes) {
  const std::string dump = read_file(fixture("dump.sql"));
  for (const char* archive : {"method-deflate.zip", "method-stored.zip", "method-zstandard.zip"}) {
    for (const std::size_t limit : {std::size_t{0}, std::size_t{10}, dump.size() + 1}) {
      SCOPED_TRACE(std::string(archive) + " " + std::to_string(limit));
      Result<SqlEntry> entry = open_here(fixture(archive));
      ASSERT_TRUE(entry) << entry.error().message();
      std::string read;
      std::optional<std::uintmax_t> size_while_read;
      Status decoded = decode_alongside(entry.value(), [&](ByteStream& stream) {
        read = read_up_to(stream, limit);
        for (const auto& file : fs::directory_iterator(fs::current_path()))
          size_while_read = file.file_size();
      });
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_TRUE(read == dump.substr(0, limit));
      EXPECT_EQ(files(), std::vector<std::string>{"dump.sql"});
      EXPECT_TRUE(read_file("dump.sql") == dump);
      // The temporary file, while read: its whole size, or what the writer had
      // written of it on a file system that gives no room ahead.
      ASSERT_TRUE(size_while_read);
      if (limit > 0 && gives_room_ahead()) {
        EXPECT_EQ(*size_while_read, dump.size());
      } else {
        EXPECT_LE(*size_while_read, dump.size());
      }
      fs::remove("dump.sql");
    }
  }
}

// A faulty entry gives its error to the reader after the bytes decoded before
// it, and to the caller whatever the reader took; no dump is left.
TEST_F(Extract, AFaultyEntryDecodedAlongsideAReaderGivesItsErrorAndLeavesNothing) {
  const std::vector<FailCase> cases = {
      {"bad-crc.zip", "CRC-32 mismatch in entry bad.sql"},
      {"cut-deflate.zip", "invalid ZIP archive: compressed data ends early"},
  };
  for (const auto& c : cases) {
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1} << 30}) {
      SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(limit));
      std::string read;
      Status decoded;
      {
        Result<SqlEntry> entry = open_here(fixture(c.fixture));
        ASSERT_TRUE(entry) << entry.error().message();
        decoded =
            decode_alongside(entry.value(), [&](ByteStream& stream) { read = read_up_to(stream, limit); });
      }  // the temporary file goes with the entry
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().message(), c.message);
      if (limit > 0) {
        EXPECT_TRUE(read.ends_with("error: " + c.message)) << read;
      }
      EXPECT_EQ(files(), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace vexmark
