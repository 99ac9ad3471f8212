/*
 * Checks a JSON writer and its number and string formatting against fixed texts and random
 * doubles. A sink in memory collects what the writer sends, so a test can compare the whole
 * document or, with a limit, make the sink refuse a piece. The writer is driven in document order:
 * a key before each member's value, an end for each begin, and finish last. The layout tests read
 * the sink only after finish, because the writer may hold bytes back until then.
 */
#include "platform/format/json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <regex>

#include "support/sample_table_json.h"

namespace vexmark {
namespace {

// A sink that keeps everything, or fails once it holds `limit` bytes.
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}
  Status write(std::string_view bytes) override {
    // A piece that does not fit is refused whole, so the text keeps exactly the pieces accepted
    // before it.
    if (text.size() + bytes.size() > limit_) return Error("sink is full");
    text.append(bytes);
    return {};
  }
  std::string text;

 private:
  std::size_t limit_;
};

// Plain notation runs from 0.00001 up to below 1e16, with ".0" added to whole numbers; outside
// that range an exponent is written, as in "1e-6" and "1e+16". Zero stays plain and keeps its
// sign. JSON has no infinity or NaN, so these become null.
TEST(JsonNumber, LaysOutTheShortestDigitsByTheirExponent) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {150.0, "150.0"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1.25, "1.25"},
      {12.5, "12.5"},
      {0.5, "0.5"},
      {0.05, "0.05"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {0.000001, "1e-6"},
      {0.00000015, "1.5e-7"},
      {-0.5, "-0.5"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012345.6, "123456789012345.6"},
      {9007199254740993.0, "9007199254740992.0"},  // 2^53 + 1 is not a double
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {inf, "null"},
      {-inf, "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_json_double(c.value), c.text) << "for " << c.text;
  }
}

// Parses a formatted number back; the JSON grammar's number is a subset of
// what from_chars accepts once the sign is handled.
double parse_back(const std::string& text) {
  double value = 0;
  const char* begin = text.data();
  const bool negative = *begin == '-';
  if (negative) ++begin;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  EXPECT_EQ(ec, std::errc()) << text;
  // The parse must use up the whole text; from_chars alone would stop quietly at the first
  // character it cannot use.
  EXPECT_EQ(end, text.data() + text.size()) << text;
  // Negating a parsed zero gives -0.0, so the sign of "-0.0" survives for the compare of bits.
  return negative ? -value : value;
}

// Significant digits of a formatted number, without sign, point and exponent.
std::size_t significant_digits(const std::string& text) {
  // Without an 'e', find returns npos and substr takes the whole text.
  std::string mantissa = text.substr(0, text.find('e'));
  if (mantissa.size() == text.size() && mantissa.ends_with(".0")) mantissa.resize(mantissa.size() - 2);
  std::string digits;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  // Zeros at either end only place the point and do not count: "0.05" leaves "005" and gives 1,
  // "150.0" leaves "150" and gives 2.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  return digits.find_last_not_of('0') + 1 - first;
}

TEST(JsonNumber, RandomDoublesReadBackExactlyFromTheShortestText) {
  static const std::regex JSON_NUMBER(R"(-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?)");
  std::mt19937_64 random(20261220);
  std::uniform_real_distribution<double> resist_like(-2.0, 200.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 200000; ++i) {
    double value;
    // The three kinds of value take turns, so each gets about a third of the rounds.
    switch (i % 3) {
      case 0:
        value = std::bit_cast<double>(random());
        break;  // any bit pattern
      case 1:
        value = resist_like(random);
        break;  // values like the dump's
      default:
        value = resist_like(random) * std::pow(10.0, exponent(random));
        break;  // around the layout edges
    }
    if (!std::isfinite(value)) continue;
    const std::string text = format_json_double(value);
    // The grammar is checked before the parse, since from_chars would also take "inf" or "007",
    // which are not JSON numbers.
    ASSERT_TRUE(std::regex_match(text, JSON_NUMBER)) << text;
    const double back = parse_back(text);
    // Bits are compared rather than values, so that 0.0 and -0.0 count as different.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
    // Shortest: one significant digit fewer no longer reads back as the value.
    const std::size_t digits = significant_digits(text);
    if (digits > 1) {
      char shorter[64];
      // "%.*e" prints one digit before the point and the precision after it, so digits - 2 leaves
      // one significant digit fewer. For 1.25, with 3 digits, the precision is 1 and the text
      // reads back as 1.2. A single digit cannot be shortened, hence the check above.
      std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(digits) - 2, value);
      ASSERT_NE(std::strtod(shorter, nullptr), value) << text << " could be " << shorter;
    }
  }
}

