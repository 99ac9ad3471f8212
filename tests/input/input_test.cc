// The input stage: which route a local input takes, and the dump each route
// opens as one stream, with its status lines, its size and its errors.

#include "input/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/stderr_capture.h"
#include "support/temp_dir.h"

namespace vexmark {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using testing::read_file;
using testing::source_path;
using testing::StderrCapture;
using testing::TempDir;

TEST(InputRoute, OnlyALowerCaseZipExtensionIsExtractedByName) {
  struct Case {
    const char* input;
    bool zip;
  };
  const Case cases[] = {
      {"world.zip", true},       {"/data/world.zip", true},
      {"archive.tar.zip", true}, {"dir.zip/world.zip", true},
      {"world.ZIP", false},      {"world.Zip", false},
      {"dump.sql", false},       {"dump", false},
      {"dump.", false},          {".zip", false},
      {"dir/.zip", false},       {"dir.zip/dump", false},
      {"world.zip.sql", false},  {"..zip", true},
      {"world.zip/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_zip_input(c.input), c.zip) << c.input;
  }
}

TEST(InputRoute, AnArchiveBeginsWithOneOfThreeSignatures) {
  struct Case {
    std::string head;
    bool zip;
  };
  const Case cases[] = {
      {"PK\x03\x04\x14\x00"s, true},    // a local file header
      {"PK\x05\x06\x00\x00"s, true},    // the end record of an empty archive
      {"PK\x07\x08PK\x03\x04"s, true},  // the marker of a split archive in one piece
      {"PK\x01\x02"s, false},           // a central directory header never comes first
      {"PK\x03"s, false},
      {"PK", false},
      {"PKZIP notes", false},
      {"pk\x03\x04"s, false},
      {" PK\x03\x04"s, false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(begins_with_zip_signature(c.head), c.zip) << c.head;
}

// A small dump, and the same compressed by gzip and zstd with their defaults.
constexpr std::string_view DUMP = "-- a dump\nINSERT INTO `weenie` VALUES (1,'a',10,'t');\n";
constexpr std::string_view DUMP_GZ =
    "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03\xD3\xD5\x55\x48\x54\x48\x29\xCD\x2D\xE0\xF2\xF4\x0B\x76\x0D"
    "\x0A\x51\xF0\xF4\x0B\xF1\x57\x48\x28\x4F\x4D\xCD\xCB\x4C\x4D\x50\x08\x73\xF4\x09\x75\x0D\x56\xD0\x30"
    "\xD4\x51\x4F\x54\xD7\x31\x34\xD0\x51\x2F\x51\xD7\xB4\xE6\x02\x00\xE3\x67\x59\x9E\x36\x00\x00\x00"sv;
constexpr std::string_view DUMP_ZST =
    "\x28\xB5\x2F\xFD\x24\x36\xB1\x01\x00\x2D\x2D\x20\x61\x20\x64\x75\x6D\x70\x0A\x49\x4E\x53\x45\x52\x54"
    "\x20\x49\x4E\x54\x4F\x20\x60\x77\x65\x65\x6E\x69\x65\x60\x20\x56\x41\x4C\x55\x45\x53\x20\x28\x31\x2C"
    "\x27\x61\x27\x2C\x31\x30\x2C\x27\x74\x27\x29\x3B\x0A\xE9\xFC\x2D\x9B"sv;

TEST(InputRoute, AnInputIsAnArchiveByItsNameOrByItsFirstBytes) {
  TempDir dir;
  const std::string archive = read_file(source_path("examples/sample-world.zip"));
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no such file
    bool archive;
  };
  const Case cases[] = {
      {"world.zip", std::nullopt, true},  // by its name, whether or not it opens
      {"world.zip", "text", true},
      {"world.dat", archive, true},
      {"world", "PK\x05\x06"s, true},
      {"dump.sql", std::string(DUMP), false},
      {"dump.gz", std::string(DUMP_GZ), false},
      {"dump.dat", "PK\x03\n"s, false},
      {"absent.sql", std::nullopt, false},  // a dump whose open fails after its status line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / c.name);
    if (c.bytes) dir.write(c.name, *c.bytes);
    StderrCapture capture;
    EXPECT_EQ(LocalInput::examine(dir / c.name).is_archive(), c.archive);
    EXPECT_EQ(capture.text(), "");  // nothing is said before the route is known
  }
}

// Reads `input`'s stream to its end in reads of `piece` bytes, as a reader
// that stops when the stream fails.
Result<std::string> read_all(Input& input, std::size_t piece = 5) {
  std::string text;
  std::vector<char> buffer(piece);
  while (true) {
    TRY_ASSIGN(std::size_t n, input.stream().read(buffer.data(), buffer.size()));
    if (n == 0) return text;
    text.append(buffer.data(), n);
  }
}

// Opens the file or FIFO `path` as a dump, with its status line.
Result<Input> open_local_dump(const std::filesystem::path& path) {
  LocalInput local = LocalInput::examine(path);
  EXPECT_FALSE(local.is_archive());
  return open_dump(std::move(local));
}

TEST(InputDump, PlainAndCompressedFilesGiveTheDumpWithTheirOwnSize) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string_view bytes;
    bool compressed;
  };
  const Case cases[] = {
      {"dump.sql", DUMP, false},
      {"dump.sql.gz", DUMP_GZ, true},
      {"dump.sql.zst", DUMP_ZST, true},
      {"dump", DUMP_GZ, true},  // known by its magic, not its name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir.write(c.name, c.bytes);
    StderrCapture capture;
    Result<Input> input = open_local_dump(path);
    ASSERT_TRUE(input) << input.error().message();
    EXPECT_EQ(capture.text(), "Parsing SQL file: " + path.string() + "\n");
    EXPECT_EQ(input.value().shown_path(), path);
    EXPECT_EQ(input.value().size(), c.bytes.size());
    // A compressed file is random access to no reader of the dump.
    EXPECT_EQ(input.value().plain_file() != nullptr, !c.compressed);
    EXPECT_EQ(bool(input.value().position()), c.compressed);
    EXPECT_EQ(input.value().plain_file_offset(), 0u);

    Result<std::string> text = read_all(input.value());
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(text.value(), DUMP);
    // The bar of a compressed file ends at the file's size.
    if (c.compressed) {
      EXPECT_EQ(input.value().position()(), c.bytes.size());
    } else {
      EXPECT_EQ(input.value().plain_file_offset(), DUMP.size());
    }
    EXPECT_TRUE(input.value().finish(false));
  }
}

// A plain file's readers that read at offsets of their own take over where
// the stream stands, in the very file the stream reads.
TEST(InputDump, APlainFileIsOpenForReadsAtTheirOwnOffsets) {
  TempDir dir;
  const std::filesystem::path path = dir.write("dump.sql", DUMP);
  Result<Input> input = open_local_dump(path);
  ASSERT_TRUE(input);
  char head[3] = {};
  ASSERT_EQ(input.value().stream().read(head, sizeof head).value(), sizeof head);
  EXPECT_EQ(input.value().plain_file_offset(), sizeof head);
  File* file = input.value().plain_file();
  ASSERT_NE(file, nullptr);
  std::string rest(DUMP.size() - sizeof head, '\0');
  ASSERT_EQ(file->read_at(rest.data(), rest.size(), input.value().plain_file_offset()).value(), rest.size());
  EXPECT_EQ(std::string(head, sizeof head) + rest, DUMP);
}

// A FIFO whose writer has put `bytes` in it and gone: the reader opening it
// gets them and then the end.
class FilledFifo {
 public:
  FilledFifo(const std::filesystem::path& path, const std::string& bytes) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    writer_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(writer_, 0);
    EXPECT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  FilledFifo(const FilledFifo&) = delete;
  FilledFifo& operator=(const FilledFifo&) = delete;
  ~FilledFifo() { close_writer(); }

