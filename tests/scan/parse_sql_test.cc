// The line reading of a dump: statements that end on their prefix line.

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "scan/parse_sql.h"
#include "scan_helpers.h"
#include "support/stderr_capture.h"

namespace vexmark::testing {
namespace {

using Case = ScanCase;

// These spell the prefix form: one space between the words and on each side of the backticked
// name. Letter case may differ, but a suffix on the name makes it another table.
constexpr std::string_view W = "INSERT INTO `weenie` VALUES ";
constexpr std::string_view F = "INSERT INTO `weenie_properties_float` VALUES ";
constexpr std::string_view I = "INSERT INTO `weenie_properties_int` VALUES ";

// Ends the statement and its line, so in a text joined from such calls the n-th call is line n,
// which the expected errors count on.
std::string w(std::string_view rows) { return std::string(W) + std::string(rows) + ";\n"; }
std::string f(std::string_view rows) { return std::string(F) + std::string(rows) + ";\n"; }
std::string i(std::string_view rows) { return std::string(I) + std::string(rows) + ";\n"; }

TEST(Scanner, ReadsTheRowsOfPrefixLinesAsThePatternsFindThem) {
  // The weenie pattern wants ")" right after the closing quote. In "(5,'b',10,'t'
  // ),(6,'c',10,'t'),(7,'d',10,'t')" the last field of row 5 therefore runs on to the end of row
  // 6, which is swallowed, and the search goes on at row 7; with no later row there is no match.
  // The float pattern wants a digit after the point, so "5." is no row, and the int pattern has no
  // sign, so -1 is none either. U+3000 and U+0085 are white space to the patterns.
  const Case cases[] = {
      {"creatures kept, other weenie types dropped", w("(1,'a',10,'t'),(2,'b',10,'t'),(3,'c',12,'t')"),
       "1 a type=0\n2 b type=0\n"},
      {"resists and creature type",
       w("(7,'Drudge',10,'t')") + f("(1,7,64,0.5),(2,7,166,2),(3,7,71,9)") + i("(1,7,2,13),(2,7,3,99)"),
       "7 Drudge type=13 slash=0.5 nether=2\n"},
      {"capital prefix, name keeps its case", "INSERT INTO `WEENIE` VALUES (5,'MiXed',10,'t');\n",
       "5 MiXed type=0\n"},
      {"lower-case prefix", "insert into `weenie` values (5,'x',10,'t');\n", "5 x type=0\n"},
      {"spaces around commas", w("(5, 'b' , 10 , 't')"), "5 b type=0\n"},
      {"space before the closing parenthesis runs over the next row",
       w("(5,'b',10,'t' ),(6,'c',10,'t'),(7,'d',10,'t')"), "5 b type=0\n7 d type=0\n"},
      {"space before the closing parenthesis with nothing after", w("(5,'b',10,'t' )"), ""},
      {"escaped quote kept with its backslash", w("(5,'Ulgrim\\'s',10,'t')"), "5 Ulgrim\\'s type=0\n"},
      {"float shapes",
       w("(1,'a',10,'t')") + f("(0,1,64,-0.5),(0,1,65,.25),(0,1,66,1e-3),(0,1,67,2.5E+1),(0,1,68,1)"),
       "1 a type=0 slash=-0.5 pierce=0.25 bludgeon=0.001 fire=25 cold=1\n"},
      {"a value with nothing after its point is no row", w("(1,'a',10,'t')") + f("(0,1,64,5.)"),
       "1 a type=0\n"},
      {"out of range floats are infinities",
       w("(1,'a',10,'t')") + f("(0,1,64,1e400),(0,1,65,-1e400),(0,1,66,1e-400)"),
       "1 a type=0 slash=inf pierce=-inf bludgeon=0\n"},
      {"a negative int is no row", w("(9,'a',10,'t')") + i("(0,9,2,4),(0,9,2,-1)"), "9 a type=4\n"},
      {"properties of no creature, or before their weenie row, are dropped",
       f("(0,1,64,0.5)") + w("(1,'a',10,'t'),(2,'b',11,'t')") + f("(0,2,64,0.5)"), "1 a type=0\n"},
      {"a later weenie row replaces the record",
       w("(1,'a',10,'t')") + f("(0,1,64,0.5)") + w("(1,'again',10,'t')"), "1 again type=0\n"},
      {"a later weenie row of another type leaves the creature", w("(1,'a',10,'t')") + w("(1,'b',11,'t')"),
       "1 a type=0\n"},
      {"the last value of a resist wins", w("(1,'a',10,'t')") + f("(0,1,64,0.5),(0,1,64,0.75)"),
       "1 a type=0 slash=0.75\n"},
      {"a suffixed table name is not recognised", "INSERT INTO `weenie_x` VALUES (1,'a',10,'t');\n", ""},
      {"the weenie prefix wins over a property prefix on the same line",
       "INSERT INTO `weenie_properties_float` VALUES (0,1,64,0.5); INSERT INTO `weenie` VALUES "
       "(1,'a',10,'t');\n",
       "1 a type=0\n"},
      {"the float prefix wins over the int prefix before it on the same line",
       w("(1,'a',10,'t')") + "INSERT INTO `weenie_properties_int` VALUES (0,1,64,3); INSERT INTO "
                             "`weenie_properties_float` VALUES (0,1,64,0.5);\n",
       "1 a type=0 slash=0.5\n"},
      {"rows of other tables cost nothing", "INSERT INTO `other` VALUES (1,'a',10,'t');\n-- (2,'b',10,'t')\n",
       ""},
      {"CRLF line ends",
       "INSERT INTO `weenie` VALUES (1,'a',10,'t');\r\nINSERT INTO `weenie_properties_int` VALUES "
       "(0,1,2,3);\r\n",
       "1 a type=3\n"},
      {"a last line without its line end", "INSERT INTO `weenie` VALUES (1,'a',10,'t');", "1 a type=0\n"},
      {"a non-ASCII line goes through the regex engine",
       "INSERT INTO `weenie` VALUES (1,'caf\xC3\xA9',10,'t'),(2,\xE3\x80\x80'x'\xC2\x85,10,'t');\n",
       "1 caf\xC3\xA9 type=0\n2 x type=0\n"},
      {"U+180E is no white space", "INSERT INTO `weenie` VALUES (2,\xE1\xA0\x8E'x',10,'t');\n", ""},
      {"an empty file", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

// Only two characters lower-case into ASCII letters; neither may complete a prefix.
TEST(Scanner, PrefixTestFoldsOnlyWhatUnicodeLowerCasingFolds) {
  // U+0130 lower-cases to "i" and a combining dot, which would then stand between the "i" and
  // "nsert".
  EXPECT_EQ(scan_text("\xC4\xB0NSERT INTO `weenie` VALUES (1,'a',10,'t');\n"), "");  // U+0130 for "I"
  // The Kelvin sign lower-cases to "k", a letter that none of the prefixes holds.
  EXPECT_EQ(scan_text("INSERT INTO `wee\xE2\x84\xAAnie` VALUES (1,'a',10,'t');\n"),
            "");  // U+212A in the name
  EXPECT_EQ(scan_text("INSERT INTO `WeEnIe` VALUES (1,'a',10,'t');\n"), "1 a type=0\n");
}

TEST(Scanner, EndsWithTheErrorOfTheFirstNumberThatDoesNotConvert) {
  // Numbers are converted before it is settled whether the row is kept: creature 99 is not held,
  // and a weenie of type 99999999999 would be dropped anyway, yet both fail. 4294967295 is the
  // largest 32-bit unsigned value. The byte FF occurs nowhere in UTF-8, and it ends the scan even
  // on a comment line.
  const Case cases[] = {
      {"int value one past the largest", w("(1,'a',10,'t')") + i("(0,99,2,4294967296)"),
       "error: number too large to fit in target type (line 2, `weenie_properties_int`)"},
      {"the largest value converts", w("(1,'a',10,'t')") + i("(0,1,2,4294967295)"), "1 a type=4294967295\n"},
      {"class id in Arabic-Indic digits", w("(\xD9\xA1,'a',10,'t')"),
       "error: invalid digit found in string (line 1, `weenie`)"},
      {"weenie type too large in a dropped row", w("(1,'a',99999999999,'t')"),
       "error: number too large to fit in target type (line 1, `weenie`)"},
      {"property type too large in a row of no creature", f("(0,5,99999999999,0.5)"),
       "error: number too large to fit in target type (line 1, `weenie_properties_float`)"},
      {"the unused leading number is not converted", w("(1,'a',10,'t')") + i("(99999999999,1,2,3)"),
       "1 a type=3\n"},
      {"invalid UTF-8 names its line", "-- ok\n-- \xFF\n",
       "error: stream did not contain valid UTF-8 (line 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

// The status line before the dump is the input's: the scan adds none.
TEST(Scanner, StreamScanEndsWithTheStreamsErrorAndPrintsNoStatusLine) {
  const std::string sql = w("(1,'a',10,'t')");
  // The stream ends with the case's status once its text is read. With an error, the row before it
  // is lost: the result is the error, not part of a table.
  const struct {
    const char* what;
    Status end;
    std::string expected;
  } cases[] = {
      {"end of stream", {}, "1 a type=0\n"},
      {"error after the rows", Error("corrupt data"), "error: corrupt data"},
  };
  for (const auto& c : cases) {
    TextStream stream(sql, 5, c.end);
    // The capture has to begin before parse_sql runs, or a line printed by it would be missed.
    StderrCapture capture;
    // The path holds a byte that is not UTF-8, which must not make the scan fail.
    const auto table = parse_sql(stream, "dir/dump \xFF.sql", DumpMeasure{sql.size(), {}});
    EXPECT_EQ(table ? describe(table.value()) : "error: " + table.error().message(), c.expected) << c.what;
    EXPECT_EQ(capture.text(), "") << c.what;
  }
}

TEST(Scanner, LinesLongerThanTheReadBufferAreReadWhole) {
  std::string rows;
  // The rows come to more than 70,000 bytes, all on one line: the 2,001 with four-digit ids take
  // 24 bytes each before the comma.
  for (int id = 1; id <= 3000; ++id) {
    if (id > 1) rows += ',';
    rows += fmt::format("({},'name{}',10,'t')", id, id);
  }
  const std::string sql = w(rows) + f("(0,2999,64,0.5)");
  const std::string table = scan_text(sql);
  // The text has one line per creature, so a row lost at a buffer's edge would change the count.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3000);
  // Creature 2999 stands near the end of the long line and its resist on the line after it, so
  // both must be read whole for this text to appear.
  EXPECT_NE(table.find("2999 name2999 type=0 slash=0.5\n"), std::string::npos);
}

}  // namespace
}  // namespace vexmark::testing
