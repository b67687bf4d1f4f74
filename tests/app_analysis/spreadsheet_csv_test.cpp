// CSV files as a spreadsheet meets them: a cell it would run as a formula is written behind an
// apostrophe (read back here with Python's csv module, as another program reads the file), the
// import takes exactly that apostrophe away again, and files separated by semicolons import.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/analysis/store_csv.h"
#include "tests/app_analysis/temp_store.h"
#include "tests/support/store_files.h"

namespace kelvo::analysis {
namespace {

using test::TempStore;

// One title to send through export and import, with the form its cell must take in the file.
struct Title {
  const char* why;
  std::string text;
  bool marked;  // written behind an apostrophe
};

std::vector<Title> titles() {
  // Grows by ten characters a round, so it ends at exactly 10000.
  std::string long_title;
  while (long_title.size() < 10000) long_title += "abcdefghij";
  // What decides is the first character after any leading apostrophes: =, +, -, @, tab or CR get
  // the cell marked. That is why '=1+1 gains a second apostrophe; written bare, it would lose its
  // own on import. 'quoted needs no mark, because the import leaves an apostrophe before ordinary
  // text alone.
  return {
      {"quotes", "The \"big\" 'talk'", false},
      {"CR LF inside", "Line one\r\nLine two", false},
      {"a tab inside", "Tab\there", false},
      {"10,000 characters", long_title, false},
      {"right-to-left override", "\u202Egnp.exe", false},
      {"emoji with joiners", "\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 family", false},
      {"a command formula", "=cmd|' /C calc'!A0", true},
      {"a hyperlink formula", "=HYPERLINK(\"http://example.com/?q=1\",\"click\")", true},
      {"a plus", "+1+2", true},
      {"a minus", "-2+3+cmd|' /C calc'!A0", true},
      {"an at sign", "@SUM(1+1)*cmd|' /C calc'!A0", true},
      {"a leading tab", "\t=1+1", true},
      {"a leading CR", "\r=1+1", true},
      {"an apostrophe, then =", "'=1+1", true},
      {"two apostrophes, then +", "''+1", true},
      {"an apostrophe before text", "'quoted", false},
      {"an equals sign inside", "a=b", false},
  };
}

// The fields of every record of a CSV file as Python's csv module reads them. Python writes
// each field as hexadecimal bytes, so that line breaks and tabs come back unchanged.
std::vector<std::vector<std::string>> python_reads(const std::filesystem::path& file,
                                                   const std::filesystem::path& scratch) {
  // Opening with newline='' hands line breaks to the csv module untouched. An empty field has no
  // hexadecimal digits and would vanish between the spaces, so it is written as a hyphen.
  const std::string script =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f, open(sys.argv[2], 'w') as out:\n"
      "    for row in csv.reader(f):\n"
      "        out.write(' '.join(field.encode('utf-8').hex() or '-' for field in row) + '\\n')\n";
  const std::filesystem::path out = scratch / "python.txt";
  // A failed run does not stop the helper. The rows then come back short or empty, and the size
  // checks in the caller end the test.
  EXPECT_EQ(test::run_and_wait({"/usr/bin/env", "python3", "-c", script, file.string(), out.string()}), 0);
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string hex; words >> hex;) {
      std::string bytes;
      // Two digits make one byte, so 612c62 becomes "a,b". The hyphen skips the loop and leaves
      // the field empty.
      for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      }
      fields.push_back(bytes);
    }
    rows.push_back(fields);
  }
  return rows;
}

// A fresh store for each test; db refers into it and so is declared after it.
class SpreadsheetCsv : public ::testing::Test {
 protected:
  TempStore store;
  KelvoDb& db = store.db();
};