  // Once the reader has it open, the writer goes, so that the reader meets the end.
  void close_writer() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

 private:
  std::filesystem::path path_;
  int writer_ = -1;
};

TEST(InputDump, APipeGivesItsFirstBytesOnceAndNoSize) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    bool compressed;
  };
  const Case cases[] = {
      {"plain", std::string(DUMP), false},
      {"plain after a line beginning with PK", "PK\x03\n" + std::string(DUMP), false},
      {"gzip", std::string(DUMP_GZ), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = dir / "fifo";
    std::filesystem::remove(path);
    FilledFifo fifo(path, c.bytes);
    Result<Input> input = open_local_dump(path);
    fifo.close_writer();
    ASSERT_TRUE(input) << input.error().message();
    EXPECT_EQ(input.value().size(), std::nullopt);
    EXPECT_EQ(input.value().plain_file(), nullptr);
    Result<std::string> text = read_all(input.value(), 1);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(text.value(), c.compressed ? DUMP : c.bytes);
    EXPECT_TRUE(input.value().finish(false));
  }
}

// Opens `path` by the route it takes, as the driver does, any dump name accepted.
Result<Input> open_by_route(const std::filesystem::path& path, const std::filesystem::path& directory) {
  LocalInput local = LocalInput::examine(path);
  if (local.is_archive())
    return open_archive(
        std::move(local), directory, [](const std::string&) { return Status(); }, true);
  return open_dump(std::move(local));
}

