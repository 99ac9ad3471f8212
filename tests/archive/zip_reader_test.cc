#include "platform/zip/zip_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/zip/cp437.h"
#include "platform/zip/crc32.h"
#include "platform/zip/read_all.h"
#include "support/temp_dir.h"

namespace vexmark {
namespace {

using testing::read_file;
using testing::source_path;

std::string fixture(const std::string& name) { return read_file(source_path("tests/archive/data/" + name)); }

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
  const char* fixture;
  std::uint16_t method;
};

class EveryMethod : public ::testing::TestWithParam<MethodCase> {};

TEST_P(EveryMethod, DecodesTheDumpWhateverTheReadSize) {
  std::string bytes = fixture(GetParam().fixture);
  std::string dump = fixture("dump.sql");
  MemoryByteSource source(bytes_of(bytes));
  auto archive = ZipArchive::open(source);
  ASSERT_TRUE(archive) << archive.error().message();
  ASSERT_EQ(archive.value().entry_count(), 1u);
  EXPECT_EQ(archive.value().entry(0).name, "dump.sql");
  EXPECT_EQ(archive.value().entry(0).method, GetParam().method);
  // One-byte reads make every decoder stop and resume inside its stream.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{1000}, std::size_t{8192}}) {
    auto content = read_entry(archive.value(), 0, chunk);
    ASSERT_TRUE(content) << "reads of " << chunk << ": " << content.error().message();
    EXPECT_TRUE(content.value() == dump) << "reads of " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ZipReader, EveryMethod,
    ::testing::Values(MethodCase{"method-stored.zip", 0}, MethodCase{"method-deflate.zip", 8},
                      MethodCase{"method-deflate64.zip", 9}, MethodCase{"method-bzip2.zip", 12},
                      MethodCase{"method-lzma.zip", 14}, MethodCase{"lzma-sized.zip", 14},
                      MethodCase{"lzma-unannounced-marker.zip", 14}, MethodCase{"method-zstd.zip", 93},
                      MethodCase{"method-xz.zip", 95}, MethodCase{"method-ppmd.zip", 98}),
    [](const ::testing::TestParamInfo<MethodCase>& param_info) {
      std::string name = param_info.param.fixture;
      name = name.substr(0, name.find('.'));
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

struct ContentCase {
  const char* fixture;
  const char* entry;
  std::string content;
};

TEST(ZipReader, ReadsTheContainerVariants) {
  std::string head = fixture("dump.sql").substr(0, 3000);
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
  std::string dump = fixture("dump.sql");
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
  EXPECT_TRUE(content.value() == fixture("dump.sql"));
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

TEST(ZipReader, ComputesTheZipCrc32InPieces) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32_update(0, check.data(), check.size()), 0xCBF43926u);
  EXPECT_EQ(crc32_update(crc32_update(0, check.data(), 4), check.data() + 4, 5), 0xCBF43926u);
  EXPECT_EQ(crc32_update(0, nullptr, 0), 0u);
}

TEST(ZipReader, MapsTheUpperHalfOfCodePage437) {
  EXPECT_EQ(cp437_to_utf8("A\x7f"), "A\x7f");
  EXPECT_EQ(cp437_to_utf8("\x80\x9e\xb0\xe1\xfb\xff"), "\u00c7\u20a7\u2591\u00df\u221a\u00a0");
}

enum class Stage { OpenArchive, OpenEntry, Read };

struct FailureCase {
  const char* fixture;
  Stage stage;
  std::string message;  // a part of the error's message
};

TEST(ZipReader, RefusesDamagedAndUnsupportedArchives) {
  const std::vector<FailureCase> cases = {
      {"not-a-zip.zip", Stage::OpenArchive, "not a ZIP archive"},
      {"truncated.zip", Stage::OpenArchive, "not a ZIP archive"},
      {"directory-past-end.zip", Stage::OpenArchive, "central directory lies outside the file"},
      // A prefix is taken only when the directory parses where it puts it and the
      // first local header lies where it puts it.
      {"prefix-bad-offset.zip", Stage::OpenArchive, "invalid ZIP archive: damaged central directory"},
      {"prefix-bad-directory.zip", Stage::OpenArchive, "invalid ZIP archive: damaged central directory"},
      // The classic record needs the ZIP64 one (counts at 0xFFFF) that the locator does not lead to.
      {"zip64-locator-nowhere.zip", Stage::OpenArchive,
       "invalid ZIP archive: ZIP64 end of central directory record not found"},
      {"extra-past-record.zip", Stage::OpenArchive, "extra field of entry x.sql runs past its record"},
      {"unknown-method.zip", Stage::OpenEntry, "unsupported compression method 42 in entry odd.bin"},
      {"zipcrypto.zip", Stage::OpenEntry, "password required for encrypted entry secret.sql"},
      {"aes.zip", Stage::OpenEntry, "password required for encrypted entry secret.sql"},
      {"local-name-differs.zip", Stage::OpenEntry,
       "local header of entry one.sql disagrees with the central directory"},
      {"bad-crc.zip", Stage::Read, "CRC-32 mismatch in entry bad.sql"},
      {"longer-than-declared.zip", Stage::Read, "entry long.sql holds more data than its declared size"},
      {"shorter-than-declared.zip", Stage::Read, "entry short.sql is shorter than its declared size"},
      {"corrupt-deflate.zip", Stage::Read, "corrupt deflate data"},
      {"cut-deflate.zip", Stage::Read, "compressed data ends early"},
      {"deflate64-too-far.zip", Stage::Read,
       "corrupt deflate64 data (distance reaches before the start of the data)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string bytes = fixture(c.fixture);
    MemoryByteSource source(bytes_of(bytes));
    auto archive = ZipArchive::open(source);
    if (c.stage == Stage::OpenArchive) {
      ASSERT_FALSE(archive);
      EXPECT_NE(archive.error().message().find(c.message), std::string::npos) << archive.error().message();
      continue;
    }
    ASSERT_TRUE(archive) << archive.error().message();
    auto entry = archive.value().open_entry(0);
    if (c.stage == Stage::OpenEntry) {
      ASSERT_FALSE(entry);
      EXPECT_NE(entry.error().message().find(c.message), std::string::npos) << entry.error().message();
      continue;
    }
    ASSERT_TRUE(entry) << entry.error().message();
    auto content = read_entry(archive.value(), 0);
    ASSERT_FALSE(content);
    EXPECT_NE(content.error().message().find(c.message), std::string::npos) << content.error().message();
  }
}

// Every proper prefix and every single-byte change of small archives (the fuzz seeds
// of the prefixed and locator archives among them): each must end in a clean error
// or a clean read, never a crash, a hang or a sanitizer report.
TEST(ZipReader, SurvivesEveryPrefixAndEveryByteChange) {
  for (const char* name : {"tests/archive/data/deflate64-long-codes.zip", "tests/archive/data/zip64.zip",
                           "tests/archive/data/names.zip", "tests/archive/data/descriptor.zip",
                           "tests/archive/data/lzma-sized.zip", "fuzz/corpus/zip/prefix-stub.zip",
                           "fuzz/corpus/zip/prefix-zip64.zip", "fuzz/corpus/zip/locator-like-name.zip"}) {
    SCOPED_TRACE(name);
    std::string bytes = read_file(source_path(name));
    ASSERT_TRUE(read_all_entries(bytes_of(bytes))) << read_all_entries(bytes_of(bytes)).error().message();
    for (std::size_t size = 0; size < bytes.size(); ++size)
      EXPECT_FALSE(read_all_entries(bytes_of(bytes).first(size))) << "prefix of " << size << " bytes";
    std::size_t step = bytes.size() > 2000 ? 7 : 1;
    for (std::size_t i = 0; i < bytes.size(); i += step) {
      std::string changed = bytes;
      changed[i] = static_cast<char>(changed[i] ^ 0x5A);
      (void)read_all_entries(bytes_of(changed));
    }
  }
}

}  // namespace
}  // namespace vexmark
