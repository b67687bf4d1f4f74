// The store against files it did not write, and files it cannot use.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kelvo_db/forecast.h"
#include "kelvo_db/kelvo_db.h"
#include "kelvo_db/run_state_check.h"
#include "tests/support/store_files.h"

namespace kelvo {
namespace {

using test::expect_sqlite_error;
using test::file_bytes;
using test::StoreTest;

constexpr int sqlite_busy = 5;
constexpr int sqlite_readonly = 8;
constexpr int sqlite_cantopen = 14;
constexpr int sqlite_notadb = 26;

// What the file holds, read without the store: each schema entry, then each row of each table
// with every value's type.
std::vector<std::string> file_content(const std::string& path) {
  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  std::vector<std::string> out;
  SQLite::Statement schema(raw, "SELECT sql FROM sqlite_master ORDER BY rowid");
  while (schema.executeStep()) out.push_back(schema.getColumn(0).getString());
  for (const char* table : {"kelvo", "analysis", "settings"}) {
    SQLite::Statement rows(raw, std::string("SELECT * FROM ") + table);
    while (rows.executeStep()) {
      std::string row = table;
      for (int i = 0; i < rows.getColumnCount(); ++i) {
        const SQLite::Column column = rows.getColumn(i);
        row += std::string(" ") + std::to_string(column.getType()) + ":" + column.getString();
      }
      out.push_back(row);
    }
  }
  return out;
}

// How SQLite plans a statement, its steps joined by "; ".
std::string query_plan(const std::string& path, const std::string& sql) {
  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  SQLite::Statement plan(raw, "EXPLAIN QUERY PLAN " + sql);
  std::string out;
  while (plan.executeStep()) out += (out.empty() ? "" : "; ") + plan.getColumn(3).getString();
  return out;
}

// The three tables as another program would make them: no index.
constexpr const char* tables_only =
    "CREATE TABLE kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER,category TEXT DEFAULT 'uncategorized');"
    "CREATE TABLE analysis(id INTEGER PRIMARY KEY,date TEXT,title TEXT,time_given INTEGER,time_used INTEGER,"
    "extra_time INTEGER);"
    "CREATE TABLE settings(id INTEGER PRIMARY KEY,settings TEXT,settings_val TEXT);"
    "INSERT INTO analysis VALUES(1,'2024-05-01','Opening',300,320,20);";

// The stored run's table as the file's schema shows it.
constexpr const char* run_state_schema =
    "CREATE TABLE run_state(id INTEGER PRIMARY KEY,schedule TEXT,event_id INTEGER,position INTEGER,title TEXT,"
    "date TEXT,started TEXT,mode TEXT,event_time INTEGER,time_given INTEGER,time_used INTEGER,count_up_time "
    "INTEGER,overtime INTEGER,in_overtime INTEGER,paused INTEGER,recorded_id INTEGER,closed_at INTEGER,run_start "
    "INTEGER,first_position INTEGER,finished_given TEXT, event_start INTEGER, uncounted_ms INTEGER, paused_at "
    "INTEGER, alive_at INTEGER, format INTEGER)";

// Writes one of each table, so that a change anywhere shows in the file's bytes.
void fill(KelvoDb& db) {
  db.add("Intro", 5, "Day 1");
  db.add_analysis("2024-05-01", "Intro", 300, 320, 20);
  db.add_settings("theme", "dark");
}

TEST_F(StoreTest, ReadsAFileWrittenByTheSqliteToolExactly) {
  const char* script =
      "CREATE TABLE IF NOT EXISTS kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER,category TEXT DEFAULT "
      "'uncategorized');"
      "CREATE TABLE IF NOT EXISTS analysis(id INTEGER PRIMARY KEY,date TEXT,title TEXT,time_given INTEGER,"
      "time_used INTEGER,extra_time INTEGER);"
      "CREATE TABLE IF NOT EXISTS settings(id INTEGER PRIMARY KEY,settings TEXT,settings_val TEXT);"
      "INSERT INTO kelvo VALUES(1,'Opening',5,'Day 1');"
      "INSERT INTO kelvo VALUES(2,'Keynote','45 min','Day 1');"
      "INSERT INTO kelvo VALUES(3,'Break','','Day 1');"
      "INSERT INTO kelvo VALUES(7,X'486921',NULL,'Day 1');"  // a blob title, a gap in the ids
      "INSERT INTO kelvo VALUES(8,'Q&A',2.5,'Day 2');"
      "INSERT INTO kelvo(title,time) VALUES('Defaulted','10');"  // the column default, the next id
      "INSERT INTO analysis VALUES(1,'2024-05-01','Opening',300,320,20);"
      "INSERT INTO analysis VALUES(2,'2024-05-01','Keynote','2700',2650,0);"
      "INSERT INTO analysis VALUES(3,'2024-05-02','Break','n/a',600,0);"
      "INSERT INTO settings VALUES(1,'theme','dark');"
      "INSERT INTO settings VALUES(2,'sound_begins_int',10);"
      "INSERT INTO settings VALUES(3,'font',NULL);";
  ASSERT_EQ(test::run_and_wait({"/usr/bin/sqlite3", "-batch", "-bail", path, script}), 0);
  std::vector<std::string> expected_content = file_content(path);
  // Opening adds the two indexes, the table of the stored run and the table of event limits
  // after the tables, and changes nothing else.
  expected_content.insert(expected_content.begin() + 3,
                          {"CREATE INDEX analysis_date ON analysis(date)",
                           "CREATE INDEX analysis_title ON analysis(title)", run_state_schema,
                           "CREATE TABLE event_limits(event_id INTEGER PRIMARY KEY,title TEXT,floor_minutes INTEGER,"
                           "fixed INTEGER)"});

  KelvoDb db(path);

  EXPECT_EQ(db.view("Day 1"), (std::vector<EventRecord>{{1, "Opening", 5, "Day 1"},
                                                        {2, "Keynote", "45 min", "Day 1"},
                                                        {3, "Break", "", "Day 1"},
                                                        {7, "Hi!", Null{}, "Day 1"}}));
  EXPECT_EQ(db.view("Day 2"), (std::vector<EventRecord>{{8, "Q&A", 2.5, "Day 2"}}));
  EXPECT_EQ(db.view(), (std::vector<EventRecord>{{9, "Defaulted", 10, "uncategorized"}}));
  EXPECT_EQ(db.load_categories(), (std::vector<CategoryRecord>{{"Day 1"}, {"Day 2"}, {"uncategorized"}}));
  EXPECT_EQ(db.view_analysis("2024-05-01"), (std::vector<AnalysisRecord>{{1, "2024-05-01", "Opening", 300, 320, 20},
                                                                         {2, "2024-05-01", "Keynote", 2700, 2650, 0}}));
  EXPECT_EQ(db.view_analysis("2024-05-02"), (std::vector<AnalysisRecord>{{3, "2024-05-02", "Break", "n/a", 600, 0}}));
  EXPECT_EQ(db.view_settings(),
            (std::vector<SettingRecord>{{1, "theme", "dark"}, {2, "sound_begins_int", "10"}, {3, "font", Null{}}}));
  EXPECT_EQ(file_content(path), expected_content);
  EXPECT_EQ(query_plan(path, "SELECT * FROM analysis WHERE date='2024-05-01'"),
            "SEARCH analysis USING INDEX analysis_date (date=?)");
  EXPECT_EQ(query_plan(path, "SELECT * FROM analysis WHERE title IS 'Opening'"),
            "SEARCH analysis USING INDEX analysis_title (title=?)");

  // A second opening finds the indexes there and writes nothing.
  const auto before = file_bytes(path);
  { KelvoDb again(path); }
  EXPECT_EQ(file_bytes(path), before);
}

TEST_F(StoreTest, AFileThatCannotTakeTheIndexesOpensWithoutThemAndUnchanged) {
  ASSERT_EQ(test::run_and_wait({"/usr/bin/sqlite3", "-batch", "-bail", path, tables_only}), 0);
  const auto before = file_bytes(path);
  const std::vector<AnalysisRecord> records{{1, "2024-05-01", "Opening", 300, 320, 20}};

  // Another program in the middle of a write holds the file's write lock.
  {
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    other.exec("BEGIN IMMEDIATE");
    KelvoDb db(path);
    EXPECT_EQ(db.view_analysis("2024-05-01"), records);
    EXPECT_EQ(db.view_analysis_of_title("Opening"), records);
    EXPECT_EQ(db.load_run_state(), std::nullopt);  // no table, and none made
    other.exec("ROLLBACK");
  }
  EXPECT_EQ(file_bytes(path), before);

  // A file and folder this user cannot write (root ignores modes: the child drops to nobody).
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                               std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  const test::ChildOutcome outcome = test::run_as_unprivileged_child([&] {
    KelvoDb db(path);
    if (db.view_analysis("2024-05-01") != records) throw std::runtime_error("view_analysis");
    if (db.view_analysis_of_title("Opening") != records) throw std::runtime_error("view_analysis_of_title");
    if (db.load_run_state()) throw std::runtime_error("load_run_state");
    db.clear_run_state();  // nothing to clear: no table, no write
  });
  if (outcome.kind == test::ChildOutcome::cannot_drop_privileges) {
    GTEST_SKIP() << "running as root without the right to change user: no read-only case here";
  }
  EXPECT_EQ(outcome.kind, test::ChildOutcome::no_error) << outcome.message;
  EXPECT_EQ(file_bytes(path), before);
  EXPECT_EQ(query_plan(path, "SELECT * FROM analysis WHERE date='x'"), "SCAN analysis");
}

// A run an older version stored, in the table as it made it: opened, the table gets this
// version's columns (its row kept), and the state loads as of an older format, which no resume
// trusts. Opened while another program holds the write lock, the table is left alone and the
// state loads the same.
TEST_F(StoreTest, ARunAnOlderVersionStoredGetsTheNewColumnsAndLoadsAsOfAnOlderFormat) {
  const std::string older_run =
      std::string(tables_only) +
      "CREATE TABLE run_state(id INTEGER PRIMARY KEY,schedule TEXT,event_id INTEGER,position INTEGER,title TEXT,"
      "date TEXT,started TEXT,mode TEXT,event_time INTEGER,time_given INTEGER,time_used INTEGER,count_up_time "
      "INTEGER,overtime INTEGER,in_overtime INTEGER,paused INTEGER,recorded_id INTEGER,closed_at INTEGER,run_start "
      "INTEGER,first_position INTEGER,finished_given TEXT);"
      "INSERT INTO run_state VALUES(1,'Day 1',7,2,'Keynote','2024-05-14','2024-05-14 09:30:00','Count Down',929,"
      "1680,751,0,0,0,0,NULL,NULL,1715671800,0,'');";
  ASSERT_EQ(test::run_and_wait({"/usr/bin/sqlite3", "-batch", "-bail", path, older_run}), 0);
  const std::int64_t now = 1715680000;
  for (const bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "locked" : "writable");
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    if (locked) other.exec("BEGIN IMMEDIATE");
    KelvoDb db(path);
    const std::optional<RunState> loaded = db.load_run_state();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->title, Value("Keynote"));
    EXPECT_EQ(loaded->time_used, 751);
    EXPECT_EQ(loaded->format, 0);
    EXPECT_EQ(loaded->event_start, std::nullopt);
    EXPECT_EQ(run_state_problem(*loaded, now),
              "it was stored by an older version of Kelvo, without the times a resume counts from");
    if (locked) other.exec("ROLLBACK");
  }
  const std::vector<std::string> content = file_content(path);
  EXPECT_NE(std::find(content.begin(), content.end(), run_state_schema), content.end());
}

