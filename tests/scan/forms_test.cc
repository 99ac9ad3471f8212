// Every form of statement that loads rows into the tables, wherever it starts
// and however it is spread over lines; what repeated keys do under each verb;
// the warnings for statements that change a table in a form that is not read.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "scan/block_scan.h"
#include "scan_helpers.h"

namespace vexmark::testing {
namespace {

using Case = ScanCase;

// The three tables' statements, one per line, in the shape of `head` (with
// "{}" for the table's name): a creature with a resist and a creature type.
std::string world(std::string_view head) {
  // The space keeps the rows apart from a head that ends in the name. After a head that ends in a
  // line end, the rows start the next line, outside a # comment in the head.
  const auto statement = [&](std::string_view table, std::string_view rows) {
    return fmt::format(fmt::runtime(head), table) + " " + std::string(rows) + ";\n";
  };
  // The weenie rows come first because a property row is dropped when its creature has not been
  // read yet. Weenie 3 has type 4, not the 10 of a creature, so it stays out of the result but
  // still takes its key. The property rows belong to weenie 1: float type 64 is its slash resist,
  // int type 2 its creature type.
  return statement("weenie", "VALUES (1,'a',10,'t'),(3,'c',4,'t')") +
         statement("weenie_properties_float", "VALUES (0,1,64,0.5)") +
         statement("weenie_properties_int", "VALUES (0,1,2,7)");
}

// A lost int statement would leave type=0, a lost float statement no slash, and a lost weenie
// statement an empty result, so this one line shows that all three were read.
constexpr std::string_view WORLD = "1 a type=7 slash=0.5\n";

TEST(StatementForms, EveryOpeningThatLoadsRowsIsRead) {
  const char* heads[] = {
      "INSERT INTO `{}`",
      "INSERT INTO {}",
      "insert into `ace_world`.`{}`",
      "INSERT INTO ace_world.{}",
      "INSERT INTO `ace_world`.{}",
      "INSERT INTO ace_world . `{}`",
      "INSERT {}",
      "INSERT IGNORE INTO `{}`",
      "INSERT LOW_PRIORITY IGNORE {}",
      "INSERT DELAYED INTO {}",
      "INSERT HIGH_PRIORITY INTO {}",
      "REPLACE INTO `{}`",
      "REPLACE LOW_PRIORITY {}",
      "Replace Delayed Into ACE_WORLD.{}",
      // Line ends and comments between the words.
      "INSERT INTO `{}`\n",
      "INSERT\nINTO\n{}\n",
      "INSERT /* a */ INTO -- b\n  `{}` # c\n",
      "INSERT INTO /* over\nlines */ {}",
      "REPLACE INTO `ace_world`.\n`{}`",
      "REPLACE INTO ace_world\n.{}",
      "/* before */ INSERT IGNORE\n{}",
  };
  for (const char* head : heads) {
    const std::string sql = world(head);
    EXPECT_EQ(scan_text(sql), WORLD) << sql;
  }
}

// In the expected text, type is the creature type from an int row of type 2, or 0 when there is
// none. The 10 in a weenie row only makes it a creature and is not shown.
TEST(StatementForms, RowsByPositionAndColumnListsReadUnderEveryForm) {
  // With a column list, fields go by name: (`type`, `class_Id`, `class_Name`) over (10, 1, 'a')
  // gives creature 1. Where an int statement follows the end of a float one, its row (0,1,64,3)
  // says nothing of the creature type; taken as a float row it would add slash=3. In the REPLACE(
  // case the first row has a call in place of the name's text and is dropped, while row 2 shows
  // that the statement was not cut short there.
  const Case cases[] = {
      {"VALUE as VALUES", "INSERT INTO weenie VALUE (1,'a',10,'t');\n", "1 a type=0\n"},
      {"keywords and names in any letter case",
       "iNsErT iGnOrE iNtO `WeEnIe` VaLuEs (1,'A',10,'t');\nREPLACE into Ace_World.WEENIE_PROPERTIES_FLOAT "
       "value (0,1,64,0.5);\n",
       "1 A type=0 slash=0.5\n"},
      {"rows on the lines after VALUES", "REPLACE INTO weenie VALUES\n(1,'a',10,'t'),\n(2,'b',10,'t');\n",
       "1 a type=0\n2 b type=0\n"},
      {"a column list on the statement's one line",
       "REPLACE INTO weenie (class_Id, class_Name, type) VALUES (1, 'a', 10);\n", "1 a type=0\n"},
      {"a column list after a name at a line end",
       "INSERT IGNORE INTO `ace_world`.`weenie`\n(`type`, `class_Id`, `class_Name`)\nVALUES (10, 1, 'a');\n",
       "1 a type=0\n"},
      {"two statements on a line",
       "REPLACE INTO weenie VALUES (1,'a',10,'t'); INSERT INTO weenie VALUES (2,'b',10,'t');\n",
       "1 a type=0\n2 b type=0\n"},
      {"a statement after one of another table on its line",
       "INSERT INTO other VALUES (5,'x',10,'t'); INSERT INTO weenie VALUES (1,'a',10,'t');\n",
       "1 a type=0\n"},
      {"a commented-out row is not read", "INSERT INTO weenie VALUES (1,'a',10,'t') /* ,(2,'b',10,'t') */;\n",
       "1 a type=0\n"},
      {"a statement after the end of one begun on an earlier line",
       "INSERT INTO weenie VALUES\n(1,'a',10,'t'); INSERT INTO weenie_properties_int VALUES (0,1,2,7);\n",
       "1 a type=7\n"},
      {"statements after the end of one read by column name over lines",
       "INSERT INTO weenie (class_Id, class_Name, type)\nVALUES (1, 'a', 10); REPLACE weenie VALUES "
       "(2,'b',10,'t'); INSERT INTO weenie_properties_int VALUES\n(0,2,2,5);\n",
       "1 a type=0\n2 b type=5\n"},
      {"the rows after such an end are the next statement's, not this one's",
       "INSERT INTO weenie VALUES (1,'a',10,'t');\nINSERT INTO weenie_properties_float VALUES\n(0,1,65,0.5); "
       "INSERT INTO weenie_properties_int VALUES (0,1,64,3);\n",
       "1 a type=0 pierce=0.5\n"},
      {"rows after the statement's end are not its own",
       "INSERT INTO weenie VALUES (1,'a',10,'t'); SELECT (2,'b',10,'t');\n", "1 a type=0\n"},
      {"a missing semicolon ended by a REPLACE line",
       "INSERT INTO weenie VALUES\n(1,'a',10,'t')\nREPLACE INTO weenie VALUES\n(2,'b',10,'t');\n",
       "1 a type=0\n2 b type=0\n"},
      {"REPLACE( at a line start is a function, not a statement",
       "INSERT INTO weenie (class_Id, class_Name, type) VALUES\n(1,\nREPLACE('a', 'x', 'y'),\n10), (2, 'b', "
       "10);\n",
       "2 b type=0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

// The name must stand whole, with no more than one database name before it, and not be a database
// name itself; double quotes do not make it a name. In the SELECT line, '' is a quote inside the
// text, which therefore runs on to the last quote. The parentheses after WHERE hold a condition,
// not a row.
TEST(StatementForms, NamesAndPlacesThatOpenNothing) {
  const char* lines[] = {
      "INSERT INTO my_weenie VALUES (1,'a',10,'t');",
      "INSERT INTO weenie_properties_bool VALUES (0,1,2,1);",
      "INSERT INTO a.b.weenie VALUES (1,'a',10,'t');",
      "INSERT INTO weenie.other VALUES (1,'a',10,'t');",
      "INSERT INTO \"weenie\" VALUES (1,'a',10,'t');",
      "-- INSERT INTO weenie VALUES (1,'a',10,'t');",
      "SELECT 'INSERT INTO weenie VALUES (1,''a'',10,''t'')';",
      "INSERT INTO other SELECT * FROM weenie WHERE (1,'a',10,'t');",
      "INSERT\nINTO\nother VALUES (1,'a',10,'t');",
  };
  for (const char* line : lines) EXPECT_EQ(scan_text(std::string(line) + "\n"), "") << line;
}

// IGNORE yields to a held key, and the other two verbs overwrite it. INSERT and REPLACE part ways
// on a weenie row of no creature: REPLACE removes the creature under that id, INSERT leaves it.
// Held keys include weenies that no result shows, such as weenie 3.
TEST(StatementForms, RepeatedKeysFollowEachVerbsRule) {
  const std::string base = world("INSERT INTO `{}`");
  // Order decides several results. Once REPLACE has put (1,'b',10,'t') in, slash 0.5 is gone, so
  // the IGNORE row with 0.25 finds its key free and gives slash=0.25. Where the property row comes
  // before its creature, 0.5 is dropped, yet its key counts as held, so the later IGNORE row with
  // 0.25 is passed over too and no slash is left.
  const Case cases[] = {
      {"IGNORE keeps the creature held", base + "INSERT IGNORE INTO weenie VALUES (1,'b',10,'t');\n",
       "1 a type=7 slash=0.5\n"},
      {"IGNORE keeps a weenie of no creature held",
       base + "INSERT IGNORE INTO weenie VALUES (3,'c',10,'t'),(4,'d',10,'t');\n",
       "1 a type=7 slash=0.5\n4 d type=0\n"},
      {"REPLACE replaces the record whole, as the cascade takes its properties",
       base + "REPLACE INTO weenie VALUES (1,'b',10,'t');\n", "1 b type=0\n"},
      {"a plain INSERT does as REPLACE", base + "INSERT INTO weenie VALUES (1,'b',10,'t');\n",
       "1 b type=0\n"},
      {"REPLACE by a weenie of no creature takes the creature away",
       base + "REPLACE INTO weenie VALUES (1,'b',4,'t');\nINSERT INTO weenie_properties_float VALUES "
              "(0,1,65,0.5);\n",
       ""},
      {"a plain INSERT of a weenie of no creature leaves the creature and its properties as they are",
       base + "INSERT INTO weenie VALUES (1,'b',4,'t');\nINSERT IGNORE INTO weenie_properties_int VALUES "
              "(0,1,2,9);\n",
       "1 a type=7 slash=0.5\n"},
      {"IGNORE keeps a property held and adds one not held",
       base + "INSERT IGNORE INTO weenie_properties_float VALUES (0,1,64,0.25),(0,1,65,0.75);\n"
              "INSERT IGNORE INTO weenie_properties_int VALUES (0,1,2,9);\n",
       "1 a type=7 slash=0.5 pierce=0.75\n"},
      {"REPLACE and INSERT replace a property's value",
       base + "REPLACE INTO weenie_properties_float VALUES (0,1,64,0.25);\n"
              "INSERT INTO weenie_properties_int VALUES (0,1,2,9);\n",
       "1 a type=9 slash=0.25\n"},
      {"a replaced weenie holds no properties",
       base + "REPLACE INTO weenie VALUES (1,'b',10,'t');\n"
              "INSERT IGNORE INTO weenie_properties_float VALUES (0,1,64,0.25);\n",
       "1 b type=0 slash=0.25\n"},
      {"a deleted weenie holds nothing",
       base + "DELETE FROM `weenie` WHERE `class_Id` = 1;\nINSERT IGNORE INTO weenie VALUES (1,'c',10,'t');\n"
              "INSERT IGNORE INTO weenie_properties_int VALUES (0,1,2,3);\n",
       "1 c type=3\n"},
      {"a property row read before its creature is held, though the table drops it",
       "INSERT INTO weenie_properties_float VALUES (0,1,64,0.5);\nINSERT INTO weenie VALUES (1,'a',10,'t');\n"
       "INSERT IGNORE INTO weenie_properties_float VALUES (0,1,64,0.25);\n",
       "1 a type=0\n"},
      {"IGNORE with a column list over lines",
       base + "INSERT IGNORE INTO `weenie` (`class_Id`, `class_Name`, `type`)\nVALUES (1, 'x', 10), (2, 'y', "
              "10);\n",
       "1 a type=7 slash=0.5\n2 y type=0\n"},
      {"IGNORE after a plain INSERT on one line",
       "INSERT INTO `weenie` VALUES (1,'a',10,'t'); INSERT IGNORE INTO `weenie` VALUES (1,'b',10,'t');\n",
       "1 a type=0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

// The warnings of a scan as "line: form of `table`", one per line, after
// checking that the scan in blocks gives the same in the same order.
std::string warnings_of(std::string_view sql) {
  const auto scan = [&](const ScanOptions& options) {
    std::string out;
    TextStream stream{std::string(sql), 3};
    // The number given to the first callback is ignored here. The second appends to `out` without
    // a lock, so its calls must not overlap, whatever the number of threads. Their order is kept
    // in the text and so is compared as well.
    const auto table = scan_dump(
        stream, options, [](std::uint64_t) {},
        [&](const ScanWarning& w) {
          out += w.kind == ScanWarning::Kind::no_weenie_rows
                     ? std::string("no weenie rows\n")
                     : fmt::format("{}: {} of `{}`\n", w.line, statement_form_text(w.form),
                                   dump_table_def(w.table).name);
        });
    // An error lands after the warnings already given, so a scan that fails unexpectedly cannot
    // pass for one without warnings.
    if (!table) out += "error: " + table.error().message();
    return out;
  };
  std::string lines = scan(ScanOptions{1, 1});
  // The one-thread text is the measure for the others. A mismatch does not end the function, so
  // the caller still checks that text against its own expectation.
  for (const ScanOptions& options : {ScanOptions{2, 1}, ScanOptions{3, 16}, ScanOptions{8, 40}})
    EXPECT_EQ(scan(options), lines) << options.threads << " threads: " << sql;
  return lines;
}

TEST(StatementForms, FormsThatAreNotReadAreWarnedAbout) {
  const std::string creature = "INSERT INTO `weenie` VALUES (9,'z',10,'t');\n";
  const Case cases[] = {
      {"UPDATE", "UPDATE `weenie_properties_float` SET `value` = 1 WHERE `object_Id` = 9;\n",
       "2: UPDATE of `weenie_properties_float`\n"},
      {"UPDATE with its words", "UPDATE LOW_PRIORITY IGNORE ace_world.weenie SET class_Name = 'x';\n",
       "2: UPDATE of `weenie`\n"},
      {"UPDATE over lines", "SELECT 1;\nUPDATE\n`weenie_properties_int`\nSET value = 2;\n",
       "3: UPDATE of `weenie_properties_int`\n"},
      {"INSERT ... SELECT", "INSERT INTO weenie SELECT * FROM other;\n",
       "2: INSERT ... SELECT of `weenie`\n"},
      {"INSERT ... SELECT with the prefix", "INSERT INTO `weenie` SELECT * FROM other;\n",
       "2: INSERT ... SELECT of `weenie`\n"},
      {"INSERT ... SELECT with the prefix over lines", "INSERT INTO `weenie` SELECT *\nFROM other;\n",
       "2: INSERT ... SELECT of `weenie`\n"},
      {"a prefix in a comment tells nothing", "-- INSERT INTO `weenie` SELECT 1;\n", ""},
      {"INSERT ... SELECT after a column list",
       "INSERT INTO `weenie` (`class_Id`, `class_Name`, `type`)\nSELECT 1, 'a', 10;\n",
       "2: INSERT ... SELECT of `weenie`\n"},
      {"REPLACE ... SET", "REPLACE INTO weenie_properties_float SET object_Id = 9, type = 64, value = 0.5;\n",
       "2: REPLACE ... SET of `weenie_properties_float`\n"},
      {"LOAD DATA", "LOAD DATA LOCAL INFILE 'weenie.csv' REPLACE INTO TABLE `weenie`;\n",
       "2: LOAD DATA of `weenie`\n"},
      {"TRUNCATE", "TRUNCATE TABLE `weenie_properties_int`; TRUNCATE weenie;\n",
       "2: TRUNCATE of `weenie_properties_int`\n2: TRUNCATE of `weenie`\n"},
      {"other DELETE forms",
       "DELETE FROM weenie WHERE class_Id = 9;\nDELETE FROM `weenie_properties_float` WHERE `object_Id` = "
       "9;\n"
       "SELECT 1; DELETE FROM `weenie` WHERE `class_Id` = 9;\nDELETE FROM `weenie` WHERE `class_Id` = 9 "
       "LIMIT 1;\n",
       "2: DELETE of `weenie`\n3: DELETE of `weenie_properties_float`\n4: DELETE of `weenie`\n5: DELETE of "
       "`weenie`\n"},
      {"the DELETE that is read", "DELETE FROM `weenie` WHERE `class_Id` = 9;\n", ""},
      {"statements after the end of one begun on an earlier line",
       "INSERT INTO weenie VALUES\n(2,'b',10,'t'); DELETE FROM `weenie` WHERE `class_Id` = 2; UPDATE weenie "
       "SET type = 1;\n",
       "3: DELETE of `weenie`\n3: UPDATE of `weenie`\n"},
      {"other tables, comments, texts and clauses",
       "UPDATE `weenie_properties_bool` SET `value` = 1;\n-- UPDATE weenie SET x = 1;\n"
       "SELECT 'TRUNCATE weenie;';\nSELECT * FROM weenie;\n"
       "INSERT INTO weenie (class_Id, class_Name, type) VALUES (1, 'a', 10)\nON DUPLICATE KEY UPDATE type = "
       "10;\n",
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(warnings_of(creature + c.sql), c.expected) << c.what;
}

// Whether a place is inside a text depends on the quotes before it, so the last prefix can be
// judged only with what the seventy statements ahead of it on the line leave behind.
TEST(StatementForms, APrefixInATextOpensNothingHoweverManyStandBeforeIt) {
  std::string line;
  for (int id = 1; id <= 70; ++id) line += fmt::format("INSERT INTO `weenie` VALUES ({},'a',10,'t'); ", id);
  // The text runs from 'x to SELECT', so the prefix within it is part of a name. Taken for a
  // statement, it would be warned about as INSERT ... SELECT.
  line += "INSERT INTO `weenie` VALUES (999,'x INSERT INTO `weenie` SELECT',10,'t');\n";
  EXPECT_EQ(warnings_of(line), "");
}

TEST(StatementForms, ADumpWithoutWeenieRowsIsWarnedAboutAtTheEnd) {
  EXPECT_EQ(warnings_of(""), "no weenie rows\n");
  EXPECT_EQ(warnings_of("# A README\n\nSome text, no dump.\n"), "no weenie rows\n");
  // An UPDATE does not count as having rows. The warning about the dump comes last, as only the
  // end of the input can settle it.
  EXPECT_EQ(warnings_of("UPDATE weenie SET type = 1;\n"), "1: UPDATE of `weenie`\nno weenie rows\n");
  // A row of no creature is a row all the same.
  EXPECT_EQ(warnings_of("INSERT INTO weenie VALUES (3,'c',4,'t');\n"), "");
}

// The line named is that of the row with the bad number, not that of its statement's start. The
// error takes the place of the whole table, so the forty creatures read before it do not appear.
TEST(StatementForms, ANumberErrorNamesItsLineAndTable) {
  std::string lines;
  for (int id = 1; id <= 40; ++id) lines += fmt::format("INSERT INTO weenie VALUES ({},'n',10,'t');\n", id);
  const Case cases[] = {
      {"a property value", lines + "INSERT INTO `weenie_properties_int` VALUES (2,2,2,99999999999);\n",
       "error: number too large to fit in target type (line 41, `weenie_properties_int`)"},
      {"a row of a new form over lines",
       lines +
           "REPLACE INTO ace_world.weenie_properties_float\nVALUES\n(0,1,64,0.5),\n(0,4294967296,64,0.5);\n",
       "error: number too large to fit in target type (line 44, `weenie_properties_float`)"},
      {"a class id in other digits", lines + "INSERT IGNORE weenie VALUES (\xD9\xA1,'a',10,'t');\n",
       "error: invalid digit found in string (line 41, `weenie`)"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.sql), c.expected) << c.what;
}

}  // namespace
}  // namespace vexmark::testing
