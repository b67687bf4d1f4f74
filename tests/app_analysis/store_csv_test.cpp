/*
 * Runs schedule and analysis CSV through a real store on disk and checks both the text that comes
 * out and the rows that go in. Most tests feed text to import_schedule_csv and read the result
 * back through events_of, schedule_clock or a second export, so a loss in either direction shows.
 * Refusals go through expect_csv_error, which compares the line and the whole message, so a change
 * of wording breaks these tests. The cases of one test share a single store, so successful imports
 * each need a name not yet used.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "app/analysis/store_csv.h"
#include "kelvo_db/schedule_clocks.h"
#include "tests/app_analysis/temp_store.h"

namespace kelvo::analysis {
namespace {

using test::add_runs;
using test::TempStore;

// Leaves out the ids, which differ between a schedule and its imported copy, and keeps the order
// of view, so comparing two results also compares the order of the events.
std::vector<std::pair<Value, Value>> events_of(KelvoDb& db, const std::string& schedule) {
  std::vector<std::pair<Value, Value>> out;
  for (const EventRecord& e : db.view(schedule)) out.emplace_back(e.title, e.time);
  return out;
}

// Fails unless f throws CsvError with this line and message.
template <class F>
void expect_csv_error(F&& f, std::size_t line, const std::string& message, const std::string& context = {}) {
  try {
    f();
    // Reached only when f returned normally. ADD_FAILURE records the failure and carries on, so
    // the remaining cases of a table still run.
    ADD_FAILURE() << "expected CsvError \"" << message << "\" " << context;
  } catch (const CsvError& e) {
    EXPECT_EQ(e.line(), line) << context;
    EXPECT_EQ(std::string(e.what()), message) << context;
  }
}

class StoreCsv : public ::testing::Test {
 protected:
  TempStore store;
  // Must stay below store: members are initialised in the order they are declared, and this
  // reference is taken from the finished store.
  KelvoDb& db = store.db();
};

TEST_F(StoreCsv, AScheduleSurvivesExportAndImport) {
  // Each title strains the format in its own way: a comma, doubled quotes, a line break inside a
  // field, non-ASCII text, brackets and a dollar sign, and outer spaces that must not be trimmed.
  // Zero minutes is a valid length.
  const std::vector<std::pair<Value, Value>> events{
      {"Welcome, and notices", 5},        {"The \"big\" talk", 45},
      {"Questions\nand answers", 10},     {"Caf\u00e9 \u2014 \u4f1a\u8b70 \u00fcber alles", 0},
      {"[exec touch F] { $env(HOME)", 1}, {"  leading and trailing spaces  ", 120},
  };
  for (const auto& [title, minutes] : events) db.add(title, minutes, "Sunday");
  // An event of another schedule; if the export let it through, the import below would count 7
  // events, not 6.
  db.add("Elsewhere", 3, "Monday");

  std::string csv = export_schedule_csv(db, "Sunday");
  // 13 characters of header plus CR and LF make 15. There is no start column, because this
  // schedule has no clock.
  EXPECT_EQ(csv.substr(0, 15), "title,minutes\r\n");
  EXPECT_EQ(import_schedule_csv(db, "Sunday again", csv), events.size());
  EXPECT_EQ(events_of(db, "Sunday again"), events);
  EXPECT_EQ(export_schedule_csv(db, "Sunday again"), csv);
}

TEST_F(StoreCsv, ImportTakesWhatSpreadsheetsAndPeopleWrite) {
  struct Case {
    const char* name;
    std::string csv;
  };
  const Case cases[] = {
      {"our own export", "title,minutes\r\nIntro,5\r\nTalk,30\r\n"},
      {"no header", "Intro,5\nTalk,30\n"},
      {"header in capitals, LF, byte order mark", "\xEF\xBB\xBFTitle,Minutes\nIntro,5\nTalk,30"},
      {"spaces around the minutes, empty lines", "title,minutes\n\nIntro, 5 \n\nTalk,30\n\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "Imported " + std::to_string(++n);
    EXPECT_EQ(import_schedule_csv(db, name, c.csv), 2u) << c.name;
    EXPECT_EQ(events_of(db, name), (std::vector<std::pair<Value, Value>>{{"Intro", 5}, {"Talk", 30}})) << c.name;
  }
}

TEST_F(StoreCsv, AFileWithABadRowStoresNothingAndNamesTheLine) {
  struct Case {
    const char* name;
    std::string csv;
    std::size_t line;
    const char* message;
  };
  const Case cases[] = {
      {"unquoted comma in a title", "title,minutes\nIntro,5\nTea, cake and chat,15\n", 3,
       "line 3: expected 2 fields (title,minutes) or 3 (title,minutes,start), found 3 (a title with a comma must be "
       "in double quotes)"},
      {"minutes missing", "Intro,5\nTalk\n", 2,
       "line 2: expected 2 fields (title,minutes) or 3 (title,minutes,start), found 1"},
      {"a start that is no time of day", "title,minutes,start\nIntro,5,09:00\nTalk,5,9.30\n", 3,
       "line 3: the start must be a time of day, HH:MM on the 24-hour clock, for example 09:30 or 14:05, or empty "
       "for an event that follows on; found \"9.30\""},
      {"25:00", "title,minutes,start\nIntro,5,25:00\n", 2,
       "line 2: the start must be a time of day, HH:MM on the 24-hour clock, for example 09:30 or 14:05, or empty "
       "for an event that follows on; found \"25:00\""},
      {"a hard start without the schedule's", "title,minutes,start\nIntro,5,\nTalk,5,10:00\n", 3,
       "line 3: a start needs the schedule's own start, in the first event's row"},
      {"hard starts out of order", "title,minutes,start\nIntro,5,09:00\nLunch,30,12:30\nTalk,5,11:00\n", 4,
       "line 4: the start 11:00 of \"Talk\" comes before 12:30 of \"Lunch\" ahead of it"},
      {"empty title", "Intro,5\n,10\n", 2, "line 2: the title is empty"},
      {"blank title", "Intro,5\n\"  \",10\n", 2, "line 2: the title is empty"},
      {"minutes with a fraction", "Intro,5\nTalk,2.5\n", 2,
       "line 2: the minutes must be a whole number from 0 up, found \"2.5\""},
      {"negative minutes", "Intro,5\nTalk,-3\n", 2,
       "line 2: the minutes must be a whole number from 0 up, found \"-3\""},
      {"empty minutes", "Intro,5\nTalk,\n", 2, "line 2: the minutes must be a whole number from 0 up, found \"\""},
      {"more minutes than the timers count", "Intro,5\nTalk,35791395\n", 2,
       "line 2: the minutes 35791395 are more than the timers can count (at most 35791394)"},
      {"far too many digits", "Intro,5\nTalk,99999999999999999999999\n", 2,
       "line 2: the minutes 99999999999999999999999 are more than the timers can count (at most 35791394)"},
      {"not UTF-8", "Intro,5\nCaf\xE9,10\n", 2, "line 2: the text is not UTF-8 (save the file as UTF-8)"},
      {"the line counts a quoted line break", "Intro,5\n\"Two\nlines\",5\nTalk,x\n", 4,
       "line 4: the minutes must be a whole number from 0 up, found \"x\""},
      {"an unclosed quote", "Intro,5\n\"Talk,5\nEnd,1\n", 2, "line 2: a quoted field is not closed"},
      {"a header line that is not ours", "name,duration\nIntro,5\n", 1,
       "line 1: the minutes must be a whole number from 0 up, found \"duration\""},
      {"only the header", "title,minutes\r\n", 0, "the file holds no events"},
      {"empty file", "", 0, "the file holds no events"},
  };
  for (const Case& c : cases) {
    expect_csv_error([&] { import_schedule_csv(db, "New", c.csv); }, c.line, c.message, c.name);
    // Asks for the categories and not for the view of "New", so that rows left under any other
    // name would show too. It runs after each case, which also lets all cases reuse the one name.
    EXPECT_TRUE(db.load_categories().empty()) << c.name;
  }
}

// The start column: the schedule's planned start in the first row, hard starts in theirs, empty
// for a follower; a file without it imports as a schedule not on the clock.
TEST_F(StoreCsv, TheStartColumnCarriesTheScheduleOnTheClock) {
  // Times are minutes since midnight, and hard_starts goes by the event's position: the third
  // entry, 30, is Encore at 00:30. Coming after a 23:30 start it means the next day, so it is not
  // refused as out of order.
  const ScheduleClock late{.start = 23 * 60 + 30, .hard_starts = {{}, {}, 0 * 60 + 30}};
  db.add("Late show", 30, "Night");
  db.add("Interval", 0, "Night");
  db.add("Encore", 40, "Night");
  set_schedule_clock(db, "Night", late);
  const std::string csv = export_schedule_csv(db, "Night");
  EXPECT_EQ(csv, "title,minutes,start\r\nLate show,30,23:30\r\nInterval,0,\r\nEncore,40,00:30\r\n");
  EXPECT_EQ(import_schedule_csv(db, "Night again", csv), 3u);
  EXPECT_EQ(schedule_clock(db, "Night again"), late);
  EXPECT_EQ(export_schedule_csv(db, "Night again"), csv);

  struct Case {
    const char* name;
    std::string csv;
    ScheduleClock clock;
  };
  // The first row's start becomes the clock's start and not a hard start, so 09:00 gives start 540
  // and leaves position 0 empty, while 10:00 in the second row gives 600 at position 1. A row may
  // leave out the start field even where another row has it.
  const Case cases[] = {
      {"without the column", "title,minutes\r\nIntro,5\r\nTalk,30\r\n", {}},
      {"the column empty", "title,minutes,start\nIntro,5,\nTalk,30,\n", {}},
      {"no header", "Intro,5,09:00\nTalk,30\n", {.start = 9 * 60}},
      // LibreOffice quotes every text cell, and writes a time it recognised with its seconds.
      {"quoted by a spreadsheet",
       "\"title\",\"minutes\",\"start\"\n\"Intro\",5,09:00:00\n\"Talk\",30,\"10:00\"\n",
       {.start = 9 * 60, .hard_starts = {{}, 10 * 60}}},
      {"semicolons", "title;minutes;start\nIntro;5;9:00\nTalk;30;\n", {.start = 9 * 60}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "Imported " + std::to_string(++n);
    EXPECT_EQ(import_schedule_csv(db, name, c.csv), 2u) << c.name;
    EXPECT_EQ(events_of(db, name), (std::vector<std::pair<Value, Value>>{{"Intro", 5}, {"Talk", 30}})) << c.name;
    EXPECT_EQ(schedule_clock(db, name), c.clock) << c.name;
  }
  // The first case had no start column, and its export has none either: the column is written only
  // for a schedule on the clock.
  EXPECT_EQ(export_schedule_csv(db, "Imported 1"), "title,minutes\r\nIntro,5\r\nTalk,30\r\n");
}

TEST_F(StoreCsv, ImportRefusesANameInUseOrNoName) {
  db.add("Intro", 5, "Sunday");
  expect_csv_error([&] { import_schedule_csv(db, "Sunday", "Talk,30\n"); }, 0,
                   "a schedule named \"Sunday\" already exists");
  // A name of spaces alone counts as no name.
  expect_csv_error([&] { import_schedule_csv(db, " ", "Talk,30\n"); }, 0, "the new schedule needs a name");
  // The refused import must not add Talk to the existing schedule, and the single category shows
  // that no blank-named one was made.
  EXPECT_EQ(events_of(db, "Sunday"), (std::vector<std::pair<Value, Value>>{{"Intro", 5}}));
  EXPECT_EQ(db.load_categories().size(), 1u);
}

TEST_F(StoreCsv, AStoreFailureHalfwayTakesBackWhatWasAdded) {
  {
    // The third insert fails inside SQLite, after two events are stored.
    SQLite::Database other(store.file(), SQLite::OPEN_READWRITE);
    // ABORT undoes only the failing INSERT and leaves earlier ones of the same transaction in
    // place, so the import itself has to take back First and Second. The trigger lives in the
    // file, so it also acts on the connection held by db.
    other.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON kelvo WHEN NEW.title = 'Third' "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  }
  // The database's own exception reaches the caller; it is not turned into a CsvError.
  EXPECT_THROW(import_schedule_csv(db, "New", "First,1\nSecond,2\nThird,3\n"), SQLite::Exception);
  EXPECT_TRUE(db.view("New").empty());
}

TEST_F(StoreCsv, AnalysisOfADateOrOfAllDatesInSeconds) {
  // Filed out of date order on purpose. The export of all dates sorts by date and keeps the filing
  // order within one, so Intro stays ahead of the later Café record. The last run has text, a null
  // and a fraction where whole seconds are usual.
  add_runs(db, {{"2024-05-14", "Intro", 300, 330, 30},
                {"2024-05-07", "Talk, part \"one\"", 1800, 1700, 0},
                {"2024-05-14", "Caf\u00e9\nbreak", 600, 540, 0},
                {"2024-05-21", "Odd values", "abc", Null{}, 12.5}});
  const std::string header = "date,title,time_given,time_used,extra_time\r\n";
  EXPECT_EQ(export_analysis_csv(db, Value("2024-05-14")),
            header + "2024-05-14,Intro,300,330,30\r\n2024-05-14,\"Caf\u00e9\nbreak\",600,540,0\r\n");
  // No date means all dates. Null becomes an empty field, while "abc" and 12.5 are written as they
  // are.
  EXPECT_EQ(export_analysis_csv(db, std::nullopt), header +
                                                       "2024-05-07,\"Talk, part \"\"one\"\"\",1800,1700,0\r\n"
                                                       "2024-05-14,Intro,300,330,30\r\n"
                                                       "2024-05-14,\"Caf\u00e9\nbreak\",600,540,0\r\n"
                                                       "2024-05-21,Odd values,abc,,12.5\r\n");
  // A date without records gives the header alone and is no error.
  EXPECT_EQ(export_analysis_csv(db, Value("1999-01-01")), header);
}

TEST_F(StoreCsv, FilesAreWrittenAndReadWhole) {
  std::filesystem::path file = store.folder() / "out.csv";
  // Holds CR LF inside and outside quotes, non-ASCII bytes and no final line break, so any
  // translation of line ends or added newline would show.
  std::string text = "a,\"b\r\nc\"\r\n\xE2\x82\xAC";
  write_text_file(file, text);
  EXPECT_EQ(read_text_file(file), text);
  try {
    // The parent folder does not exist and is not created; the error names the path and the
    // system's reason.
    write_text_file(store.folder() / "missing" / "out.csv", "x");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write " + (store.folder() / "missing" / "out.csv").string() + ": No such file or directory");
  }
  // Slashes would split the name into folders, so they become hyphens, as the space does.
  EXPECT_EQ(file_name_part("2024/05/14 am"), "2024-05-14-am");
}

}  // namespace
}  // namespace kelvo::analysis