// The Resume offer's word for how long ago the run stopped: the largest whole unit, hours up to
// two days.
TEST(StoppedAgo, SaysHowLongAgoTheRunStoppedInWholeUnits) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "stopped less than a minute ago"},
      {59, "stopped less than a minute ago"},
      {60, "stopped 1 minute ago"},
      {119, "stopped 1 minute ago"},
      {250, "stopped 4 minutes ago"},
      {3599, "stopped 59 minutes ago"},
      {3600, "stopped 1 hour ago"},
      {2 * 3600, "stopped 2 hours ago"},
      {48 * 3600 - 1, "stopped 47 hours ago"},
      {48 * 3600, "stopped 2 days ago"},
      {10 * 86400 + 5, "stopped 10 days ago"},
  };
  for (const auto& [seconds, said] : cases) EXPECT_EQ(stopped_ago(seconds), said) << seconds << " s";
}

// A file of the older kind (the three tables only) gets the stored run's table beside them; the
// three tables keep their rows, and the run goes in and out whole.
TEST_F(StoreTest, AFileOfTheOlderKindGetsTheRunStateTableAndKeepsItsTables) {
  ASSERT_EQ(test::run_and_wait({"/usr/bin/sqlite3", "-batch", "-bail", path, tables_only}), 0);
  std::vector<std::string> rows = file_content(path);
  KelvoDb db(path);
  std::vector<std::string> after = file_content(path);
  ASSERT_EQ(after.size(), rows.size() + 4);  // two indexes, this table and the event limits', no row
  EXPECT_EQ(after[5], run_state_schema);
  EXPECT_EQ(std::vector<std::string>(after.begin() + 7, after.end()),
            std::vector<std::string>(rows.begin() + 3, rows.end()));

  EXPECT_EQ(db.load_run_state(), std::nullopt);
  RunState running{.schedule = "Day 1",
                   .event_id = 7,
                   .position = 2,
                   .title = "Keynote",
                   .date = "2024-05-14",
                   .started = "2024-05-14 09:30:00",
                   .mode = "Count Down",
                   .event_time = 929,
                   .time_given = 1680,
                   .time_used = 751,
                   .count_up_time = 0,
                   .overtime = 0,
                   .in_overtime = false,
                   .paused = true};
  db.save_run_state(running);
  RunState closed = running;
  closed.in_overtime = true;
  closed.overtime = 42;
  closed.recorded_id = 12;
  closed.closed_at = 1715679000;
  {
    KelvoDb again(path);  // what a later start reads
    EXPECT_EQ(again.load_run_state(), running);
    again.save_run_state(closed);  // one run at a time: this one takes its place
    EXPECT_EQ(again.load_run_state(), closed);
  }
  EXPECT_EQ(db.load_run_state(), closed);
  db.clear_run_state();
  EXPECT_EQ(db.load_run_state(), std::nullopt);
  EXPECT_EQ(file_content(path), after);
}

