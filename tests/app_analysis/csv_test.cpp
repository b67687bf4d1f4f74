/*
 * Runs the CSV writer and reader on literal text, without a store. Writing is checked field by
 * field and then through a full write and read, which must give back the same rows. Reading is
 * checked for the line number kept with a record, the line ends it accepts and the CsvError it
 * throws on bad quoting. The UTF-8 check is tested on its own.
 */
#include <gtest/gtest.h>

#include "app/analysis/csv.h"

namespace kelvo::analysis {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Drops the line numbers, so that rows can be compared by content alone.
Rows fields_of(const std::vector<CsvRecord>& records) {
  Rows rows;
  for (const CsvRecord& r : records) rows.push_back(r.fields);
  return rows;
}

TEST(Csv, QuotesOnlyTheFieldsThatNeedIt) {
  struct Case {
    const char* field;
    const char* written;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {" spaces kept ", " spaces kept "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rlf", "\"cr\rlf\""},
      {"Gr\u00fc\u00dfe \u2014 \u65e5\u672c", "Gr\u00fc\u00dfe \u2014 \u65e5\u672c"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_field(c.field), c.written) << c.field;
  // The last record ends in CR LF too, and an empty field is written as nothing at all, not as a
  // pair of quotes.
  EXPECT_EQ(csv_write({{"a", "b,c"}, {"", "d"}}), "a,\"b,c\"\r\n,d\r\n");
}

TEST(Csv, WhatIsWrittenReadsBackFieldForField) {
  const Rows rows{{"title", "minutes"},
                  {"Welcome, friends", "5"},
                  {"The \"big\" talk", "45"},
                  {"Line one\nline two\r\nline three", "0"},
                  {"", ""},
                  {"\u00c9t\u00e9 \u2014 \u4f1a\u8b70 \U0001F3A4", "12"},
                  {"[exec touch F] {  $env(HOME)", "1"},
                  {",", "\""}};
  // The row of two empty fields is written as a lone comma, which keeps it apart from an empty
  // line: that reads as one empty field.
  EXPECT_EQ(fields_of(csv_read(csv_write(rows))), rows);
}

TEST(Csv, RecordsKnowTheLineTheyStartOn) {
  // A quoted line break belongs to the field, but an editor still counts it as a line.
  std::vector<CsvRecord> records = csv_read("a,b\n\"x\ny\",1\r\n\nlast,2");
  // Stops the test here on a wrong count, because the lines below index into the vector.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].line, 1u);
  EXPECT_EQ(records[1].line, 2u);
  EXPECT_EQ(records[1].fields, (std::vector<std::string>{"x\ny", "1"}));
  EXPECT_EQ(records[2].line, 4u);
  EXPECT_EQ(records[2].fields, (std::vector<std::string>{""}));  // the empty line
  EXPECT_EQ(records[3].line, 5u);
}

TEST(Csv, ReadsTheLineEndsAndMarksOtherProgramsWrite) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The byte order mark is a literal of its own because a hexadecimal escape takes in the hex
  // digits that follow it, here the a of the first field.
  const Case cases[] = {
      {"CRLF", "a,b\r\nc,d\r\n"},
      {"LF", "a,b\nc,d\n"},
      {"CR", "a,b\rc,d\r"},
      {"no line end after the last record", "a,b\r\nc,d"},
      {"UTF-8 byte order mark",
       "\xEF\xBB\xBF"
       "a,b\r\nc,d\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fields_of(csv_read(c.text)), (Rows{{"a", "b"}, {"c", "d"}})) << c.name;
  }
  EXPECT_TRUE(csv_read("").empty());
}

TEST(Csv, MalformedQuotingIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    std::size_t line;
    const char* message;
  };
  const Case cases[] = {
      {"a,b\n\"open,1\n", 2, "line 2: a quoted field is not closed"},
      {"a,b\nsay \"hi\",1\n", 2,
       "line 2: a quote inside an unquoted field (quote the whole field and double its quotes)"},
      {"a,b\n\"x\"y,1\n", 2, "line 2: text after the closing quote of a field"},
      // The record starts on line 2; its first field runs over two lines.
      {"a,b\n\"x\ny\"z,1\n", 2, "line 2: text after the closing quote of a field"},
  };
  for (const Case& c : cases) {
    try {
      csv_read(c.text);
      // Reached only if nothing was thrown. The failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const CsvError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
}

TEST(Csv, Utf8Check) {
  struct Case {
    const char* name;
    std::string text;
    bool utf8;
  };
  // The bad bytes follow the UTF-8 pattern but break its rules: E2 82 lacks its third byte, C0 AF
  // spends two bytes on U+002F, ED A0 80 would be U+D800 and F4 90 80 80 would be U+110000.
  const Case cases[] = {
      {"ASCII", "plain", true},
      {"two, three and four bytes", "\u00e9\u20ac\U0001F3A4", true},
      {"Latin-1 e acute", "caf\xE9", false},
      {"cut short at the end", "\xE2\x82", false},
      {"overlong slash", "\xC0\xAF", false},
      {"UTF-16 surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_utf8(c.text), c.utf8) << c.name;
}

}  // namespace
}  // namespace kelvo::analysis
