// The real kelvo program on files it cannot use: a table without one of its columns, and a
// file whose reads fail only once the main window is being built. Each time a message, exit
// status 1 and the file byte for byte as it was; never a crash.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/app_test_support.h"
#include "tests/support/small_disk.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

struct Table {
  const char* name;
  std::vector<std::pair<const char*, const char*>> columns;  // name, declaration
};

// The three tables as this version makes them.
const std::vector<Table> tables = {
    {"kelvo", {{"id", "INTEGER PRIMARY KEY"}, {"title", "TEXT"}, {"time", "INTEGER"}, {"category", "TEXT"}}},
    {"analysis",
     {{"id", "INTEGER PRIMARY KEY"},
      {"date", "TEXT"},
      {"title", "TEXT"},
      {"time_given", "INTEGER"},
      {"time_used", "INTEGER"},
      {"extra_time", "INTEGER"}}},
    {"settings", {{"id", "INTEGER PRIMARY KEY"}, {"settings", "TEXT"}, {"settings_val", "TEXT"}}},
};

// The CREATE TABLE statement of t without the column left_out.
std::string create_table(const Table& t, const std::string& left_out = {}) {
  std::string columns;
  for (const auto& [name, declaration] : t.columns) {
    if (name == left_out) continue;
    columns += std::string(columns.empty() ? "" : ",") + name + " " + declaration;
  }
  return std::string("CREATE TABLE ") + t.name + "(" + columns + ");";
}

// The file's tables, views and rows as SQLite's own tool lists them, without the store's indexes.
std::string schema_and_rows(const std::filesystem::path& db) {
  SQLite::Database raw(db.string(), SQLite::OPEN_READONLY);
  std::string out;
  SQLite::Statement schema(raw, "SELECT sql FROM sqlite_master WHERE type IN ('table','view') ORDER BY name");
  while (schema.executeStep()) out += schema.getColumn(0).getString() + "\n";
  for (const char* table : {"analysis", "settings"}) {
    SQLite::Statement rows(raw, std::string("SELECT * FROM ") + table);
    while (rows.executeStep()) {
      for (int i = 0; i < rows.getColumnCount(); ++i) out += rows.getColumn(i).getString() + "|";
      out += "\n";
    }
  }
  return out;
}

class StartRefusal : public TkTest {
 protected:
  std::vector<std::string> environment() const { return {"XDG_DATA_HOME=" + (folder.path() / "data").string()}; }
  std::string err() const { return read_bytes(folder.path() / "stderr.txt"); }

  // Starts kelvo on db, acknowledges its message with Return and returns the exit status.
  int start_and_acknowledge(const std::filesystem::path& db) {
    Child kelvo({KELVO_EXECUTABLE, "--db", db.string()}, environment(), folder.path() / "stderr.txt", {});
    // Bounded: a program that crashed shows no message to wait for.
    const int found = run_program({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                   "^Kelvo: database error$", "windowactivate", "--sync", "%1"});
    EXPECT_EQ(found, 0) << "no message window";
    if (found == 0) {
      EXPECT_EQ(run_program({"xdotool", "key", "Return"}), 0);
    }
    return kelvo.wait(15s);
  }

  TempFolder folder;
};

TEST_F(StartRefusal, ATableWithoutOneOfItsColumnsIsNamedAndTheFileLeftAlone) {
  int n = 0;
  for (const Table& t : tables) {
    for (const auto& [column, declaration] : t.columns) {
      const std::string what = std::string(t.name) + "." + column;
      SCOPED_TRACE(what);
      const std::filesystem::path db = folder.path() / ("missing-" + std::to_string(++n) + ".db");
      std::string schema;
      for (const Table& each : tables) schema += create_table(each, each.name == t.name ? column : "");
      ASSERT_EQ(run_program({"sqlite3", db.string(), schema}), 0);
      const std::string before = read_bytes(db);
      EXPECT_EQ(start_and_acknowledge(db), 1) << err();
      EXPECT_EQ(read_bytes(db), before);
      EXPECT_NE(err().find(std::string("the table ") + t.name + " has no column " + column), std::string::npos)
          << err();
    }
  }
  EXPECT_EQ(n, 13);
}

TEST_F(StartRefusal, AReadThatFailsWhileTheMainWindowIsBuiltEndsInAMessageNotACrash) {
  // The events are a view that passes every check at opening and fails when its rows are read.
  const std::filesystem::path db = folder.path() / "failing-read.db";
  ASSERT_EQ(run_program({"sqlite3", db.string(),
                         "CREATE VIEW kelvo AS SELECT 1 AS id, 'a' AS title, 5 AS time, 'x' AS category "
                         "WHERE abs(-9223372036854775808);" +
                             create_table(tables[1]) + create_table(tables[2])}),
            0);
  std::string expected = schema_and_rows(db);
  // The store opened, so the tables it makes at opening (the stored run's and the event limits')
  // are there, and the lookup indexes, which the schema listing leaves out; nothing else changed.
  expected.insert(expected.find("CREATE TABLE settings"),
                  "CREATE TABLE run_state(id INTEGER PRIMARY KEY,schedule TEXT,event_id INTEGER,position INTEGER,"
                  "title TEXT,date TEXT,started TEXT,mode TEXT,event_time INTEGER,time_given INTEGER,time_used "
                  "INTEGER,count_up_time INTEGER,overtime INTEGER,in_overtime INTEGER,paused INTEGER,recorded_id "
                  "INTEGER,closed_at INTEGER,run_start INTEGER,first_position INTEGER,finished_given TEXT, "
                  "event_start INTEGER, uncounted_ms INTEGER, paused_at INTEGER, alive_at INTEGER, format "
                  "INTEGER)\n");
  expected.insert(expected.find("CREATE VIEW kelvo"),
                  "CREATE TABLE event_limits(event_id INTEGER PRIMARY KEY,title TEXT,floor_minutes INTEGER,fixed "
                  "INTEGER)\n");
  EXPECT_EQ(start_and_acknowledge(db), 1) << err();
  EXPECT_EQ(schema_and_rows(db), expected);
  EXPECT_NE(err().find("integer overflow"), std::string::npos) << err();
}

// A new name on a full disk: the database cannot be made, which is said, and the start ends
// with nothing left behind, not even an empty file.
TEST_F(StartRefusal, ADatabaseThatCannotBeMadeOnAFullDiskLeavesNoFileBehind) {
  SmallDisk disk(folder.path() / "disk");
  if (!disk.unavailable().empty()) {
    GTEST_SKIP() << "a full disk needs a small tmpfs of its own, which could not be mounted (" << disk.unavailable()
                 << "); run the tests as root to include this case";
  }
  disk.fill();
  const std::filesystem::path db = disk.path() / "new.db";
  EXPECT_EQ(start_and_acknowledge(db), 1) << err();
  EXPECT_NE(err().find("kelvo: cannot open the database " + db.string()), std::string::npos) << err();
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(disk.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
}

}  // namespace
}  // namespace kelvo::test
