// Statements that go on over several lines, column lists, comments and DELETE.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/io/line_reader.h"
#include "scan/creature_builder.h"
#include "scan/row_patterns.h"
#include "scan/statement.h"
#include "scan_helpers.h"

namespace vexmark::testing {
namespace {

using Case = ScanCase;

// A base creature as a mysqldump writes it: one statement per line.
const std::string BASE =
    "INSERT INTO `weenie` VALUES (1,'base',10,'t'),(2,'other',10,'t');\n"
    "INSERT INTO `weenie_properties_float` VALUES (0,1,64,0.5),(0,2,64,0.5);\n"
    "INSERT INTO `weenie_properties_int` VALUES (0,1,2,7);\n";

// A patch script that replaces creature 1.
const std::string PATCH =
    "DELETE FROM `weenie` WHERE `class_Id` = 1;\n"
    "\n"
    "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`, `last_Modified`)\n"
    "VALUES (1, 'patched', 10, '2021-11-01 00:00:00') /* Admin */;\n"
    "\n"
    "INSERT INTO `weenie_properties_float` (`object_Id`, `type`, `value`)\n"
    "VALUES (1,   1,       5) /* HeartbeatInterval */\n"
    "     , (1,  65,     0.25) /* ResistPierce */;\n";

// Rows by position carry the creature id second: (0,1,64,0.5) gives creature 1 the float 64,
// printed as slash, and 65 prints as pierce. Int property 2 sets the printed type, which is 0
// without such a row; the 10 in a `weenie` row is a different value and is not printed.
TEST(Statements, PatchScriptsAfterTheBaseReplaceAddAndDelete) {
  // In the second case the DELETE drops the name, type 7 and slash of creature 1, and the rows
  // after it start from nothing, hence type=0 and pierce alone. Float 1 and int 25 are read from
  // the scripts but have no place in the printed line. Creature 2 shows that the rest of the base
  // stays as it was.
  const Case cases[] = {
      {"base alone", BASE, "1 base type=7 slash=0.5\n2 other type=0 slash=0.5\n"},
      {"a patched creature replaces the base one", BASE + PATCH,
       "1 patched type=0 pierce=0.25\n2 other type=0 slash=0.5\n"},
      {"a new creature",
       "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`, `last_Modified`)\n"
       "VALUES (9, 'newcomer', 10, '2021-11-01 00:00:00');\n"
       "INSERT INTO `weenie_properties_int` (`object_Id`, `type`, `value`)\n"
       "VALUES (9, 2, 31) /* CreatureType */\n     , (9, 25, 1);\n",
       "9 newcomer type=31\n"},
      {"a deleted creature loses everything", BASE + "DELETE FROM `weenie` WHERE `class_Id` = 2;\n",
       "1 base type=7 slash=0.5\n"},
      {"DELETE in any letter case and spacing", BASE + "  delete  from`WEENIE`where `CLASS_ID`=2 ;\n",
       "1 base type=7 slash=0.5\n"},
  };
  // scan_text() also reads the script in small pieces, in blocks on several threads and from a
  // file, and expects one table from them all. Each case therefore covers statements cut apart
  // between blocks, and deletes that must still take effect in script order.
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

// A delete counts in one form: backquoted names, a bare number, nothing after it, and nothing
// before it on the line. Each form here breaks one of these or names another table, and the base
// must come out unchanged.
TEST(Statements, OtherDeleteFormsAreIgnored) {
  for (const char* form :
       {"DELETE FROM weenie WHERE class_Id = 2;", "DELETE FROM `weenie` WHERE `class_Id` = '2';",
        "DELETE FROM `weenie` WHERE `class_Id` = 2 LIMIT 1;",
        "DELETE FROM `weenie_properties_float` WHERE `object_Id` = 2;",
        "SELECT 1; DELETE FROM `weenie` WHERE `class_Id` = 2;"}) {
    EXPECT_EQ(scan_text(BASE + form + "\n"), "1 base type=7 slash=0.5\n2 other type=0 slash=0.5\n") << form;
  }
  // In the accepted form the id is converted, even with no creature to delete. 4294967296 is 2^32,
  // one more than 32 bits hold, so the scan fails rather than ignoring the statement.
  EXPECT_EQ(scan_text("DELETE FROM `weenie` WHERE `class_Id` = 4294967296;\n"),
            "error: number too large to fit in target type (line 1, `weenie`)");
}

TEST(Statements, ColumnListsTakeValuesByName) {
  // Gives the property row of the first case a creature to show up on.
  const std::string weenie =
      "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\nVALUES (1, 'a', 10);\n";
  // Values are matched to columns by their place in the list. In the first case (0.5, 'x', 64, 1)
  // reads as value 0.5, type 64 and object 1, and the extra column is passed over. A list that
  // lacks a needed column, or names one twice, makes the whole statement add nothing, without an
  // error. A row whose count of values differs from the list is dropped alone, so (3, 'c', 10)
  // after two such rows is still read.
  const Case cases[] = {
      {"another order with an extra column",
       weenie + "INSERT INTO `weenie_properties_float` (`value`, `extra`, `type`, object_id)\nVALUES (0.5, "
                "'x', 64, 1);\n",
       "1 a type=0 slash=0.5\n"},
      {"names without regard to letter case",
       "INSERT INTO `weenie` (CLASS_ID, `Class_Name`, `TYPE`)\nVALUE (1, 'a', 10);\n", "1 a type=0\n"},
      {"a needed column missing", "INSERT INTO `weenie` (`class_Id`, `type`)\nVALUES (1, 10);\n", ""},
      {"a needed column named twice",
       "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`, `TYPE`)\nVALUES (1, 'a', 10, 10);\n", ""},
      {"a qualified column names nothing",
       "INSERT INTO `weenie` (`class_Id`, `class_Name`, `weenie`.`type`)\nVALUES (1, 'a', 10);\n", ""},
      {"a parenthesis in the list",
       "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`, (x))\nVALUES (1, 'a', 10, 1);\n", ""},
      {"SELECT instead of VALUES",
       "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\nSELECT (1, 'a', 10);\n", ""},
      {"ON DUPLICATE KEY UPDATE adds nothing",
       "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\nVALUES (1, 'a', 10)\nON DUPLICATE KEY "
       "UPDATE x = VALUES(2, 'b', 10);\n",
       "1 a type=0\n"},
      {"a row with one value too many or too few",
       "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\nVALUES (1, 'a', 10, 4), (2, 'b'), (3, 'c', "
       "10);\n",
       "3 c type=0\n"},
      {"a first token on a later line",
       "INSERT INTO `weenie` /* columns follow */\n  (`class_Id`, `class_Name`, `type`)\nVALUES (1, 'a', "
       "10);\n",
       "1 a type=0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

TEST(Statements, ValuesOfTheWrongShapeSkipTheirRow) {
  const std::string head =
      "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\nVALUES (1, 'a', 10);\n"
      "INSERT INTO `weenie_properties_int` (`object_Id`, `type`, `value`)\nVALUES ";
  // An int value has to be one bare run of digits. Anything else drops the row alone, so the
  // creature stays and its type remains 0.
  for (const char* value : {"-1", "+1", "1.0", "0x10", "'5'", "NULL", "1 + 1", "(5)"}) {
    EXPECT_EQ(scan_text(head + "(1, 2, " + value + ");\n"), "1 a type=0\n") << value;
  }
  const std::string floats =
      "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\nVALUES (1, 'a', 10);\n"
      "INSERT INTO `weenie_properties_float` (`object_Id`, `type`, `value`)\nVALUES ";
  // A float may carry a sign, but joined to the number; it needs a digit after the point and after
  // the "e".
  for (const char* value : {"5.", "- 0.5", "'0.5'", "1e", "NULL"}) {
    EXPECT_EQ(scan_text(floats + "(1, 64, " + value + ");\n"), "1 a type=0\n") << value;
  }
  // The accepted counterpart: a joined sign, no digit before the point and an exponent, so -.5e1
  // is -5.
  EXPECT_EQ(scan_text(floats + "(1, 64, -.5e1);\n"), "1 a type=0 slash=-5\n");
  // A class name has to be one single-quoted text that closes on the line it opened on. Here the
  // creature row itself is dropped, which leaves an empty table.
  for (const char* name : {"\"a\"", "'a' 'b'", "'a\nb'", "CONCAT('a')"}) {
    EXPECT_EQ(scan_text(std::string("INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\nVALUES (1, ") +
                        name + ", 10);\n"),
              "")
        << name;
  }
}

TEST(Statements, QuotedTextsAndCommentsEndNothing) {
  const std::string cols = "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\n";
  // Names are kept as the raw bytes between the quotes, so it\'s and it''s stay two different
  // spellings. In the "--;" case the dashes are not followed by white space, so the semicolon
  // counts, ends the statement, and leaves row 2 unread. In the case of the text over lines, row 9
  // is dropped, but the semicolon inside its text must not end the statement, or row 2 would be
  // lost too.
  const Case cases[] = {
      {"a name holding ; ) -- /* and #", cols + "VALUES (1, 'a;b)c -- d /* e # f', 10);\n",
       "1 a;b)c -- d /* e # f type=0\n"},
      {"escaped and doubled quotes stay as written", cols + "VALUES (1, 'it\\'s', 10), (2, 'it''s', 10);\n",
       "1 it\\'s type=0\n2 it''s type=0\n"},
      {"comments between rows and inside them",
       cols + "VALUES (1, /* id above */ 'a', 10) -- first\n# a hash comment; with a semicolon\n, (2, 'b', "
              "10 /* ; */)\n/* a comment\nover lines; */ , (3, 'c', 10);\n",
       "1 a type=0\n2 b type=0\n3 c type=0\n"},
      {"--; is no comment", cols + "VALUES (1, 'a', 10) --;\n(2, 'b', 10);\n", "1 a type=0\n"},
      {"a quoted text over lines", cols + "VALUES (1, 'a', 10), (9, 'x\n;y', 10), (2, 'b', 10);\n",
       "1 a type=0\n2 b type=0\n"},
      {"a row over lines", cols + "VALUES (\n  1,\n  'a',\n  10\n);\n", "1 a type=0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

TEST(Statements, RowsByPositionAreReadLineByLine) {
  // Without a column list a statement stays open from line to line until its semicolon, or until a
  // line opens another INSERT or DELETE. Row 3 of the first case has type 11, not 10, and so makes
  // no creature. In the last case the row of creature 5 is kept although its statement was never
  // closed, and the DELETE after it still removes creature 1.
  const Case cases[] = {
      {"one row per line, as mariadb-dump writes them",
       "INSERT INTO `weenie` VALUES\n(1,'a',10,'t'),\n(2,'b',10,'t'),\n(3,'c',11,'t');\n"
       "INSERT INTO `weenie_properties_float` VALUES\n(0,1,64,0.5),\n(0,2,65,0.25);\n",
       "1 a type=0 slash=0.5\n2 b type=0 pierce=0.25\n"},
      {"a commented-out row is not read",
       "INSERT INTO `weenie` VALUES\n(1,'a',10,'t'), /* (2,'b',10,'t'), */\n-- "
       "(3,'c',10,'t'),\n(4,'d',10,'t');\n",
       "1 a type=0\n4 d type=0\n"},
      {"a missing semicolon does not swallow the next statement",
       "INSERT INTO `weenie` VALUES\n(1,'a',10,'t')\nINSERT INTO `weenie_properties_int` "
       "VALUES\n(0,1,2,5);\n",
       "1 a type=5\n"},
      {"a missing semicolon before DELETE",
       BASE + "INSERT INTO `weenie` VALUES\n(5,'e',10,'t')\ndelete from `weenie` where `class_Id` = 1;\n",
       "2 other type=0 slash=0.5\n5 e type=0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

TEST(Statements, WhereAStatementOpens) {
  // In the first two cases the row on the second line must stay unread, because the prefix before
  // it stands in a comment or a quoted text. In the third the line holds a complete statement by
  // position and the start of one by columns: the first gives creature 1, the second takes its row
  // from the next line.
  const Case cases[] = {
      {"a prefix in a comment opens nothing", "/* INSERT INTO `weenie` */ SELECT 1;\n(1,'a',10,'t');\n", ""},
      {"a prefix in a quoted text opens nothing",
       "INSERT INTO `other` VALUES ('INSERT INTO `weenie` ');\n(1,'a',10,'t');\n", ""},
      {"of two statements only the last stays open; what stands before it is read by the line's own pattern",
       "INSERT INTO `weenie` VALUES (1,'a',10,'t'); INSERT INTO `weenie_properties_float` (`object_Id`, "
       "`type`, `value`)\n"
       "VALUES (1, 64, 0.5);\n",
       "1 a type=0 slash=0.5\n"},
      {"a statement open at the end of the file keeps its rows; the unfinished row is dropped",
       "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\nVALUES (1, 'a', 10),\n(2, 'b'",
       "1 a type=0\n"},
      {"a statement open at the end of the file by position", "INSERT INTO `weenie` VALUES\n(1,'a',10,'t'),",
       "1 a type=0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

TEST(Statements, NumbersByColumnConvertAsOnAPrefixLine) {
  const std::string cols = "INSERT INTO `weenie_properties_int` (`object_Id`, `type`, `value`)\nVALUES ";
  // The error names the line the row stands on, here the second, and not the line where the INSERT
  // began.
  EXPECT_EQ(scan_text(cols + "(1, 2, 4294967296);\n"),
            "error: number too large to fit in target type (line 2, `weenie_properties_int`)");
  // The bytes D9 A1 are U+0661, a decimal digit of another script. It passes the check of the
  // shape, which takes digits of any script, and then fails to convert, so the result is an error
  // and not a skipped row.
  EXPECT_EQ(scan_text(cols + "(\xD9\xA1, 2, 3);\n"),
            "error: invalid digit found in string (line 2, `weenie_properties_int`)");
  // Shapes are checked before any number converts: this row is skipped, not an error.
  EXPECT_EQ(scan_text(cols + "(99999999999, 2, -1);\n"), "");
}

// Rows of plain words are read by a shortcut; a line that starts inside a
// comment goes through the lexer alone. Both must give the same table.
TEST(Statements, PlainRowShortcutReadsWhatTheLexerReads) {
  const std::string creature =
      "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\nVALUES (1, 'a', 10), (2, 'b', 10);\n";
  // The first two lists differ in the table alone, so the same rows are checked as ints and as
  // floats. The third has four columns in another order, so rows of three values give nothing
  // there.
  const std::string heads[] = {
      "INSERT INTO `weenie_properties_int` (`object_Id`, `type`, `value`)\n",
      "INSERT INTO `weenie_properties_float` (`object_Id`, `type`, `value`)\n",
      "INSERT INTO `weenie_properties_float` (`value`, `extra`, `type`, `object_Id`)\n",
  };
  const char* lines[] = {
      "VALUES (1,   2,     13) /* CreatureType */\n     , (2,  64,     0.5) /* ResistSlash */;\n",
      "values (1, 64, 2)\n, (1, 2, 5)\n;\n",
      "VALUE(1,2,3),(2,64,1e-3),(1,65,-.5);\n",
      "VALUESX (1, 2, 3);\n",
      "VALUES (1, 2, -1), (1, 64, 7);\n",
      "VALUES (1, 2, 1--2), (1, 64, 3);\n",
      "VALUES (1, 2, 4-- x\n), (1, 64, 3);\n",
      "VALUES (1, 2, 5/2), (1, 2, 6/*x*/), (2, 64, 9);\n",
      "VALUES (1, 2, 7) -- trailing\n, (2, 64, 4) # hash\n, (2, 65, 5);\n",
      "VALUES (1, 2, 8) /* open\n , (2, 64, 4) */ , (2, 65, 5);\n",
      "VALUES (1, 2, 9) /**/, (2, 64, 4)/* a */ /* b */, (2, 2, 6);\n",
      "VALUES (1,,2), (), (1, 2), (1, 2, 3, 4), (1, (2), 3), (2, 2, 11);\n",
      "VALUES (1, 2, 12); (2, 2, 13) garbage\n",
      "VALUES (1, 2, 14) (2, 2, 15);\n",
      "VALUES (1, 2, 16),\n(2, 2,\n17);\n",
      "VALUES (\xD9\xA1, 2, 3);\n",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): the split ends the escape
      "VALUES (1, 2, \xC2\xA0"
      "18\xC2\xA0), (2,\t2\t,\t19\t);\n",
      "VALUES (1, 2, 4294967296);\n",
      "VALUES (1, 2, 'x'), (2, 2, NULL), (1, 2, 20);\n",
  };
  // The comment adds a line, which the error of a row names.
  const auto one_line_later = [](std::string text) {
    for (char digit = '9'; digit >= '1'; --digit) {
      const std::string from = std::string("(line ") + digit + ",";
      if (const std::size_t at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), std::string("(line ") + static_cast<char>(digit + 1) + ",");
    }
    return text;
  };
  for (const std::string& head : heads) {
    for (const char* line : lines) {
      const std::string shortcut = one_line_later(scan_text(creature + head + line));
      // The comment closes on the line where the rows begin, so that line starts inside a comment
      // and the shortcut is not used for it.
      EXPECT_EQ(shortcut, scan_text(creature + head + "/*\n*/" + line)) << head << line;
    }
  }
  // Fixed results, since two routes that both read nothing would also agree. As ints, (1, 2, 13)
  // sets type 13 and (2, 64, 0.5) is dropped for its decimal point; as floats, the second row
  // gives slash and float 2 prints nothing.
  EXPECT_EQ(scan_text(creature + heads[0] + lines[0]), "1 a type=13\n2 b type=0\n");
  EXPECT_EQ(scan_text(creature + heads[1] + lines[0]), "1 a type=0\n2 b type=0 slash=0.5\n");
  // Of the rows in this line just (2, 2, 11) has three plain values; the others are empty, short,
  // long or nested.
  EXPECT_EQ(scan_text(creature + heads[0] + lines[11]), "1 a type=0\n2 b type=11\n");
}

// The same for column lists and quoted class names: a comment over a line end
// before the list and before the rows sends their lines through the lexer.
TEST(Statements, ColumnListShortcutReadsWhatTheLexerReads) {
  // The lists from the fourth on break or bend the plain form: a qualified name, a column named
  // twice, a doubled backquote that makes another name, an alias, a nested parenthesis, a quoted
  // string, line ends and comments. The one that ends in VALUES goes with the row line that starts
  // at its parenthesis.
  const char* lists[] = {
      "(`class_Id`, `class_Name`, `type`, `last_Modified`)",
      "(class_id, CLASS_NAME, `Type`, `extra`)",
      "(`type`, `class_Name`, `class_Id`)",
      "(`class_Id`, `class_Name`, `weenie`.`type`)",
      "(`class_Id`, `class_Name`, `type`, `TYPE`)",
      "(`class``Id`, `class_Name`, `type`)",
      "(`class_Id`, `class_Name` `x`, `type`)",
      "(`class_Id`, (`class_Name`), `type`)",
      "(`class_Id`, 'class_Name', `type`)",
      "(`class_Id`,\n`class_Name`, `type`)",
      "(`class_Id` -- the id\n, `class_Name`, /* name */ `type`)",
      "(`class_Id`, `class_Name`, `type`, `last_Modified`) VALUES",
  };
  // In the last line the backslash in 'a\' escapes the quote, so that text runs on up to the quote
  // before z and the rows after it fall apart, whereas 'g\\' holds an escaped backslash and does
  // close.
  const char* rows[] = {
      "VALUES (1, 'a', 10, 't'), (2, 'it''s', 10, 't'), (3, 'back\\'slash', 10, 't');\n",
      "VALUES (4, 'x' 'y', 10, 't'), (5, \"dq\", 10, 't'), (6, 'semi;colon', 10, 't'), (7, '', 10, 't');\n",
      "VALUES (8, 'open\n', 10, 't'), (9, 'b', 10, 't') /* Creature */;\n",
      "(10, 'c', 10, 't');\n",
      "VALUES (10, 11, 'c'), (10, 'd', 12), (13, 'e', 10);\n",
      "VALUES (11, 'a\\', 10, 'z'), (12, 'f', 10, 't'), (13, 'g\\\\', 10, 't');\n",
  };
  for (const char* list : lists) {
    for (const char* row : rows) {
      const std::string shortcut = scan_text(std::string("INSERT INTO `weenie` ") + list + "\n" + row);
      // No number here is too large to convert, so no error names a line and the two results
      // compare as they are, despite the added lines.
      EXPECT_EQ(shortcut, scan_text(std::string("INSERT INTO `weenie` /*\n*/") + list + "/*\n*/" + row))
          << list << row;
    }
  }
  EXPECT_EQ(scan_text(std::string("INSERT INTO `weenie` ") + lists[0] + "\n" + rows[0]),
            "1 a type=0\n2 it''s type=0\n3 back\\'slash type=0\n");
  // The list puts the type first and the id last. (10, 11, 'c') has no quoted name and (13, 'e',
  // 10) has type 13, so just (10, 'd', 12) makes a creature, with id 12.
  EXPECT_EQ(scan_text(std::string("INSERT INTO `weenie` ") + lists[2] + "\n" + rows[4]), "12 d type=0\n");
}

// Writes down each row the reader applies, and converts it as the builder does,
// so that a number too large fails the read (naming line 0: no line is set).
class RowRecorder final : public RowSink {
 public:
  // The row is written down before it is converted, so one that fails still appears in the text,
  // right before its error. Returning the builder's status is what lets the failure reach the
  // reader and end the read.
  Status add_row(DumpTable table, const RowFields& fields, KeyRule rule) override {
    rows += table == DumpTable::weenie
                ? fmt::format("[{} {} {}]", fields.class_id, fields.name, fields.type)
                : fmt::format("[{} {} {}]", fields.class_id, fields.type, fields.value);
    return builder_.add_row(table, fields, rule);
  }
  // Deletes are accepted without being written down; the statements read here are inserts.
  Status remove_creature(std::string_view) override { return {}; }
  void warn(const ScanWarning&) override {}

  // What was applied since read_statement() last cleared it, which it does after each line.
  std::string rows;

 private:
  CreatureBuilder builder_;
};

// Reads `statement`, the text after its prefix, line by line with the shortcut
// limited to the tokens before `shortcut_end`: the rows applied, the lexer state
// at each line end, and the ";" or the error that ends the read.
std::string read_statement(const RowPatterns& patterns, DumpTable table, std::string_view statement,
                           std::size_t shortcut_end) {
  StatementReader reader(table);
  // An end of 0 leaves the whole statement to the lexer, and npos sets no limit.
  reader.limit_shortcut(shortcut_end);
  RowRecorder recorder;
  std::string out;
  std::string line;  // one buffer for every line, as the line reader's, and blotted after use
  while (!statement.empty()) {
    // On the last line find() gives npos, which the minimum turns into the rest of the text; the
    // same clamp below keeps the removal within bounds. A final line end adds no empty line.
    const std::size_t end = std::min(statement.find('\n'), statement.size());
    line.assign(statement.substr(0, end));
    statement.remove_prefix(std::min(end + 1, statement.size()));
    const Result<bool> ended = reader.read_line(line, 0, is_ascii(line), patterns, recorder);
    // Overwrites the line once it is read, so a view the reader kept into it would show up as "~"
    // in a later row. Whatever is carried over a line end has to be copied: in a row written over
    // several lines, the 1 and 'a' must survive until the closing parenthesis.
    line.replace(0, line.size(), line.size(), '~');
    // Added before the result is looked at, so rows applied on a line that then fails are still in
    // the text.
    out += recorder.rows;
    recorder.rows.clear();
    if (!ended) return out + " error: " + ended.error().message();
    // The semicolon ends the read; what follows it in the text is not looked at.
    if (ended.value()) return out + " ;";
    // The number is the state the line leaves behind: 0 for code, 1 inside a single-quoted text
    // and 4 inside a block comment, as the expected texts below show.
    out += fmt::format(" |{}", static_cast<int>(reader.lex_state()));
  }
  return out;
}

// The table is given apart because the statement starts after the prefix that would name it.
struct RouteCase {
  const char* what;
  DumpTable table;
  std::string statement;  // the text after the prefix
  std::string expected;   // as read_statement() writes it
};

// The shortcut hands over to the lexer at the first token it does not read;
// here it is made to stop before every token of every line in turn, with the
// lines split at every byte, and must read what the lexer alone reads.
TEST(Statements, ShortcutAndLexerReadTheSameWhereverTheyHandOver) {
  const std::string ints = "(`object_Id`, `type`, `value`)\n";
  const std::string names = "(`class_Id`, `class_Name`, `type`)\n";
  // Read an expected text line by line. In " |0[1 2 5] |0[1 2 6] |4[1 2 8] ;" the column list
  // gives no row and ends in code, the next two lines give one row each, the second of them ends
  // inside a comment, and the last gives a row and meets the semicolon. By position, (0,1,2,7) is
  // written [1 2 7], without its first value. A text with no " ;" or error at its end ran out with
  // the statement still open, as where 'a\' leaves a quote unclosed.
  const RouteCase cases[] = {
      {"comments between tokens", DumpTable::int_property,
       "(`object_Id` /* id */, `type`,/**/`value`) /* list */\nVALUES /* rows */ (1, /* a */ 2, 3 /* b */) "
       "/* c */, (1,2,4)/* d */ /* e */;",
       " |0[1 2 3][1 2 4] ;"},
      {"line comments and a comment over lines", DumpTable::int_property,
       ints + "VALUES (1, 2, 5) # one\n, (1, 2, 6) /* two\n, (1, 2, 7) */ , (1, 2, 8) --;\n, (1, 2, 9);",
       " |0[1 2 5] |0[1 2 6] |4[1 2 8] ;"},
      {"names with doubled backquotes", DumpTable::int_property,
       "(`object``Id`, `object_Id`, `type`, `va``lue`, `value`)\nVALUES (0, 1, 2, 0, 3), (0, 1, 2, 0, 4, 5);",
       " |0[1 2 3] ;"},
      {"texts with escapes and doubled quotes", DumpTable::weenie,
       names +
           "VALUES (1, 'it\\'s', 10), (2, 'a''b', 10), (3, 'c\\\\', 10), (4, \"dq\", 10), (5, 'x' 'y', 10), "
           "(6, '', 10), (7, 'a\\', 10, 'b');",
       " |0[1 it\\'s 10][2 a''b 10][3 c\\\\ 10][6  10] |1"},
      {"signed numbers", DumpTable::float_property,
       ints + "VALUES (1, 64, -0.5), (-1, 64, 1), (1, -64, 1), (1, 65, +2), (1, 66, - 3), (1, 67, -.5e1), "
              "(1, 68, 2e-1);",
       " |0[1 64 -0.5][1 65 +2][1 67 -.5e1][1 68 2e-1] ;"},
      {"words with dashes and slashes", DumpTable::int_property,
       ints + "VALUES (1, 2, 3-4), (1, 2, 5/6), (1, 2, 7/*x*/), (1, 2, 8--9), (1, 2, 10-- x\n), (1, 2, 11);",
       " |0[1 2 7] |0[1 2 10][1 2 11] ;"},
      {"non-ASCII words and white space", DumpTable::int_property,
       ints + "VALUES (1, 2, caf\xC3\xA9), (1,\xC2\xA0"
              "2\xE3\x80\x80, 4), (\xD9\xA1, 2, 3), (1, 2, 5);",
       " |0[1 2 4][\xD9\xA1 2 3] error: invalid digit found in string (line 0, `weenie_properties_int`)"},
      {"nested parentheses", DumpTable::int_property,
       ints + "VALUES (1, (2), 3), (1, 2, ((3), 4)), ((1), 2, 5), (1, 2, 6);", " |0[1 2 6] ;"},
      {"rows and texts over lines", DumpTable::weenie,
       "(`class_Id`,\n`class_Name`, `type`)\nVALUES (\n1,\n'a',\n10\n), (2, 'b\nc', 10), (3,\n'd', 10\n);",
       " |0 |0 |0 |0 |0 |0[1 a 10] |1 |0 |0[3 d 10] ;"},
      {"a list that names no columns", DumpTable::weenie,
       "(`class_Id`, `class_Name`, `weenie`.`type`)\nVALUES (1, 'a', 10);", " |0 ;"},
      {"a parenthesis in the list", DumpTable::weenie,
       "(`class_Id`, (`class_Name`), `type`) VALUES (1,'a',10);", " ;"},
      {"SELECT instead of VALUES", DumpTable::weenie, names + "SELECT (1, 'a', 10);", " |0 ;"},
      {"rows after the row list add nothing", DumpTable::weenie,
       names + "VALUES (1, 'a', 10)\nON DUPLICATE KEY UPDATE x = VALUES(2, 'b', 10);", " |0[1 a 10] |0 ;"},
      {"a number too large", DumpTable::int_property,
       ints + "VALUES (1, 2, 3), (1, 2, 4294967296), (1, 2, 5);",
       " |0[1 2 3][1 2 4294967296] error: number too large to fit in target type (line 0, "
       "`weenie_properties_int`)"},
      {"a first token on a later line", DumpTable::int_property,
       "/* columns\nfollow */\n(`object_Id`, `type`, `value`) VALUES (1, 2, 3);", " |4 |0[1 2 3] ;"},
      {"an unfinished row at the end", DumpTable::int_property, ints + "VALUE (1, 2, 3), (1, 2",
       " |0[1 2 3] |0"},
      {"rows by position", DumpTable::int_property, "VALUES\n(0,1,2,7),\n/* (0,1,2,8), */ (0,1,2,9);",
       " |0[1 2 7] |0[1 2 9] ;"},
  };
  const auto patterns = RowPatterns::compile();
  ASSERT_TRUE(patterns);
  for (const RouteCase& c : cases) {
    // Ties the unsplit statement to a result written by hand; the loop below compares the two
    // routes only with each other.
    EXPECT_EQ(read_statement(patterns.value(), c.table, c.statement, std::string_view::npos), c.expected)
        << c.what;
    // Split at every byte that does not go on a UTF-8 sequence, and not at all.
    for (std::size_t split = 0; split <= c.statement.size(); ++split) {
      // A fresh copy for each split. The work grows with the cube of a statement's length, since
      // each split is read once for each end, so new cases should stay short.
      std::string statement = c.statement;
      if (split < statement.size()) {
        // Bytes of the form 10xxxxxx go on a sequence. U+3000 is E3 80 80, so a line end goes
        // before the E3 but not before either 80, which would leave broken UTF-8 on both lines.
        if ((static_cast<unsigned char>(statement[split]) & 0xC0) == 0x80) continue;
        statement.insert(split, 1, '\n');
      }
      // The reference is the lexer's reading of the same split text and not `expected`, because a
      // line end can change the meaning, as when it cuts a keyword or a number in two.
      const std::string lexer = read_statement(patterns.value(), c.table, statement, 0);
      // No line is longer than the whole statement, so these ends reach from the first byte past
      // the end of any line.
      for (std::size_t end = 1; end <= statement.size(); ++end) {
        const std::string shortcut = read_statement(patterns.value(), c.table, statement, end);
        if (shortcut != lexer) {
          ADD_FAILURE() << c.what << ", split at " << split << ", shortcut to " << end << ":\n"
                        << statement << "\nshortcut: " << shortcut << "\nlexer:    " << lexer;
          // One difference per split is enough, as the ends after it would mostly repeat it; the
          // next split is still tried.
          break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vexmark::testing
