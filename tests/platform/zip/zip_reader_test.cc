#include "platform/zip/zip_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/core/ascii.h"
#include "platform/fs/file.h"
#include "platform/zip/methods.h"
#include "support/memory_byte_source.h"
#include "support/temp_dir.h"
#include "support/zip_read_all.h"

namespace vexmark {
namespace {

using testing::MemoryByteSource;
using testing::read_all_entries;
using testing::read_file;
using testing::source_path;

constexpr const char* DATA_DIR = "tests/platform/zip/data";

std::string fixture(const std::string& name) { return read_file(source_path(DATA_DIR) / name); }

// The dump that the method fixtures hold, which the archive stage's tests read too.
std::string dump_fixture() { return read_file(source_path("tests/archive/data/dump.sql")); }

// The fixture that holds the dump compressed with `method`, named after it.
std::string method_fixture(const CompressionMethod& method) {
  return "method-" + to_ascii_lower(method.name()) + ".zip";
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads a whole entry in reads of `chunk` bytes.
Result<std::string> read_entry(const ZipArchive& archive, std::size_t index, std::size_t chunk = 8192) {
  TRY_ASSIGN(ZipEntryReader reader, archive.open_entry(index));
  std::string out;
  std::vector<char> buffer(chunk);
  while (true) {
    TRY_ASSIGN(std::size_t n, reader.read(buffer.data(), buffer.size()));
    if (n == 0) return out;
    out.append(buffer.data(), n);
  }
}

struct MethodCase {
  std::string fixture;
  std::string_view method;  // the name of the entry's method in the table
};

// The archives that hold the dump: one per method of the table, and LZMA data
// ended by the entry's size or by an end marker that the flags do not announce.
std::vector<MethodCase> dump_archives() {
  std::vector<MethodCase> cases;
  for (const CompressionMethod& method : compression_methods())
    cases.push_back({method_fixture(method), method.name()});
  cases.push_back({"lzma-sized.zip", "LZMA"});
  cases.push_back({"lzma-unannounced-marker.zip", "LZMA"});
  return cases;
}

class EveryMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(EveryMethod, DecodesTheDumpWhateverTheReadSize) {
  std::string bytes = fixture(GetParam().fixture);
  ASSERT_FALSE(bytes.empty()) << "no fixture " << GetParam().fixture
                              << " (tests/platform/zip/data/make-fixtures)";
  std::string dump = dump_fixture();
  MemoryByteSource source(bytes_of(bytes));
  auto archive = ZipArchive::open(source);
  ASSERT_TRUE(archive) << archive.error().message();
  ASSERT_EQ(archive.value().entry_count(), 1u);
  EXPECT_EQ(archive.value().entry(0).name, "dump.sql");
  const CompressionMethod* method = find_compression_method(archive.value().entry(0).method);
  ASSERT_NE(method, nullptr);
  EXPECT_EQ(method->name(), GetParam().method);
  // One-byte reads make every decoder stop and resume inside its stream.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{1000}, std::size_t{8192}}) {
    auto content = read_entry(archive.value(), 0, chunk);
    ASSERT_TRUE(content) << "reads of " << chunk << ": " << content.error().message();
    EXPECT_TRUE(content.value() == dump) << "reads of " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(ZipReader, EveryMethod, ::testing::ValuesIn(dump_archives()),
                         [](const ::testing::TestParamInfo<MethodCase>& param_info) {
                           std::string name = param_info.param.fixture;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// A method fixture that no line of the table names would be tested by nothing.
TEST(ZipReader, HasOneMethodFixtureForEachMethodOfTheTable) {
  std::set<std::string> expected;
  for (const CompressionMethod& method : compression_methods()) expected.insert(method_fixture(method));
  std::set<std::string> found;
  for (const auto& file : std::filesystem::directory_iterator(source_path(DATA_DIR))) {
    std::string name = file.path().filename().string();
    if (name.starts_with("method-") && name.ends_with(".zip")) found.insert(name);
  }
  EXPECT_EQ(found, expected);
}

struct ContentCase {
  const char* fixture;
  const char* entry;
  std::string content;
};

TEST(ZipReader, ReadsTheContainerVariants) {
  std::string head = dump_fixture().substr(0, 3000);
  const std::vector<ContentCase> cases = {
      {"deflate64-long-codes.zip", "long.sql",
       fixture("deflate64-long-codes.bin")},          // length 285, distances 30 and 31
      {"descriptor.zip", "d.sql", head},              // sizes only in the data descriptor and the directory
      {"zip64.zip", "big.sql", "select 'small';\n"},  // ZIP64 end records and extra fields
      {"comment.zip", "c.sql", "select 'small';\n"},  // a comment holding a false end signature
  };
  for (const auto& c : cases) {
    std::string bytes = fixture(c.fixture);
    MemoryByteSource source(bytes_of(bytes));
    auto archive = ZipArchive::open(source);
    ASSERT_TRUE(archive) << c.fixture << ": " << archive.error().message();
    auto index = archive.value().find(c.entry);
    ASSERT_TRUE(index) << c.fixture;
    auto content = read_entry(archive.value(), index.value());
    ASSERT_TRUE(content) << c.fixture << ": " << content.error().message();
    EXPECT_TRUE(content.value() == c.content) << c.fixture;
  }
}

struct PrefixCase {
  const char* fixture;
  std::uint64_t prefix;
  std::vector<std::string> names;
};

// Bytes in front of the archive move every offset it gives: the directory's, each
// local header's (from the ZIP64 extra field too), the ZIP64 end record's.
TEST(ZipReader, ReadsArchivesWithBytesInFront) {
  std::string dump = dump_fixture();
  const std::vector<PrefixCase> cases = {
      {"prefix-stub.zip", 400, {"readme.txt", "dump.sql"}},  // a self-extractor's stub
      {"prefix-zip64.zip", 300, {"dump.sql"}},               // junk before a ZIP64 archive
      {"method-deflate.zip", 0, {"dump.sql"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string bytes = fixture(c.fixture);
    MemoryByteSource source(bytes_of(bytes));
    auto archive = ZipArchive::open(source);
    ASSERT_TRUE(archive) << archive.error().message();
    EXPECT_EQ(archive.value().prefix_size(), c.prefix);
    ASSERT_EQ(archive.value().entry_count(), c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(archive.value().entry(i).name, c.names[i]);
      EXPECT_TRUE(archive.value().open_entry(i)) << c.names[i];
    }
    auto content = read_entry(archive.value(), c.names.size() - 1);
    ASSERT_TRUE(content) << content.error().message();
    EXPECT_TRUE(content.value() == dump);
  }
}

// A classic end record needing no ZIP64 value, preceded by twenty bytes of the last
// entry's name that look like a ZIP64 locator: the classic record serves.
TEST(ZipReader, UsesTheClassicRecordWhenALocatorLeadsNowhere) {
  std::string bytes = fixture("locator-like-name.zip");
  ASSERT_EQ(bytes.substr(bytes.size() - 42, 4), "PK\x06\x07");
  MemoryByteSource source(bytes_of(bytes));
  auto archive = ZipArchive::open(source);
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_EQ(archive.value().prefix_size(), 0u);
  ASSERT_EQ(archive.value().entry_count(), 2u);
  EXPECT_EQ(archive.value().entry(0).name, "dump.sql");
  EXPECT_EQ(archive.value().entry(1).raw_name.substr(archive.value().entry(1).raw_name.size() - 20, 4),
            "PK\x06\x07");
  auto content = read_entry(archive.value(), 0);
  ASSERT_TRUE(content) << content.error().message();
  EXPECT_TRUE(content.value() == dump_fixture());
  auto last = read_entry(archive.value(), 1);
  ASSERT_TRUE(last) << last.error().message();
  EXPECT_EQ(last.value(), "hi\n");
}

TEST(ZipReader, RefusesAnArchiveThatCannotBeSeeked) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string archive = fixture("comment.zip");
  ASSERT_EQ(::write(fds[1], archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
  auto file = File::open_read("/proc/self/fd/" + std::to_string(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(file) << file.error().message();
  auto source = FileByteSource::open(file.value());
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().message(), "cannot read a ZIP archive from a pipe: it must be a seekable file");

  // A regular file holding the same bytes opens.
  testing::TempDir dir;
  auto path = dir.write("comment.zip", archive);
  auto regular = File::open_read(path);
  ASSERT_TRUE(regular) << regular.error().message();
  auto regular_source = FileByteSource::open(regular.value());
  ASSERT_TRUE(regular_source) << regular_source.error().message();
  EXPECT_TRUE(ZipArchive::open(regular_source.value()));
}

TEST(ZipReader, DecodesNamesAsTheFormatPrescribes) {
  std::string bytes = fixture("names.zip");
  MemoryByteSource source(bytes_of(bytes));
  auto archive = ZipArchive::open(source);
  ASSERT_TRUE(archive) << archive.error().message();
  const std::vector<std::string> expected = {
      "caf\u00e9 \u00dc.txt",   // no flag, no field: code page 437
      "na\u00efve \u2603.txt",  // the UTF-8 flag
      "na\u00efve \u2603.txt",  // a Unicode Path field whose CRC matches the stored name
      "stale.txt",              // a field left from before a rename is ignored
  };
  ASSERT_EQ(archive.value().entry_count(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(archive.value().entry(i).name, expected[i]) << i;
  auto found = archive.value().find("na\u00efve \u2603.txt");
  ASSERT_TRUE(found);
  EXPECT_EQ(found.value(), 1u);  // the first of two equal names
  EXPECT_FALSE(archive.value().find("plain.txt"));
}

enum class Stage { open_archive, open_entry, read };

struct FailureCase {
  const char* fixture;
  Stage stage;
  std::string message;
};

TEST(ZipReader, RefusesDamagedAndUnsupportedArchives) {
  const std::vector<FailureCase> cases = {
      {"not-a-zip.zip", Stage::open_archive, "not a ZIP archive: no end of central directory record"},
      {"truncated.zip", Stage::open_archive, "not a ZIP archive: no end of central directory record"},
      {"directory-past-end.zip", Stage::open_archive,
       "invalid ZIP archive: central directory lies outside the file"},
      // A prefix is taken only when the directory parses where it puts it and the
      // first local header lies where it puts it.
      {"prefix-bad-offset.zip", Stage::open_archive, "invalid ZIP archive: damaged central directory"},
      {"prefix-bad-directory.zip", Stage::open_archive, "invalid ZIP archive: damaged central directory"},
      // The classic record needs the ZIP64 one (counts at 0xFFFF) that the locator does not lead to.
      {"zip64-locator-nowhere.zip", Stage::open_archive,
       "invalid ZIP archive: ZIP64 end of central directory record not found"},
      {"extra-past-record.zip", Stage::open_archive,
       "invalid ZIP archive: extra field of entry x.sql runs past its record"},
      {"unknown-method.zip", Stage::open_entry, "unsupported compression method 42 in entry odd.bin"},
      {"zipcrypto.zip", Stage::open_entry, "password required for encrypted entry secret.sql"},
      {"aes.zip", Stage::open_entry, "password required for encrypted entry secret.sql"},
      {"local-name-differs.zip", Stage::open_entry,
       "invalid ZIP archive: local header of entry one.sql disagrees with the central directory"},
      {"bad-crc.zip", Stage::read, "CRC-32 mismatch in entry bad.sql"},
      {"longer-than-declared.zip", Stage::read,
       "invalid ZIP archive: entry long.sql holds more data than its declared size"},
      {"shorter-than-declared.zip", Stage::read,
       "invalid ZIP archive: entry short.sql is shorter than its declared size"},
      {"corrupt-deflate.zip", Stage::read, "invalid ZIP archive: corrupt deflate data"},
      {"cut-deflate.zip", Stage::read, "invalid ZIP archive: compressed data ends early"},
      {"deflate64-too-far.zip", Stage::read,
       "invalid ZIP archive: corrupt deflate64 data (distance reaches before the start of the data)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string bytes = fixture(c.fixture);
    MemoryByteSource source(bytes_of(bytes));
    auto archive = ZipArchive::open(source);
    if (c.stage == Stage::open_archive) {
      ASSERT_FALSE(archive);
      EXPECT_EQ(archive.error().message(), c.message);
      continue;
    }
    ASSERT_TRUE(archive) << archive.error().message();
    auto entry = archive.value().open_entry(0);
    if (c.stage == Stage::open_entry) {
      ASSERT_FALSE(entry);
      EXPECT_EQ(entry.error().message(), c.message);
      continue;
    }
    ASSERT_TRUE(entry) << entry.error().message();
    auto content = read_entry(archive.value(), 0);
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().message(), c.message);
  }
}

// The reader's messages, each whole; ".*" stands for an entry's name, as errors
// show it, with its control characters escaped.
bool is_reader_error(const Error& error) {
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::string> texts = {
        "not a ZIP archive: no end of central directory record",
        "multi-volume ZIP archives are not supported",
        "invalid ZIP archive: unexpected end of file",
        "invalid ZIP archive: ZIP64 end of central directory record (out of place|not found)",
        "invalid ZIP archive: central directory (lies outside the file|too small for its entry count)",
        "invalid ZIP archive: (damaged central directory|central directory record runs past the directory)",
        "invalid ZIP archive: ZIP64 extra field (too short|missing for entry .*)",
        "invalid ZIP archive: extra field of entry .* runs past its record",
        "password required for encrypted entry .*",
        "unsupported compression method [0-9]+ in entry .*",
        "invalid ZIP archive: stored entry .* has different compressed and uncompressed sizes",
        "invalid ZIP archive: local header of entry .* lies outside the file",
        "invalid ZIP archive: local header of entry .* disagrees with the central directory",
        "invalid ZIP archive: damaged local header of entry .*",
        "invalid ZIP archive: data of entry .* runs past the end of the file",
        "invalid ZIP archive: entry .* (is shorter than|holds more data than) its declared size",
        "CRC-32 mismatch in entry .*",
        "invalid ZIP archive: compressed data ends early",
        "invalid ZIP archive: (unsupported (LZMA|XZ) options|LZMA properties of unexpected size)",
    };
    for (const CompressionMethod& method : compression_methods())
      texts.push_back("invalid ZIP archive: corrupt " + std::string(method.name()) + R"( data( \(.+\))?)");
    std::vector<std::regex> compiled;
    for (const std::string& text : texts) compiled.emplace_back(text);
    return compiled;
  }();
  return error.causes().empty() && std::any_of(patterns.begin(), patterns.end(), [&](const std::regex& p) {
           return std::regex_match(error.message(), p);
         });
}

// Every proper prefix and every single-byte change of small archives (the fuzz seeds
// of the prefixed and locator archives among them): a prefix is refused; a changed
// archive either reads every entry to the same content as the unchanged one or is
// refused with one of the reader's own messages. Nothing else: no crash, no hang,
// no sanitizer report, no content that differs.
TEST(ZipReader, RefusesEveryPrefixAndReadsOrRefusesEveryByteChange) {
  for (const char* name :
       {"tests/platform/zip/data/deflate64-long-codes.zip", "tests/platform/zip/data/zip64.zip",
        "tests/platform/zip/data/names.zip", "tests/platform/zip/data/descriptor.zip",
        "tests/platform/zip/data/lzma-sized.zip", "fuzz/corpus/zip/seed-prefix-stub.zip",
        "fuzz/corpus/zip/seed-prefix-zip64.zip", "fuzz/corpus/zip/seed-locator-like-name.zip"}) {
    SCOPED_TRACE(name);
    std::string bytes = read_file(source_path(name));
    auto unchanged = read_all_entries(bytes_of(bytes));
    ASSERT_TRUE(unchanged) << unchanged.error().message();
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      auto cut = read_all_entries(bytes_of(bytes).first(size));
      ASSERT_FALSE(cut) << "prefix of " << size << " bytes";
      EXPECT_TRUE(is_reader_error(cut.error()))
          << "prefix of " << size << " bytes: " << cut.error().message();
    }
    std::size_t step = bytes.size() > 2000 ? 7 : 1;
    for (std::size_t i = 0; i < bytes.size(); i += step) {
      std::string changed = bytes;
      changed[i] = static_cast<char>(changed[i] ^ 0x5A);
      auto read = read_all_entries(bytes_of(changed));
      if (read)
        EXPECT_EQ(read.value(), unchanged.value()) << "byte " << i << " changed";
      else
        EXPECT_TRUE(is_reader_error(read.error())) << "byte " << i << " changed: " << read.error().message();
    }
  }
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}
std::uint16_t u16_at(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(u32_at(bytes, at) & 0xFFFF);
}

// The bytes of a classic archive without a comment that the reader must not pass
// over: every signature, each entry's CRC-32, sizes and local header offset, and
// the entry count, size and offset of the directory.
std::vector<std::size_t> bytes_that_matter(const std::string& bytes) {
  std::vector<std::size_t> at;
  auto field = [&at](std::size_t offset, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) at.push_back(offset + i);
  };
  const std::size_t end = bytes.size() - 22;
  field(end, 4);       // end record signature
  field(end + 10, 2);  // entry count
  field(end + 12, 8);  // directory size and offset
  std::size_t header = u32_at(bytes, end + 16);
  for (std::uint16_t i = 0; i < u16_at(bytes, end + 10); ++i) {
    field(header, 4);                      // central header signature
    field(header + 16, 12);                // CRC-32, compressed and uncompressed size
    field(header + 42, 4);                 // local header offset
    field(u32_at(bytes, header + 42), 4);  // local header signature
    header += 46;
    header +=
        std::size_t{u16_at(bytes, header - 18)} + u16_at(bytes, header - 16) + u16_at(bytes, header - 14);
  }
  return at;
}

TEST(ZipReader, RefusesAChangeToAnySignatureSizeChecksumOrOffset) {
  // Stored entries, whose two sizes must agree, a few bytes apart.
  std::string bytes = fixture("first-wins.zip");
  ASSERT_TRUE(read_all_entries(bytes_of(bytes)));
  std::vector<std::size_t> positions = bytes_that_matter(bytes);
  ASSERT_EQ(positions.size(), 14 + 3 * 24u);
  for (std::size_t i : positions) {
    std::string changed = bytes;
    changed[i] = static_cast<char>(changed[i] ^ 0x5A);
    auto read = read_all_entries(bytes_of(changed));
    EXPECT_FALSE(read) << "byte " << i << " changed";
  }
}

}  // namespace
}  // namespace vexmark