TEST(InputDump, AnInputThatCannotBeOpenedFailsAfterItsStatusLine) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.sql");
  std::filesystem::create_directory(dir / "folder.zip");
  const std::string shown = (dir / "dump ").string() + "\xEF\xBF\xBD.sql";
  struct Case {
    std::string name;
    std::string status;
    std::string error;
  };
  const Case cases[] = {
      {"absent.sql", "Parsing SQL file: {}\n", "Cannot open {}: No such file or directory"},
      {"folder.sql", "Parsing SQL file: {}\n", "Cannot read {}: Is a directory"},
      {"absent.zip", "Extracting {}...\n", "Cannot open {}: No such file or directory"},
      {"folder.zip", "Extracting {}...\n", "Cannot read {}: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    StderrCapture capture;
    Result<Input> input = open_by_route(path, dir.path());
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error().message(), fmt::format(fmt::runtime(c.error), path));
    EXPECT_EQ(capture.text(), fmt::format(fmt::runtime(c.status), path));
  }
  // A name that is no UTF-8 is shown as text, in the status line and the error alike.
  StderrCapture capture;
  Result<Input> input = open_by_route(dir / "dump \xFF.sql", dir.path());
  ASSERT_FALSE(input);
  EXPECT_EQ(capture.text(), "Parsing SQL file: " + shown + "\n");
  EXPECT_EQ(input.error().message(), "Cannot open " + shown + ": No such file or directory");
}

// A gzip file cut before its end: the decoder's error, not the reader's.
TEST(InputDump, TheDecodersErrorWinsOverTheReadersOnce) {
  TempDir dir;
  const std::filesystem::path path = dir.write("dump.sql.gz", DUMP_GZ.substr(0, DUMP_GZ.size() - 8));
  Result<Input> input = open_local_dump(path);
  ASSERT_TRUE(input);
  char first[4];
  ASSERT_TRUE(input.value().stream().read(first, sizeof first));  // the reader stops here, failing
  const Status finished = input.value().finish(true);
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().message(), "invalid gzip data: compressed data ends early");
  // An intact file has no error of its own to give.
  Result<Input> intact = open_local_dump(dir.write("intact.sql.gz", DUMP_GZ));
  ASSERT_TRUE(intact);
  ASSERT_TRUE(intact.value().stream().read(first, sizeof first));
  EXPECT_TRUE(intact.value().finish(true));
}

TEST(InputArchive, TheDumpIsReadAsItIsDecodedAndWrittenOnlyWhenAsked) {
  const std::filesystem::path archive = source_path("examples/sample-world.zip");
  const std::string dump = read_file(source_path("examples/sample-world.sql"));
  for (const bool write : {true, false}) {
    SCOPED_TRACE(write);
    TempDir dir;
    std::vector<std::string> names;
    StderrCapture capture;
    Result<Input> input = open_archive(
        archive, dir.path(),
        [&](const std::string& name) {
          names.push_back(name);
          return Status();
        },
        write);
    ASSERT_TRUE(input) << input.error().message();
    const std::filesystem::path written = dir / "sample-world.sql";
    EXPECT_EQ(capture.text(),
              "Extracting " + archive.string() + "...\nParsing SQL file: " + written.string() + "\n");
    EXPECT_EQ(names, std::vector<std::string>{"sample-world.sql"});
    EXPECT_EQ(input.value().shown_path(), written);
    EXPECT_EQ(input.value().size(), dump.size());
    EXPECT_EQ(input.value().plain_file(), nullptr);
    EXPECT_FALSE(input.value().position());
    Result<std::string> text = read_all(input.value(), 4096);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(text.value(), dump);
    EXPECT_TRUE(input.value().finish(false));
    EXPECT_EQ(std::filesystem::exists(written), write);
    if (write) {
      EXPECT_EQ(read_file(written), dump);
    }
  }
}

// A reader that stops early leaves the dump written whole, as without it.
TEST(InputArchive, AReaderThatFailsLeavesTheDumpWrittenWhole) {
  TempDir dir;
  StderrCapture capture;
  Result<Input> input = open_archive(
      LocalInput::examine(source_path("examples/sample-world.zip")), dir.path(),
      [](const std::string&) { return Status(); }, true);
  ASSERT_TRUE(input);
  char first[16];
  ASSERT_TRUE(input.value().stream().read(first, sizeof first));
  EXPECT_TRUE(input.value().finish(true));
  EXPECT_EQ(read_file(dir / "sample-world.sql"), read_file(source_path("examples/sample-world.sql")));
}

TEST(InputArchive, ARefusedNameMakesNothing) {
  TempDir dir;
  StderrCapture capture;
  Result<Input> input = open_archive(
      source_path("examples/sample-world.zip"), dir.path(),
      [](const std::string& name) { return Status(Error("not " + name)); }, true);
  ASSERT_FALSE(input);
  EXPECT_EQ(input.error().message(), "not sample-world.sql");
  // No status line for a scan that never begins.
  EXPECT_EQ(capture.text().find("Parsing"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace vexmark