TEST(JsonString, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"Sample Beast", R"("Sample Beast")"},
      {R"(Drudge \'Slinker\')", R"("Drudge \\'Slinker\\'")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\tb", R"("a\tb")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/", "\"\x7f/\""},
      {"Ölfürst ☃", "\"Ölfürst ☃\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

// The sample table, member by member.
void write_sample(JsonWriter& json) {
  ASSERT_TRUE(json.begin_object());
  ASSERT_TRUE(json.key("1001"));
  ASSERT_TRUE(json.begin_object());
  ASSERT_TRUE(json.key("name"));
  ASSERT_TRUE(json.string_value("Sample Beast"));
  ASSERT_TRUE(json.key("creature_type"));
  ASSERT_TRUE(json.uint_value(7));
  ASSERT_TRUE(json.key("resists"));
  ASSERT_TRUE(json.begin_object());
  ASSERT_TRUE(json.key("slash"));
  ASSERT_TRUE(json.double_value(0.5));
  ASSERT_TRUE(json.key("fire"));
  ASSERT_TRUE(json.double_value(1.25));
  ASSERT_TRUE(json.end_object());
  ASSERT_TRUE(json.end_object());
  ASSERT_TRUE(json.key("1002"));
  ASSERT_TRUE(json.begin_object());
  ASSERT_TRUE(json.key("name"));
  ASSERT_TRUE(json.string_value("Other Beast"));
  ASSERT_TRUE(json.key("creature_type"));
  ASSERT_TRUE(json.uint_value(0));
  ASSERT_TRUE(json.key("resists"));
  ASSERT_TRUE(json.begin_object());
  ASSERT_TRUE(json.key("cold"));
  ASSERT_TRUE(json.double_value(2.0));
  ASSERT_TRUE(json.end_object());
  ASSERT_TRUE(json.end_object());
  ASSERT_TRUE(json.end_object());
  ASSERT_TRUE(json.finish());
}

TEST(JsonWriter, IndentedLayoutPutsEachMemberOnItsOwnLineWithoutAFinalLineBreak) {
  StringSink sink;
  JsonWriter json = JsonWriter::indented(sink, "  ");
  write_sample(json);
  EXPECT_EQ(sink.text, testing::SAMPLE_TABLE_JSON);
}

TEST(JsonWriter, CompactLayoutHasNoWhitespaceOutsideStrings) {
  StringSink sink;
  JsonWriter json = JsonWriter::compact(sink);
  write_sample(json);
  EXPECT_EQ(sink.text,
            R"({"1001":{"name":"Sample Beast","creature_type":7,"resists":{"slash":0.5,"fire":1.25}},)"
            R"("1002":{"name":"Other Beast","creature_type":0,"resists":{"cold":2.0}}})");
}

TEST(JsonWriter, EmptyObjectsAreTwoBytesInBothLayouts) {
  StringSink compact_sink, indented_sink;
  JsonWriter compact = JsonWriter::compact(compact_sink);
  JsonWriter indented = JsonWriter::indented(indented_sink, "  ");
  // Closing an object without members must add no line break or indent, even in the indented
  // layout.
  for (JsonWriter* json : {&compact, &indented}) {
    ASSERT_TRUE(json->begin_object());
    ASSERT_TRUE(json->end_object());
    ASSERT_TRUE(json->finish());
  }
  EXPECT_EQ(compact_sink.text, "{}");
  EXPECT_EQ(indented_sink.text, "{}");
}

TEST(JsonWriter, StreamsALargeDocumentAndPassesTheSinksErrorOnUnchanged) {
  // A member takes about 109 bytes, so 102400 bytes are full after some 940 members. The bound of
  // 2000 below leaves room for bytes the writer still holds; a writer that kept everything until
  // finish would run through all 10000 and fail.
  StringSink sink(100 * 1024);
  JsonWriter json = JsonWriter::compact(sink);
  ASSERT_TRUE(json.begin_object());
  Status status;
  int members = 0;
  while (status && members < 10000) {
    status = json.key(std::to_string(members++));
    // The value is skipped once the key has failed, so the first error is the one kept.
    if (status) status = json.string_value(std::string(100, 'x'));
  }
  // The sink refused a piece long before the document was complete.
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "sink is full");
  EXPECT_LT(members, 2000);
  EXPECT_TRUE(sink.text.starts_with(R"({"0":"xxx)"));
}

TEST(JsonWriter, ReportsTheSinksErrorFromFinish) {
  // The opening and key take 8 bytes and the quoted string 22, far over the limit of 10. The calls
  // still succeed because the bytes are held back, so finish is where the refusal first shows.
  StringSink sink(10);
  JsonWriter json = JsonWriter::compact(sink);
  ASSERT_TRUE(json.begin_object());
  ASSERT_TRUE(json.key("name"));
  ASSERT_TRUE(json.string_value("longer than the sink"));
  Status status = json.finish();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "sink is full");
}

}  // namespace
}  // namespace vexmark