TEST_F(StoreTest, ConstructionFailsOnAFileItCannotUseAndLeavesItAlone) {
  struct Case {
    const char* boundary;
    std::filesystem::path file;
    std::optional<std::string> content;  // nothing: the file does not exist
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"a file that is not a database", dir.path() / "garbage.db", std::string(4096, '\x5a') + "not a database",
       sqlite_notadb, "file is not a database"},
      {"a folder that does not exist", dir.path() / "missing" / "kelvodb.db", std::nullopt, sqlite_cantopen,
       "unable to open database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    if (c.content) test::write_file(c.file, *c.content);
    expect_sqlite_error([&] { KelvoDb db(c.file.string()); }, c.code, c.message);
    EXPECT_EQ(file_bytes(c.file), c.content);
  }
}

TEST_F(StoreTest, LockedDatabaseFailsWithBusyAndChangesNothing) {
  KelvoDb db(path);
  fill(db);
  const auto before = file_bytes(path);

  struct Operation {
    const char* name;
    std::function<void()> run;
    bool writes;
  };
  const Operation operations[] = {
      {"add", [&] { db.add("Late", 1, "Day 1"); }, true},
      {"add_analysis", [&] { db.add_analysis("2024-05-01", "Late", 1, 1, 0); }, true},
      {"update_settings", [&] { db.update_settings("theme", "light"); }, true},
      {"a read", [&] { db.view("Day 1"); }, false},
      {"constructing another store", [&] { KelvoDb second(path); }, false},
  };
  struct Lock {
    const char* holder;
    const char* sql;
    bool blocks_reads;
  };
  const Lock locks[] = {
      {"BEGIN EXCLUSIVE: no statement can start", "BEGIN EXCLUSIVE", true},
      // The write's statement succeeds and its commit fails: the write must be rolled back.
      {"a reader's open transaction: the commit cannot finish", "BEGIN; SELECT count(*) FROM kelvo", false},
  };
  for (const Lock& lock : locks) {
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    other.exec(lock.sql);
    for (const Operation& operation : operations) {
      if (!operation.writes && !lock.blocks_reads) continue;
      SCOPED_TRACE(std::string(lock.holder) + ", " + operation.name);
      expect_sqlite_error(operation.run, sqlite_busy, "database is locked");
    }
    other.exec("ROLLBACK");
    EXPECT_EQ(file_bytes(path), before) << lock.holder;
  }

  // No failed write left a transaction open, to be committed by the next one.
  db.add("After", 2, "Day 1");
  EXPECT_EQ(KelvoDb(path).view("Day 1"),
            (std::vector<EventRecord>{{1, "Intro", 5, "Day 1"}, {2, "After", 2, "Day 1"}}));
}

