// The store's operations on real database files.
#include "kelvo_db/kelvo_db.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/store_files.h"

namespace kelvo {
namespace {

using test::file_bytes;
using test::StoreTest;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

using Events = std::vector<EventRecord>;
using Analyses = std::vector<AnalysisRecord>;
using Settings = std::vector<SettingRecord>;
using Categories = std::vector<CategoryRecord>;

// Changes the working directory for one scope; the store's no-argument constructor uses it.
class WorkingDirectory {
 public:
  // The saved folder is read in the initialiser list, before the body changes anything. If the
  // change itself throws, no object exists, its destructor does not run, and the process stays
  // where it was.
  explicit WorkingDirectory(const std::filesystem::path& dir) : saved(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() {
    // Ignored: the saved folder existed a moment ago, and a destructor must not throw.
    std::error_code ignored;
    // The overload with an error code reports failure through it instead of throwing, which
    // matters when the scope is left by an exception already in flight.
    std::filesystem::current_path(saved, ignored);
  }
  // A copy would restore the folder a second time, at the end of its own scope, and could undo a
  // later change.
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  // current_path() returns an absolute path, so going back does not depend on where the process is
  // by then.
  std::filesystem::path saved;
};

// The store is closed before the checks, and the file is then read through a plain SQLite
// connection, so the result does not rest on the store's own reading.
TEST_F(StoreTest, NewFileGetsTheThreeEmptyTablesInOneRollbackJournalFile) {
  { KelvoDb db(path); }

  SQLite::Database raw(path);
  // Schema entries come back in the order they were created, which ElementsAre compares as well as
  // the text. An INTEGER PRIMARY KEY is the rowid itself and needs no automatic index, so no entry
  // with a NULL sql turns up among them.
  SQLite::Statement schema(raw, "SELECT sql FROM sqlite_master ORDER BY rowid");
  std::vector<std::string> tables;
  while (schema.executeStep()) tables.push_back(schema.getColumn(0).getString());
  // SQLite keeps each statement's text without its IF NOT EXISTS. The two indexes and the tables
  // of event limits, planned times and the start log change none of the three tables.
  EXPECT_THAT(
      tables,
      ElementsAre("CREATE TABLE kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER,category TEXT "
                  "DEFAULT 'uncategorized')",
                  "CREATE TABLE analysis(id INTEGER PRIMARY KEY,date TEXT,title TEXT,time_given "
                  "INTEGER,time_used INTEGER,extra_time INTEGER)",
                  "CREATE TABLE settings(id INTEGER PRIMARY KEY,settings TEXT,settings_val TEXT)",
                  "CREATE INDEX analysis_date ON analysis(date)", "CREATE INDEX analysis_title ON analysis(title)",
                  // The stored run's table and the event limits', in the same
                  // transaction as the three.
                  "CREATE TABLE run_state(id INTEGER PRIMARY KEY,schedule TEXT,event_id INTEGER,"
                  "position INTEGER,title TEXT,date TEXT,started TEXT,mode TEXT,event_time INTEGER,"
                  "time_given INTEGER,time_used INTEGER,count_up_time INTEGER,overtime INTEGER,"
                  "in_overtime INTEGER,paused INTEGER,recorded_id INTEGER,closed_at INTEGER,run_start "
                  "INTEGER,first_position INTEGER,finished_given TEXT, event_start INTEGER, "
                  "uncounted_ms INTEGER, paused_at INTEGER, alive_at INTEGER, format INTEGER)",
                  "CREATE TABLE event_limits(event_id INTEGER PRIMARY KEY,title TEXT,floor_minutes "
                  "INTEGER,fixed INTEGER)",
                  "CREATE TABLE schedule_clocks(id INTEGER PRIMARY KEY,schedule TEXT,start INTEGER,date TEXT)",
                  "CREATE TABLE hard_starts(event_id INTEGER PRIMARY KEY,title TEXT,start INTEGER)",
                  "CREATE TABLE start_log(id INTEGER PRIMARY KEY,record_id INTEGER,date TEXT,title TEXT,run "
                  "INTEGER,schedule TEXT,position INTEGER,planned_start INTEGER,actual_start INTEGER,cause TEXT)"));
  for (const char* table : {"kelvo", "analysis", "settings"}) {
    EXPECT_EQ(raw.execAndGet(std::string("SELECT count(*) FROM ") + table).getInt(), 0) << table;
  }

  // Header bytes 18 and 19 are 1 for a rollback journal, 2 for WAL.
  const std::string bytes = file_bytes(path).value();
  // A SQLite header is 100 bytes long. ASSERT ends the test on a shorter file, before bytes 18 and
  // 19 are read out of range.
  ASSERT_GE(bytes.size(), 100u);
  EXPECT_EQ(bytes[18], 1);
  EXPECT_EQ(bytes[19], 1);
  // The listing must hold the database alone: a journal left behind after the commit, or the -wal
  // and -shm files of WAL mode, would show as further names.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(files, ElementsAre("kelvodb.db"));
}

// Even a commit that left the rows alone would raise the change counter in the file header, so
// equal bytes mean that reopening a complete file commits nothing.
TEST_F(StoreTest, ReopeningChangesNoByteAndSeesEveryCommittedWrite) {
  {
    KelvoDb db(path);
    db.add("Intro", 5, "Day 1");
    db.add_analysis("2024-05-01", "Intro", 300, 320, 20);
    db.add_settings("theme", "dark");
  }
  const auto before = file_bytes(path);

  // The bytes are compared while this store is still open, so the check covers opening alone, not
  // the reads below or closing.
  KelvoDb again(path);
  EXPECT_EQ(file_bytes(path), before);
  EXPECT_EQ(again.view("Day 1"), (Events{{1, "Intro", 5, "Day 1"}}));
  EXPECT_EQ(again.view_analysis("2024-05-01"), (Analyses{{1, "2024-05-01", "Intro", 300, 320, 20}}));
  EXPECT_EQ(again.view_settings(), (Settings{{1, "theme", "dark"}}));
}

TEST_F(StoreTest, NoArgumentConstructorOpensKelvodbDbInTheWorkingDirectory) {
  {
    // Declared before db, so the folder is already changed when the store opens its file, and is
    // changed back only after the store has closed.
    WorkingDirectory here(dir.path());
    KelvoDb db;
    db.add("Here");
  }
  // This has to come before the next line: opening a store on a missing path creates the file,
  // which would hide that the first store wrote somewhere else.
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(KelvoDb(path).view(), (Events{{1, "Here", "", "uncategorized"}}));
}

// Left-out arguments store an empty title and an empty time as text, not as NULL; the empty text
// is no number, so the INTEGER column keeps it. view() without a category lists "uncategorized"
// only, which is why event 2 is absent from it.
TEST_F(StoreTest, AddAndViewDefaultToAnEmptyEventInUncategorized) {
  KelvoDb db(path);
  db.add();
  db.add("Keynote", 45, "Day 1");

  EXPECT_EQ(db.view(), (Events{{1, "", "", "uncategorized"}}));
  EXPECT_EQ(db.view("Day 1"), (Events{{2, "Keynote", 45, "Day 1"}}));
  EXPECT_EQ(db.view("Day 2"), Events{});
}

// The column's INTEGER affinity converts text only when it is a well-formed number: " 7 " becomes
// 7, while "5 min" stays text. Callers must therefore expect a time read back to be an integer, a
// real, text or NULL.
TEST_F(StoreTest, TimeIsStoredUnderIntegerAffinity) {
  struct Case {
    const char* boundary;
    Value given;
    Value stored;
  };
  const Case cases[] = {
      {"an integer", 5, 5},
      {"text spelling a whole number", "5", 5},
      {"a negative whole number", "-3", -3},
      {"spaces around a whole number", " 7 ", 7},
      {"text that is not a number", "5 min", "5 min"},
      {"the empty text", "", ""},
      {"no value", Null{}, Null{}},
      {"a real number", 2.5, 2.5},
      // SQLite's own rule, stricter than "not a whole number": decimal text becomes a real.
      {"text spelling a decimal", "2.5", 2.5},
  };
  KelvoDb db(path);
  Events expected;
  for (const Case& c : cases) {
    // The case's description doubles as the event's title, so a mismatch below names the case that
    // failed.
    db.add(c.boundary, c.given, "affinity");
    // Ids in a new file start at 1 and each add takes the next, so the id is the count so far plus
    // one: the first case expects 1, the ninth 9.
    expected.push_back({static_cast<int>(expected.size()) + 1, c.boundary, c.stored, "affinity"});
  }
  const Events stored = db.view("affinity");
  // ASSERT keeps the loop from indexing past the end of the shorter list. Comparing one event at a
  // time then points to the one that differs.
  ASSERT_EQ(stored.size(), expected.size());
  for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i], expected[i]);

