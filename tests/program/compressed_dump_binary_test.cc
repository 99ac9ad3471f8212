// Compressed dumps seen through the program: the tables of the plain dump, the
// decoder's error for a damaged file, and plain input that only looks compressed.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/compressed_fixture.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace vexmark::testing {
namespace {

constexpr Compression FORMATS[] = {Compression::gzip, Compression::zstd, Compression::xz, Compression::bzip2};

// A dump of the project's own: CRLF line ends, a name that is not ASCII, a
// comment longer than any buffer of the reader or the decoders, and a row in its
// first bytes, so that a byte lost while looking for a magic loses a creature.
std::string small_dump() {
  return "INSERT INTO `weenie` VALUES (200,'olthoi',10,'Olthoi Soldier'),"
         "(201,'w\xC3\xA4"
         "chter',10,'W\xC3\xA4"
         "chter des Hains'),(202,'club',6,'Club');\r\n"
         "INSERT INTO `weenie_properties_int` VALUES (1,200,2,92),(2,201,2,31),(3,202,2,1);\r\n"
         "INSERT INTO `weenie_properties_float` VALUES (1,200,64,0.4),(2,200,67,1.5),(3,201,65,0.8),"
         "(4,202,64,0.2);\r\n"
         "-- " +
         std::string(200000, 'x') +
         "\r\n"
         "-- end of the small dump for the compressed input tests\r\n";
}

std::string base_dump() { return read_file(source_path("tests/archive/data/dump.sql")); }

// What one run left: its report and the two tables.
struct Outcome {
  RunResult run;
  std::string json;
  std::string binary;
};

Outcome scan(const TempDir& dir, const std::string& input, const std::string& stdin_data = "",
             const std::map<std::string, std::optional<std::string>>& env = {}) {
  RunOptions options;
  options.cwd = dir.path();
  options.stdin_data = stdin_data;
  options.env = env;
  Outcome outcome{run_vexmark({"-i", input, "-o", "out.json", "-b", "out.bin"}, options),
                  dir.read("out.json"), dir.read("out.bin")};
  std::filesystem::remove(dir / "out.json");
  std::filesystem::remove(dir / "out.bin");
  return outcome;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(CompressedDumpThroughTheProgram, GivesTheTablesOfThePlainDumpInEveryFormat) {
  const std::pair<const char*, std::string> dumps[] = {{"small", small_dump()}, {"base", base_dump()}};
  for (const auto& [dump_name, content] : dumps) {
    TempDir dir;
    dir.write("dump.sql", content);
    const Outcome plain = scan(dir, "dump.sql");
    ASSERT_EQ(plain.run.exit_status, 0) << plain.run.err;
    ASSERT_NE(plain.json.find("resists"), std::string::npos) << plain.json;
    for (Compression format : FORMATS) {
      for (std::size_t parts : {std::size_t{1}, std::size_t{2}}) {
        const std::string name = "dump-" + std::to_string(parts) + ".sql" + std::string(suffix(format));
        SCOPED_TRACE(std::string(dump_name) + " " + name);
        dir.write(name, compress(format, content, parts));
        const Outcome decoded = scan(dir, name);
        EXPECT_EQ(decoded.run.exit_status, 0);
        EXPECT_EQ(decoded.run.err, replaced(plain.run.err, "dump.sql", name));
        EXPECT_TRUE(decoded.json == plain.json);
        EXPECT_TRUE(decoded.binary == plain.binary);
      }
    }
  }
}

TEST(CompressedDumpThroughTheProgram, FailsWithTheDecodersErrorAndWritesNoTable) {
  struct Case {
    Compression format;
    bool cut;  // cut in half, or else the last byte flipped
    std::string error;
  };
  const Case cases[] = {
      {Compression::gzip, true, "invalid gzip data: compressed data ends early"},
      {Compression::gzip, false,
       "invalid gzip data: CRC-32 or length of a member does not match its content"},
      {Compression::zstd, true, "invalid Zstandard data: compressed data ends early"},
      {Compression::zstd, false, "invalid Zstandard data: Restored data doesn't match checksum"},
      {Compression::xz, true, "invalid XZ data: compressed data ends early"},
      {Compression::xz, false, "invalid XZ data: corrupt data"},
      {Compression::bzip2, true, "invalid bzip2 data: compressed data ends early"},
      {Compression::bzip2, false, "invalid bzip2 data: corrupt data"},
  };
  const std::string content = base_dump();
  for (const Case& c : cases) {
    const std::string name = "dump.sql" + std::string(suffix(c.format));
    SCOPED_TRACE(name + (c.cut ? " cut" : " flipped"));
    TempDir dir;
    std::string file = compress(c.format, content);
    if (c.cut) {
      file.resize(file.size() / 2);
    } else {
      file.back() = static_cast<char>(~file.back());
    }
    dir.write(name, file);
    const Outcome outcome = scan(dir, name);
    EXPECT_EQ(outcome.run.exit_status, 1);
    EXPECT_EQ(outcome.run.err, "Parsing SQL file: " + name + "\nError: " + c.error + "\n");
    EXPECT_EQ(outcome.run.out, "");
    EXPECT_FALSE(dir.exists("out.json"));
    EXPECT_FALSE(dir.exists("out.bin"));
  }
}

// The magic is read from the pipe before the scan: what was read must still be scanned.
TEST(CompressedDumpThroughTheProgram, ReadsPlainAndCompressedDumpsFromAPipe) {
  TempDir dir;
  const std::string content = small_dump();
  dir.write("dump.sql", content);
  const Outcome plain = scan(dir, "dump.sql");
  ASSERT_EQ(plain.run.exit_status, 0) << plain.run.err;
  for (const std::string& piped :
       {content, compress(Compression::gzip, content, 2), compress(Compression::zstd, content)}) {
    const Outcome outcome = scan(dir, "/dev/stdin", piped);
    EXPECT_EQ(outcome.run.exit_status, 0) << outcome.run.err;
    EXPECT_TRUE(outcome.json == plain.json);
    EXPECT_TRUE(outcome.binary == plain.binary);
  }
}

// Each file both by its name and through a pipe, as `-i /dev/stdin`.
struct Given {
  const char* how;
  Outcome outcome;
};

std::vector<Given> scan_file_and_pipe(const TempDir& dir, const std::string& name, const std::string& file,
                                      const std::map<std::string, std::optional<std::string>>& env = {}) {
  dir.write(name, file);
  std::vector<Given> given;
  given.push_back({"file", scan(dir, name, "", env)});
  given.push_back({"pipe", scan(dir, "/dev/stdin", file, env)});
  return given;
}

TEST(CompressedDumpThroughTheProgram, ReadsWhatTheFormatsOwnToolsReadFromAFileAndAPipe) {
  TempDir dir;
  const std::string content = small_dump();
  dir.write("dump.sql", content);
  const Outcome plain = scan(dir, "dump.sql");
  ASSERT_EQ(plain.run.exit_status, 0) << plain.run.err;
  struct Case {
    Compression format;
    const char* what;
    std::string file;
    std::string note;  // the debug record of what was passed over, if any
  };
  const Case cases[] = {
      {Compression::zstd, "a skippable frame first",
       zstd_skippable_frame("index", 7) + compress(Compression::zstd, content, 2), ""},
      {Compression::bzip2, "an empty stream first",
       compress(Compression::bzip2, "") + compress(Compression::bzip2, content), ""},
      {Compression::gzip, "zero bytes after the last member",
       compress(Compression::gzip, content) + std::string(512, '\0'),
       "ignoring 512 zero bytes after the last gzip member"},
      {Compression::bzip2, "zero bytes after the last stream",
       compress(Compression::bzip2, content) + std::string(10240, '\0'),
       "ignoring 10240 zero bytes after the last bzip2 stream"},
      {Compression::xz, "stream padding", compress(Compression::xz, content) + std::string(512, '\0'), ""},
  };
  for (const Case& c : cases) {
    const std::string name = "dump.sql" + std::string(suffix(c.format));
    for (const Given& given : scan_file_and_pipe(dir, name, c.file, {{"VEXMARK_LOG", "debug"}})) {
      SCOPED_TRACE(std::string(c.what) + " " + given.how);
      EXPECT_EQ(given.outcome.run.exit_status, 0) << given.outcome.run.err;
      EXPECT_TRUE(given.outcome.json == plain.json);
      EXPECT_TRUE(given.outcome.binary == plain.binary);
      if (!c.note.empty()) {
        EXPECT_NE(given.outcome.run.err.find("[debug] " + c.note + "\n"), std::string::npos)
            << given.outcome.run.err;
      }
    }
  }
}

// A file whose content begins with a line that is not UTF-8 and which is then
// damaged: the scan meets the bad line in the bytes handed on before the
// decoder meets the damage, whatever the timing, and the decoder's error is the
// one reported. Undamaged, the scan's error stands.
TEST(CompressedDumpThroughTheProgram, ReportsTheDecodersErrorOverTheScansAndOtherBytesAfterTheEnd) {
  const std::string bad_line = "-- \xFF is no UTF-8\n";
  const std::string content = bad_line + small_dump();
  auto damaged = [](std::string file, std::size_t from_end) {
    file[file.size() - from_end] = static_cast<char>(~file[file.size() - from_end]);
    return file;
  };
  auto cut = [](std::string file, std::size_t count) {
    file.resize(file.size() - count);
    return file;
  };
  // bzip2 checks a block's CRC-32, held right after the block magic, only once
  // the whole block is given out.
  std::string bzip2_block_crc_wrong = compress(Compression::bzip2, content);
  bzip2_block_crc_wrong[10] = static_cast<char>(~bzip2_block_crc_wrong[10]);
  struct Case {
    Compression format;
    const char* what;
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {Compression::gzip, "CRC-32 wrong", damaged(compress(Compression::gzip, content), 8),
       "invalid gzip data: CRC-32 or length of a member does not match its content"},
      {Compression::gzip, "a second member cut", cut(compress(Compression::gzip, content, 2), 1),
       "invalid gzip data: compressed data ends early"},
      {Compression::zstd, "checksum wrong", damaged(compress(Compression::zstd, content), 1),
       "invalid Zstandard data: Restored data doesn't match checksum"},
      {Compression::xz, "the last byte of a second stream flipped",
       damaged(compress(Compression::xz, content, 2), 1), "invalid XZ data: corrupt data"},
      {Compression::bzip2, "block CRC wrong", bzip2_block_crc_wrong, "invalid bzip2 data: corrupt data"},
      {Compression::gzip, "bytes after the last member",
       compress(Compression::gzip, content) + "trailing bytes",
       "invalid gzip data: 14 bytes after the last gzip member"},
      {Compression::bzip2, "zero bytes, then others",
       compress(Compression::bzip2, content) + std::string(9, '\0') + "!",
       "invalid bzip2 data: 10 bytes after the last bzip2 stream"},
      {Compression::zstd, "zero bytes after the last frame",
       compress(Compression::zstd, content) + std::string(4, '\0'),
       "invalid Zstandard data: 4 bytes after the last Zstandard frame"},
      {Compression::xz, "a dictionary beyond the limit", xz_head_with_dictionary(0xFFFFFFFF),
       "invalid XZ data: decoding needs more than 1 GiB of memory"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string name = "dump.sql" + std::string(suffix(c.format));
    for (const Given& given : scan_file_and_pipe(dir, name, c.file)) {
      SCOPED_TRACE(std::string(format_name(c.format)) + ": " + c.what + " " + given.how);
      const std::string shown = std::string(given.how) == "file" ? name : "/dev/stdin";
      EXPECT_EQ(given.outcome.run.exit_status, 1);
      EXPECT_EQ(given.outcome.run.err, "Parsing SQL file: " + shown + "\nError: " + c.error + "\n");
      EXPECT_FALSE(dir.exists("out.json"));
      EXPECT_FALSE(dir.exists("out.bin"));
    }
  }
  for (Compression format : FORMATS) {
    const std::string name = "dump.sql" + std::string(suffix(format));
    for (const Given& given : scan_file_and_pipe(dir, name, compress(format, content))) {
      SCOPED_TRACE(std::string(format_name(format)) + " undamaged " + given.how);
      EXPECT_EQ(given.outcome.run.exit_status, 1);
      EXPECT_NE(given.outcome.run.err.find("valid UTF-8 (line 1)"), std::string::npos)
          << given.outcome.run.err;
    }
  }
}

// "BZh" and a digit are no bzip2 file without the block magic that follows:
// such a dump is scanned as text, as it always was.
TEST(CompressedDumpThroughTheProgram, ScansAFileThatOnlyBeginsLikeBzip2AsPlainText) {
  TempDir dir;
  const std::string content = base_dump();
  dir.write("dump.sql", content);
  const Outcome plain = scan(dir, "dump.sql");
  ASSERT_EQ(plain.run.exit_status, 0) << plain.run.err;
  dir.write("bzh.sql", "BZh91AY&SX, a first line that only looks like bzip2\n" + content);
  const Outcome bzh = scan(dir, "bzh.sql");
  EXPECT_EQ(bzh.run.exit_status, 0) << bzh.run.err;
  EXPECT_TRUE(bzh.json == plain.json);
  EXPECT_TRUE(bzh.binary == plain.binary);
}

}  // namespace
}  // namespace vexmark::testing