TEST_F(StoreTest, ReadOnlyDatabaseFailsOnWriteAndChangesNothing) {
  {
    KelvoDb db(path);
    fill(db);
  }
  // Neither the file nor its folder (where the journal would go) is writable. Root ignores
  // modes, so the operations run in a child that has dropped to nobody.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                               std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  const auto before = file_bytes(path);

  struct Case {
    const char* boundary;
    std::function<void(KelvoDb&)> write;
  };
  const Case cases[] = {
      {"add", [](KelvoDb& db) { db.add("Late", 1, "Day 1"); }},
      {"delete_ of an existing id", [](KelvoDb& db) { db.delete_(1); }},
      {"add_analysis", [](KelvoDb& db) { db.add_analysis("2024-05-01", "Late", 1, 1, 0); }},
      {"deleteAll", [](KelvoDb& db) { db.deleteAll(); }},
      {"update_settings", [](KelvoDb& db) { db.update_settings("theme", "light"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    const test::ChildOutcome outcome = test::run_as_unprivileged_child([&] {
      KelvoDb db(path);
      // Reading still works from a read-only folder.
      if (db.view("Day 1") != std::vector<EventRecord>{{1, "Intro", 5, "Day 1"}}) throw std::runtime_error("read");
      c.write(db);
    });
    if (outcome.kind == test::ChildOutcome::cannot_drop_privileges) {
      GTEST_SKIP() << "running as root without the right to change user: no read-only case here";
    }
    ASSERT_EQ(outcome.kind, test::ChildOutcome::sqlite_error);
    EXPECT_EQ(outcome.code, sqlite_readonly);
    EXPECT_EQ(outcome.message, "attempt to write a readonly database");
    EXPECT_EQ(file_bytes(path), before);
  }
}

// Titles are read with their length in bytes, whatever they hold: a NUL inside, bytes that are
// not UTF-8, stored as text or as a blob by another program. A record made from the title read
// keeps those bytes, so the title's past runs are found again.
TEST_F(StoreTest, TitlesKeepEveryByteAndTheirPastRunsMatch) {
  struct Case {
    const char* what;
    const char* sql;  // the title as the other program stored it
    std::string bytes;
  };
  const Case cases[] = {
      {"a NUL inside a blob", "X'57656C00636F6D65'", std::string("Wel\0come", 8)},
      {"a NUL inside a text", "CAST(X'57656C00636F6D65' AS TEXT)", std::string("Wel\0come", 8)},
      {"a NUL at the end", "CAST(X'4100' AS TEXT)", std::string("A\0", 2)},
      {"bytes that are not UTF-8", "CAST(X'57C3FF2080' AS TEXT)", "W\xc3\xff \x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir folder;
    const std::string file = (folder.path() / "kelvodb.db").string();
    {
      KelvoDb made(file);
      SQLite::Database raw(file, SQLite::OPEN_READWRITE);
      raw.exec(std::string("INSERT INTO kelvo(title,time,category) VALUES(") + c.sql + ",5,'Day')");
    }
    KelvoDb db(file);
    const std::vector<EventRecord> events = db.view("Day");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, Value(c.bytes)) << events[0].title;
    db.add_analysis("2024-05-01", events[0].title, 300, 320, 20);
    const std::vector<AnalysisRecord> runs = db.view_analysis_of_title(events[0].title);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].title, Value(c.bytes));
    EXPECT_EQ(forecast::titles_figures(db, {events[0].title.display()})[c.bytes].runs, 1);
  }
}

}  // namespace
}  // namespace kelvo