  // update binds time the same way.
  db.update(1, "updated", "12");
  // The event added for "no value" has a NULL time, yet it is not found: a NULL time given to
  // search equals nothing, so only the title selects here. The category shows that update left
  // that column alone.
  EXPECT_EQ(db.search("updated", Null{}), (Events{{1, "updated", 12, "affinity"}}));
}

// Title and category have TEXT affinity, so 42 is stored as "42" and 2.5 as "2.5", while the time
// beside them stays the integer 5.
TEST_F(StoreTest, NumbersGivenForTitleAndCategoryAreStoredAsText) {
  KelvoDb db(path);
  db.add(42, 5, 7);
  db.add(2.5, 5, 7);

  const Events expected{{1, "42", 5, "7"}, {2, "2.5", 5, "7"}};
  EXPECT_EQ(db.view("7"), expected);
  // The bound 7 takes the column's text affinity when compared.
  EXPECT_EQ(db.view(7), expected);
}

// search returns events whose title or time matches, not both. The cases isolate one half by
// giving the other a value no event has: 99 as a time, "nobody" as a title. A left-out argument
// still takes part as the empty text, so search("Intro") also returns event 3, whose time is
// empty.
TEST_F(StoreTest, SearchMatchesWholeValuesExactlyAndCaseSensitively) {
  const Events events{
      {1, "Intro", 10, "A"},      {2, "intro", 5, "A"}, {3, "Break", "", "B"},
      {4, "Intro talk", 15, "B"}, {5, "", "abc", "A"},
  };
  KelvoDb db(path);
  // add takes no id. The ids written in the list above hold only because the file is new and the
  // events go in in that order.
  for (const EventRecord& e : events) db.add(e.title, e.time, e.category);

  struct Case {
    const char* boundary;
    std::function<Events()> run;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"exact title only, not a prefix or another case", [&] { return db.search("Intro", 99); }, {1}},
      {"case-sensitive", [&] { return db.search("intro", 99); }, {2}},
      {"a prefix matches nothing", [&] { return db.search("Intr", 99); }, {}},
      {"the empty-time default also finds events with an empty time", [&] { return db.search("Intro"); }, {1, 3}},
      {"time given as text 10 finds the integer 10", [&] { return db.search("nobody", "10"); }, {1}},
      {"time given as integer", [&] { return db.search("nobody", 10); }, {1}},
      {"time that is text", [&] { return db.search("nobody", "abc"); }, {5}},
      {"both defaults find the empty title and the empty time", [&] { return db.search(); }, {3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    Events expected;
    // Ids count from 1 and the vector from 0, so id 3 is events[2].
    for (int id : c.ids) expected.push_back(events[static_cast<std::size_t>(id - 1)]);
    EXPECT_EQ(c.run(), expected);
  }
}

TEST_F(StoreTest, UpdateSaveAndDeleteChangeOnlyTheirEvent) {
  KelvoDb db(path);
  db.add("Intro", 5, "Day 1");
  db.add("Break", 10, "Day 1");

  // update sets title and time and leaves the category; save, further down, sets the category and
  // leaves the other two. Note save's order of arguments: the category first, then the id.
  db.update(1, "Opening", 15);
  EXPECT_EQ(db.view("Day 1"), (Events{{1, "Opening", 15, "Day 1"}, {2, "Break", 10, "Day 1"}}));

  // An id given as text finds the integer id.
  db.save("Day 2", "2");
  EXPECT_EQ(db.view("Day 2"), (Events{{2, "Break", 10, "Day 2"}}));
  EXPECT_EQ(db.load_categories(), (Categories{{"Day 1"}, {"Day 2"}}));

  // Categories have no table of their own: a name is listed as long as some event carries it, so
  // deleting the only event of "Day 1" removes the name too.
  db.delete_(1);
  EXPECT_EQ(db.view("Day 1"), Events{});
  EXPECT_EQ(db.load_categories(), (Categories{{"Day 2"}}));

  db.delete_category("Day 2");
  EXPECT_EQ(db.load_categories(), Categories{});
}

// A statement that matches no row modifies no page, so SQLite leaves the file and its change
// counter as they were. The cases share one store and one snapshot, so a case that did write would
// make the later ones fail as well.
TEST_F(StoreTest, WritesThatMatchNothingChangeNoByte) {
  KelvoDb db(path);
  db.add("Intro", 5, "Day 1");
  db.add_analysis("2024-05-01", "Intro", 300, 320, 20);
  db.add_settings("theme", "dark");
  const auto before = file_bytes(path);

  struct Case {
    const char* boundary;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"delete_ of an unknown id", [&] { db.delete_(99); }},
      {"update of an unknown id", [&] { db.update(99, "Ghost", 1); }},
      {"save of an unknown id", [&] { db.save("New", 99); }},
      {"move_to_end of an unknown id", [&] { db.move_to_end(99); }},
      {"delete_category of a category without events", [&] { db.delete_category("Day 2"); }},
      {"delete_analysis of a date without records", [&] { db.delete_analysis("2024-05-02"); }},
      {"update_settings of an unknown name", [&] { db.update_settings("font", "Arial"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    c.write();
    EXPECT_EQ(file_bytes(path), before);
  }
}

// The event is moved by giving it a new id, one above the largest in the whole table and not just
// in its category: with ids 1 to 4, event 1 becomes 5, then event 2 becomes 6. An id held from
// before the move no longer finds the event.
TEST_F(StoreTest, MoveToEndListsTheEventLastAndKeepsItsOtherColumns) {
  {
    // A file of another program, with a column of its own.
    SQLite::Database other(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    other.exec(
        "CREATE TABLE kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER,category TEXT DEFAULT "
        "'uncategorized',colour TEXT)");
    other.exec(
        "INSERT INTO kelvo(title,time,category,colour) VALUES('Intro',5,'Day 1','red'),('Talk',10,'Day 1',"
        "'blue'),('Other',1,'Day 2','green'),('Break',15,'Day 1','grey')");
  }
  KelvoDb db(path);
  // The result is 1 here and again for event 2, so it is neither the old id nor the new one (5,
  // then 6).
  EXPECT_EQ(db.move_to_end(1), 1);
  EXPECT_EQ(db.view("Day 1"), (Events{{2, "Talk", 10, "Day 1"}, {4, "Break", 15, "Day 1"}, {5, "Intro", 5, "Day 1"}}));
  EXPECT_EQ(db.move_to_end(2), 1);
  EXPECT_EQ(db.view("Day 1"), (Events{{4, "Break", 15, "Day 1"}, {5, "Intro", 5, "Day 1"}, {6, "Talk", 10, "Day 1"}}));
  EXPECT_EQ(db.view("Day 2"), (Events{{3, "Other", 1, "Day 2"}}));
  SQLite::Database check(path, SQLite::OPEN_READONLY);
  // Read in id order, 3, 4, 5, 6, the colours must follow their events: red went with Intro to 5
  // and blue with Talk to 6. A move that copied only the columns the store knows would lose them.
  EXPECT_EQ(
      check.execAndGet("SELECT group_concat(colour, ',') FROM (SELECT colour FROM kelvo ORDER BY id)").getString(),
      "green,grey,red,blue");
}

TEST_F(StoreTest, LoadCategoriesListsEachNameOnceInByteOrder) {
  KelvoDb db(path);
  for (const char* category : {"alpha", "Zeta", "alpha", "\xc3\x89tude", "Beta", "zeta", ""}) db.add("t", 1, category);
  // An explicit NULL is stored as NULL. The column's default, 'uncategorized', applies only when
  // an INSERT leaves the column out.
  db.add("t", 1, Null{});

  // NULL first, then bytes: capitals before small letters, a UTF-8 É after every ASCII letter.
  EXPECT_EQ(db.load_categories(),
            (Categories{{Null{}}, {""}, {"Beta"}, {"Zeta"}, {"alpha"}, {"zeta"}, {"\xc3\x89tude"}}));

  // Deletes both "alpha" events, 1 and 3. Event 2 was the only one in "Zeta", so saving it under
  // "Gamma" makes the old name disappear as well.
  db.delete_category("alpha");
  db.save("Gamma", 2);
  EXPECT_EQ(db.load_categories(), (Categories{{Null{}}, {""}, {"Beta"}, {"Gamma"}, {"zeta"}, {"\xc3\x89tude"}}));
}

// Without AUTOINCREMENT, SQLite picks the largest id present plus one. After 3 is deleted the
// largest is 2, so "d" gets 3 again; after 1 is deleted the largest is still 3, so "e" gets 4 and
// the gap stays. An id is thus no lasting name for an event once it has been deleted.
TEST_F(StoreTest, NewIdIsOneMoreThanTheLargestSoADeletedLargestIdComesBack) {
  KelvoDb db(path);
  db.add("a");
  db.add("b");
  db.add("c");

  db.delete_(3);
  db.add("d");
  db.delete_(1);
  db.add("e");

  EXPECT_EQ(db.view(),
            (Events{{2, "b", "", "uncategorized"}, {3, "d", "", "uncategorized"}, {4, "e", "", "uncategorized"}}));
}

// The same date and title may be recorded any number of times; each call adds a row, and nothing
// is merged or replaced.
TEST_F(StoreTest, AddAnalysisKeepsEveryRecordInTheOrderAdded) {
  KelvoDb db(path);
  db.add_analysis("2024-05-01", "Intro", 300, 320, 20);
  db.add_analysis("2024-05-02", "Intro", 300, 280, 0);
  // Seconds given as whole-number text are stored as integers.
  db.add_analysis("2024-05-01", "Intro", "300", "360", "60");

  EXPECT_EQ(db.view_analysis("2024-05-01"),
            (Analyses{{1, "2024-05-01", "Intro", 300, 320, 20}, {3, "2024-05-01", "Intro", 300, 360, 60}}));
  // Dates are compared as stored text: another spelling of the same day finds nothing.
  EXPECT_EQ(db.view_analysis("2024-5-1"), Analyses{});
  // Every date in one scan, in the order added.
  EXPECT_EQ(db.view_all_analysis(), (Analyses{{1, "2024-05-01", "Intro", 300, 320, 20},
                                              {2, "2024-05-02", "Intro", 300, 280, 0},
                                              {3, "2024-05-01", "Intro", 300, 360, 60}}));
}

// The lookup has to treat NULL as equal to NULL, which SQL's = does not, while keeping it apart
// from the empty text. With = the record without a title could not be found again.
TEST_F(StoreTest, ViewAnalysisOfTitleFindsTheExactTitleOrNull) {
  KelvoDb db(path);
  db.add_analysis("2024-05-01", "Intro", 300, 320, 20);
  db.add_analysis("2024-05-01", "intro", 300, 280, 0);
  db.add_analysis("2024-05-02", Null{}, 60, 61, 1);
  db.add_analysis("2024-05-03", "", 60, 62, 2);
  db.add_analysis("2024-05-03", "Intro", 300, 310, 10);
  db.add_analysis("2024-05-04", 5, 1, 2, 1);  // title has text affinity: stored as the text 5

  struct Case {
    const char* boundary;
    Value title;
    Analyses expected;
  };
  const Case cases[] = {
      {"exact and case-sensitive, oldest first",
       "Intro",
       {{1, "2024-05-01", "Intro", 300, 320, 20}, {5, "2024-05-03", "Intro", 300, 310, 10}}},
      {"NULL finds only the records without a title", Null{}, {{3, "2024-05-02", Null{}, 60, 61, 1}}},
      {"the empty text is not NULL", "", {{4, "2024-05-03", "", 60, 62, 2}}},
      {"a number finds its text", 5, {{6, "2024-05-04", "5", 1, 2, 1}}},
      {"no such title", "Outro", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    EXPECT_EQ(db.view_analysis_of_title(c.title), c.expected);
  }
}

TEST_F(StoreTest, DeleteAnalysisRemovesEveryRecordOfThatDateOnly) {
  KelvoDb db(path);
  db.add_analysis("2024-05-01", "Intro", 300, 320, 20);
  db.add_analysis("2024-05-02", "Intro", 300, 280, 0);
  db.add_analysis("2024-05-01", "Break", 600, 600, 0);
  // The date with two records is listed once. The matcher ignores order, so this check does not
  // fix the order in which load_dates returns the dates.
  EXPECT_THAT(db.load_dates(), UnorderedElementsAre(DateRecord{"2024-05-01"}, DateRecord{"2024-05-02"}));

  db.delete_analysis("2024-05-01");

  EXPECT_EQ(db.view_analysis("2024-05-01"), Analyses{});
  EXPECT_EQ(db.view_analysis("2024-05-02"), (Analyses{{2, "2024-05-02", "Intro", 300, 280, 0}}));
  EXPECT_THAT(db.load_dates(), ElementsAre(DateRecord{"2024-05-02"}));
}

TEST_F(StoreTest, DeleteAllEmptiesOnlyTheAnalysisTable) {
  KelvoDb db(path);
  db.add("Intro", 5, "Day 1");
  db.add_analysis("2024-05-01", "Intro", 300, 320, 20);
  db.add_settings("theme", "dark");
  // The other two tables are read before the call, so the checks after it compare against what was
  // really there.
  const Events events = db.view("Day 1");
  const Categories categories = db.load_categories();
  const Settings settings = db.view_settings();

  db.deleteAll();

  EXPECT_EQ(db.load_dates(), std::vector<DateRecord>{});
  EXPECT_EQ(db.view_analysis("2024-05-01"), Analyses{});
  EXPECT_EQ(db.view("Day 1"), events);
  EXPECT_EQ(db.load_categories(), categories);
  EXPECT_EQ(db.view_settings(), settings);
}

// Setting names are not unique: adding "theme" twice makes rows 1 and 3, and the update changes
// both. A name without a row is passed over silently, so a setting must be added before it can be
// updated.
TEST_F(StoreTest, UpdateSettingsChangesEveryRowOfThatNameAndCreatesNone) {
  KelvoDb db(path);
  db.add_settings("theme", "dark");
  db.add_settings("font", "Arial");
  db.add_settings("theme", "light");

  db.update_settings("theme", "blue");
  db.update_settings("missing", "x");

  EXPECT_EQ(db.view_settings(), (Settings{{1, "theme", "blue"}, {2, "font", "Arial"}, {3, "theme", "blue"}}));
}

// settings_val has TEXT affinity, so a number comes back as text, unlike the time of an event: 5
// is read as "5". NULL has no text form and stays NULL.
TEST_F(StoreTest, SettingsAreStoredAsText) {
  struct Case {
    const char* boundary;
    Value given;
    Value stored;
  };
  const Case cases[] = {
      {"an integer", 5, "5"},
      {"a real number", 2.5, "2.5"},
      {"text", "dark", "dark"},
      {"no value stays no value", Null{}, Null{}},
  };
  KelvoDb db(path);
  Settings expected;
  for (const Case& c : cases) {
    db.add_settings(c.boundary, c.given);
    expected.push_back({static_cast<int>(expected.size()) + 1, c.boundary, c.stored});
  }
  // A number as the name is text too, and update binds the value the same way.
  db.add_settings(7, "x");
  // The name was given as the number 7 and stored as "7", which is why the text finds it. The new
  // value 10 is read back as "10".
  db.update_settings("7", 10);
  expected.push_back({5, "7", "10"});

  EXPECT_EQ(db.view_settings(), expected);
}

// The file header's change counter (bytes 24-27, big-endian) goes up by one per commit.
std::uint32_t commits_so_far(const std::string& path) {
  const std::string bytes = file_bytes(path).value();
  std::uint32_t counter = 0;
  // char may be signed, and a byte of 0x80 or more would then widen to a negative number and set
  // all the higher bits; the cast prevents that. Bytes 00 00 01 02 give 1 * 256 + 2 = 258.
  for (int i = 24; i < 28; ++i) counter = (counter << 8) | static_cast<unsigned char>(bytes[i]);
  return counter;
}

TEST_F(StoreTest, InOneCommitStoresEveryWriteWithASingleCommit) {
  KelvoDb db(path);
  EXPECT_EQ(commits_so_far(path), 1u);  // the three tables of a new file, as one commit too
  db.add("Before", 1, "Day 1");
  const auto before = commits_so_far(path);

  // Later writes see earlier ones that are not committed yet: the last update changes the "theme"
  // row added two writes before it.
  db.in_one_commit([&] {
    db.add("Intro", 5, "Day 1");
    db.update(1, "First", 2);
    db.add_settings("theme", "dark");
    // Were the inner call to commit by itself, the counter would rise by more than one and the
    // writes around it would no longer stand or fall together.
    db.in_one_commit([&] { db.add_analysis("2024-05-01", "Intro", 300, 320, 20); });  // joins the outer one
    db.update_settings("theme", "light");
  });

  // Five writes, one of them nested, raise the counter by exactly one.
  EXPECT_EQ(commits_so_far(path), before + 1);
  // A second connection sees only what has been committed, so these reads do not come from the
  // first store's open transaction.
  KelvoDb again(path);
  EXPECT_EQ(again.view("Day 1"), (Events{{1, "First", 2, "Day 1"}, {2, "Intro", 5, "Day 1"}}));
  EXPECT_EQ(again.view_analysis("2024-05-01"), (Analyses{{1, "2024-05-01", "Intro", 300, 320, 20}}));
  EXPECT_EQ(again.view_settings(), (Settings{{1, "theme", "light"}}));
}

TEST_F(StoreTest, InOneCommitStoresNothingWhenItThrows) {
  KelvoDb db(path);
  db.add("Before", 1, "Day 1");
  const auto before = file_bytes(path);

  struct Case {
    const char* why;
    std::function<void()> fail;
    const char* message;  // of the exception that passes on
  };
  const Case cases[] = {
      {"the caller throws", [] { throw std::runtime_error("given up"); }, "given up"},
      // The open transaction holds the write lock: another store's write finds it busy.
      {"a write fails", [&] { KelvoDb(path).add("Elsewhere"); }, "database is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Stays empty if nothing is thrown, so the comparison with the expected message also fails
    // when in_one_commit swallows the exception.
    std::string message;
    try {
      db.in_one_commit([&] {
        db.add("Lost", 2, "Day 1");
        db.add_settings("theme", "dark");
        // Fails only after two writes have succeeded, so there is something to roll back.
        c.fail();
      });
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
    // Both cases start from the same snapshot, so this also shows that the first rollback left
    // nothing behind for the second.
    EXPECT_EQ(file_bytes(path), before);
  }

  // No transaction was left open: the next write commits on its own.
  const auto commits = commits_so_far(path);
  db.add("After", 3, "Day 1");
  EXPECT_EQ(commits_so_far(path), commits + 1);
  // "After" gets id 2, the id "Lost" would have taken: a write that is rolled back uses up no id.
  EXPECT_EQ(KelvoDb(path).view("Day 1"), (Events{{1, "Before", 1, "Day 1"}, {2, "After", 3, "Day 1"}}));
}

// A new file's first rows: in the commit that makes its tables, or, when the filling throws,
// neither they nor the tables.
TEST_F(StoreTest, TheFirstRowsOfANewFileJoinTheCommitThatMakesItsTables) {
  {
    // The callback gets a store that can already be written to, although the constructor has not
    // returned: the tables exist inside the open transaction, and the commit comes after the
    // callback ends. Hence one commit for tables and rows together.
    KelvoDb db(path, [](KelvoDb& made) {
      made.add("Welcome", 2, "Example");
      made.add_settings("theme", "dark");
    });
    EXPECT_EQ(commits_so_far(path), 1u);
    db.add("Later", 3, "Example");  // the next write commits on its own
    EXPECT_EQ(commits_so_far(path), 2u);
  }
  EXPECT_EQ(KelvoDb(path).view("Example"), (Events{{1, "Welcome", 2, "Example"}, {2, "Later", 3, "Example"}}));

  const std::string other = (dir.path() / "failed.db").string();
  std::string message;
  try {
    // The exception leaves the constructor, so no store comes into being and the caller gets the
    // callback's own error.
    KelvoDb db(other, [](KelvoDb& made) {
      made.add("Lost", 2, "Example");
      throw std::runtime_error("given up");
    });
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "given up");
  // Opened with SQLiteCpp's default flags, which are read-only and create nothing, so the file
  // must exist here. A failed filling leaves a database file with no tables in it, not the absence
  // of a file.
  SQLite::Database raw(other);
  EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM sqlite_master").getInt(), 0);
}

}  // namespace
}  // namespace kelvo