TEST_F(SpreadsheetCsv, FormulaCellsGoOutBehindAnApostropheAndComeBackByteForByte) {
  const std::vector<Title> cases = titles();
  // The same title goes into both tables, because the two exports must mark it alike.
  for (const Title& t : cases) {
    db.add(t.text, 5, "Odd titles");
    db.add_analysis("2024-05-14", t.text, 300, 330, 30);
  }
  const std::filesystem::path schedule_file = store.folder() / "schedule.csv";
  const std::filesystem::path analysis_file = store.folder() / "analysis.csv";
  write_text_file(schedule_file, export_schedule_csv(db, "Odd titles"));
  write_text_file(analysis_file, export_analysis_csv(db, Value("2024-05-14")));

  const auto schedule_rows = python_reads(schedule_file, store.folder());
  const auto analysis_rows = python_reads(analysis_file, store.folder());
  // One row more than the titles, for the header. These checks must be fatal, as the loop below
  // indexes the rows by case.
  ASSERT_EQ(schedule_rows.size(), cases.size() + 1);
  ASSERT_EQ(analysis_rows.size(), cases.size() + 1);
  EXPECT_EQ(schedule_rows[0], (std::vector<std::string>{"title", "minutes"}));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].why);
    // The expected cell is built from the table and not by the exporter, so both exports are held
    // to an independent answer.
    const std::string cell = (cases[i].marked ? "'" : "") + cases[i].text;
    EXPECT_EQ(schedule_rows[i + 1], (std::vector<std::string>{cell, "5"}));
    EXPECT_EQ(analysis_rows[i + 1], (std::vector<std::string>{"2024-05-14", cell, "300", "330", "30"}));
  }

  // The count covers events only, without the header row.
  EXPECT_EQ(import_schedule_csv(db, "Imported", read_text_file(schedule_file)), cases.size());
  const std::vector<EventRecord> imported = db.view("Imported");
  ASSERT_EQ(imported.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(imported[i].title, Value(cases[i].text)) << cases[i].why;
    EXPECT_EQ(imported[i].time, Value(5)) << cases[i].why;
  }
  // A second export gives the same bytes, so marks neither pile up nor get lost over repeated
  // rounds.
  EXPECT_EQ(export_schedule_csv(db, "Imported"), read_text_file(schedule_file));
}

TEST_F(SpreadsheetCsv, NegativeNumbersAreMarkedLikeAnyCellThatBeginsWithAMinus) {
  db.add_analysis("2024-05-14", "Clock went back", 300, -20, 0);
  // The mark depends on the text of the cell and not on its type: the number -20 is written as
  // '-20, while 300 and 0 stay bare.
  EXPECT_EQ(export_analysis_csv(db, Value("2024-05-14")),
            "date,title,time_given,time_used,extra_time\r\n2024-05-14,Clock went back,300,'-20,0\r\n");
}

TEST_F(SpreadsheetCsv, AFileSeparatedBySemicolonsImportsAndTheSeparatorIsNamed) {
  struct Case {
    const char* why;
    std::string csv;
    char separator;
    std::vector<std::pair<Value, Value>> events;
  };
  // A separator inside quotes does not count, and a semicolon in one unquoted title does not
  // outweigh the commas. With neither character present the answer is a comma. The last case shows
  // that the apostrophe is removed in semicolon files too.
  const Case cases[] = {
      {"semicolons, header, CRLF", "title;minutes\r\nIntro;5\r\nTalk;30\r\n", ';', {{"Intro", 5}, {"Talk", 30}}},
      {"a comma only inside quotes",
       "\"Tea, cake and chat\";15\nEnd;1\n",
       ';',
       {{"Tea, cake and chat", 15}, {"End", 1}}},
      {"a semicolon inside quotes", "\"Q;A\";10\n", ';', {{"Q;A", 10}}},
      {"commas, a semicolon in a title", "Tea; cake,15\nEnd,1\n", ',', {{"Tea; cake", 15}, {"End", 1}}},
      {"one field per line: commas", "Intro\n", ',', {}},
      {"a spreadsheet's marked formula", "'=1+1;5\n", ';', {{"=1+1", 5}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(csv_separator(c.csv), c.separator);
    // The case without events is only about the separator; its row has a single field, which the
    // import would refuse.
    if (c.events.empty()) continue;
    // A new name for each import, since a name already in use is refused.
    const std::string name = "Semicolons " + std::to_string(++n);
    EXPECT_EQ(import_schedule_csv(db, name, c.csv), c.events.size());
    std::vector<std::pair<Value, Value>> stored;
    // Collected in the order of the view, so the comparison also checks that the events keep their
    // order in the file.
    for (const EventRecord& e : db.view(name)) stored.emplace_back(e.title, e.time);
    EXPECT_EQ(stored, c.events);
  }
  EXPECT_EQ(separator_name(';'), "semicolons");
  EXPECT_EQ(separator_name(','), "commas");
}

}  // namespace
}  // namespace kelvo::analysis
