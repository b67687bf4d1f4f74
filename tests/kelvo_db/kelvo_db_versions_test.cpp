// Files of other versions: a table with columns of a later version keeps working, a table
// without one of ours is refused at opening without a change to the file; and what the store
// tells about another connection's writes and about writes that found no row.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "tests/support/store_files.h"

namespace kelvo {
namespace {

using test::file_bytes;
using test::StoreTest;

void sqlite3(const std::string& path, const std::string& script) {
  ASSERT_EQ(test::run_and_wait({"/usr/bin/sqlite3", "-batch", "-bail", path, script}), 0) << script;
}

std::string one_text(const std::string& path, const std::string& query) {
  SQLite::Database db(path, SQLite::OPEN_READONLY);
  return db.execAndGet(query).getString();
}

TEST_F(StoreTest, TablesWithColumnsOfALaterVersionKeepWorking) {
  // Extra columns first, in the middle and last, each with a default as a later version would give.
  sqlite3(path,
          "CREATE TABLE kelvo(colour TEXT DEFAULT 'blue',id INTEGER PRIMARY KEY,title TEXT,notes TEXT DEFAULT '',"
          "time INTEGER,category TEXT DEFAULT 'uncategorized',speaker TEXT);"
          "CREATE TABLE analysis(id INTEGER PRIMARY KEY,room TEXT DEFAULT 'A',date TEXT,title TEXT,time_given INTEGER,"
          "time_used INTEGER,extra_time INTEGER,paused INTEGER DEFAULT 0);"
          "CREATE TABLE settings(id INTEGER PRIMARY KEY,settings TEXT,scope TEXT DEFAULT 'all',settings_val TEXT);"
          "INSERT INTO kelvo(id,title,time,category,speaker) VALUES(4,'Opening',5,'Day 1','Ann');");
  KelvoDb db(path);

  db.add("Keynote", 45, "Day 1");
  EXPECT_EQ(db.view("Day 1"), (std::vector<EventRecord>{{4, "Opening", 5, "Day 1"}, {5, "Keynote", 45, "Day 1"}}));
  EXPECT_EQ(db.search("Keynote"), (std::vector<EventRecord>{{5, "Keynote", 45, "Day 1"}}));
  EXPECT_EQ(db.update(4, "Welcome", 6), 1);
  EXPECT_EQ(db.save("Day 2", 5), 1);
  EXPECT_EQ(db.view("Day 2"), (std::vector<EventRecord>{{5, "Keynote", 45, "Day 2"}}));
  EXPECT_EQ(one_text(path, "SELECT speaker || '/' || colour FROM kelvo WHERE id=4"), "Ann/blue");

  db.add_analysis("2024-05-01", "Welcome", 360, 400, 40);
  EXPECT_EQ(db.view_analysis("2024-05-01"), (std::vector<AnalysisRecord>{{1, "2024-05-01", "Welcome", 360, 400, 40}}));
  EXPECT_EQ(db.view_all_analysis().size(), 1u);
  EXPECT_EQ(one_text(path, "SELECT room || paused FROM analysis"), "A0");

  db.add_settings("theme", "dark");
  db.update_settings("theme", "light");
  EXPECT_EQ(db.view_settings(), (std::vector<SettingRecord>{{1, "theme", "light"}}));
  EXPECT_EQ(one_text(path, "SELECT scope FROM settings"), "all");
}

TEST_F(StoreTest, ATableWithoutOneOfOurColumnsIsRefusedAtOpeningAndTheFileLeftAsItWas) {
  const struct {
    const char* schema;
    const char* table;
    const char* column;
  } cases[] = {
      {"CREATE TABLE kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER);", "kelvo", "category"},
      {"CREATE TABLE kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER,category TEXT);"
       "CREATE TABLE analysis(id INTEGER PRIMARY KEY,date TEXT,title TEXT,time_given INTEGER,time_used INTEGER);",
       "analysis", "extra_time"},
      // Only the settings table is there, and it lacks a column: nothing is made.
      {"CREATE TABLE settings(id INTEGER PRIMARY KEY,settings_val TEXT);", "settings", "settings"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const std::string file = (dir.path() / ("case" + std::to_string(++n) + ".db")).string();
    sqlite3(file, c.schema);
    const auto before = file_bytes(file);
    try {
      KelvoDb db(file);
      ADD_FAILURE() << "opened";
    } catch (const MissingColumn& e) {
      EXPECT_EQ(e.table(), c.table);
      EXPECT_EQ(e.column(), c.column);
      EXPECT_EQ(std::string(e.what()), std::string("the table ") + c.table + " has no column " + c.column);
    }
    EXPECT_EQ(file_bytes(file), before);
  }
  // Column names compare as SQL compares them, without regard to letter case.
  const std::string upper = (dir.path() / "upper.db").string();
  sqlite3(upper, "CREATE TABLE kelvo(ID INTEGER PRIMARY KEY,Title TEXT,TIME INTEGER,Category TEXT);");
  KelvoDb db(upper);
  db.add("Intro", 5, "Day 1");
  EXPECT_EQ(db.view("Day 1"), (std::vector<EventRecord>{{1, "Intro", 5, "Day 1"}}));
}

TEST_F(StoreTest, DataVersionChangesWithAnotherConnectionsWritesOnly) {
  KelvoDb mine(path);
  KelvoDb other(path);
  const std::int64_t start = mine.data_version();
  mine.add("Intro", 5, "Day 1");
  EXPECT_EQ(mine.data_version(), start);  // our own write
  other.add("Talk", 10, "Day 1");
  const std::int64_t after_other = mine.data_version();
  EXPECT_NE(after_other, start);
  EXPECT_EQ(mine.data_version(), after_other);  // nothing new since
}

TEST_F(StoreTest, WritesSayHowManyRowsTheyChanged) {
  KelvoDb db(path);
  db.add("Intro", 5, "Day 1");
  db.add("Talk", 10, "Day 1");
  EXPECT_EQ(db.update(99, "Gone", 1), 0);
  EXPECT_EQ(db.save("Day 2", 99), 0);
  EXPECT_EQ(db.delete_(99), 0);
  EXPECT_EQ(db.delete_category("No such"), 0);
  EXPECT_EQ(db.update(1, "Welcome", 5), 1);
  db.in_one_commit([&] { EXPECT_EQ(db.save("Day 2", 2), 1); });
  EXPECT_EQ(db.delete_category("Day 1"), 1);
  EXPECT_EQ(db.delete_(2), 1);
}

}  // namespace
}  // namespace kelvo
