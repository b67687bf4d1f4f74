// Planned starts and hard starts in the store: kept beside the three tables, in step with the
// store's writes, and absent from files of older versions.
#include "kelvo_db/schedule_clocks.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "tests/support/store_files.h"

namespace kelvo {
namespace {

using test::StoreTest;

constexpr TimeOfDay at(int hours, int minutes) { return hours * 60 + minutes; }

// The schema of the three tables and every row of them, read without the store.
std::vector<std::string> three_tables(const std::string& path) {
  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  std::vector<std::string> out;
  for (const char* table : {"kelvo", "analysis", "settings"}) {
    SQLite::Statement schema(raw, "SELECT sql FROM sqlite_master WHERE name=?");
    schema.bind(1, table);
    while (schema.executeStep()) out.push_back(schema.getColumn(0).getString());
    SQLite::Statement rows(raw, std::string("SELECT * FROM ") + table);
    while (rows.executeStep()) {
      std::string row = table;
      for (int i = 0; i < rows.getColumnCount(); ++i) row += "|" + rows.getColumn(i).getString();
      out.push_back(row);
    }
  }
  return out;
}

class ScheduleClocks : public StoreTest {
 protected:
  void SetUp() override {
    KelvoDb db(path);
    for (const char* title : {"Doors", "Keynote", "Talks", "Lunch"}) db.add(title, 30, "Day 1");
    db.add("Other", 10, "Day 2");
  }
  const ScheduleClock day_one{
      .start = at(9, 30), .date = CalendarDate{2027, 5, 14}, .hard_starts = {{}, {}, {}, at(12, 30)}};
};

TEST_F(ScheduleClocks, GoInAndOutWholeAndLastInTheFile) {
  {
    KelvoDb db(path);
    EXPECT_EQ(schedule_clock(db, "Day 1"), ScheduleClock{}) << "nothing planned yet";
    set_schedule_clock(db, "Day 1", day_one);
    set_schedule_clock(db, "Day 2", {.start = at(23, 30)});
  }
  KelvoDb db(path);  // what the next start reads
  EXPECT_EQ(schedule_clock(db, "Day 1"), day_one);
  EXPECT_EQ(schedule_clock(db, "Day 2"), (ScheduleClock{.start = at(23, 30)}));
  EXPECT_EQ(schedule_clock(db, "Day 3"), ScheduleClock{});

  // Set again: what it had goes (the date, the hard start), what is given stays.
  const ScheduleClock changed{.start = at(10, 0), .hard_starts = {{}, at(11, 0)}};
  set_schedule_clock(db, "Day 1", changed);
  EXPECT_EQ(schedule_clock(db, "Day 1"), changed);
  set_schedule_clock(db, "Day 1", {});
  EXPECT_EQ(schedule_clock(db, "Day 1"), ScheduleClock{});
  EXPECT_EQ(schedule_clock(db, "Day 2"), (ScheduleClock{.start = at(23, 30)})) << "another schedule is left alone";
  set_schedule_clock(db, "Nowhere", day_one);
  EXPECT_EQ(schedule_clock(db, "Nowhere"), ScheduleClock{}) << "a schedule without events gets nothing";
}

TEST_F(ScheduleClocks, FollowTheStoresWritesToEventsAndSchedules) {
  KelvoDb db(path);
  set_schedule_clock(db, "Day 1", day_one);
  const std::vector<EventRecord> events = db.view("Day 1");

  // Lunch moved to the end (a new id) and retitled in place keeps its hard start.
  db.move_to_end(events[3].id);
  db.update(db.view("Day 1").back().id, "Lunch break", 45);
  EXPECT_EQ(schedule_clock(db, "Day 1").hard_starts, (std::vector<std::optional<TimeOfDay>>{{}, {}, {}, at(12, 30)}));
  // Talks moved behind it: the hard start is now on the third event.
  db.move_to_end(events[2].id);
  EXPECT_EQ(schedule_clock(db, "Day 1").hard_starts, (std::vector<std::optional<TimeOfDay>>{{}, {}, at(12, 30)}));

  // Deleted, and its id handed out again to a new event: that one inherits nothing.
  db.move_to_end(db.view("Day 1")[2].id);
  const Value lunch = db.view("Day 1").back().id;
  db.delete_(lunch);
  db.add("Lunch break", 45, "Day 1");
  ASSERT_EQ(db.view("Day 1").back().id, lunch);
  EXPECT_EQ(schedule_clock(db, "Day 1").hard_starts, std::vector<std::optional<TimeOfDay>>{});

  // A rename takes the start along; the old name keeps none.
  set_schedule_clock(db, "Day 1", day_one);
  db.in_one_commit([&] {
    rename_schedule_clock(db, "Day 1", "Monday");
    for (const EventRecord& e : db.view("Day 1")) db.save("Monday", e.id);
  });
  EXPECT_EQ(schedule_clock(db, "Monday").start, at(9, 30));
  db.add("Doors", 30, "Day 1");
  EXPECT_EQ(schedule_clock(db, "Day 1"), ScheduleClock{});

  // A schedule deleted, or left by its last event, loses its start: a new one of that name
  // starts with none.
  db.delete_category("Monday");
  db.add("Again", 5, "Monday");
  EXPECT_EQ(schedule_clock(db, "Monday"), ScheduleClock{});
  set_schedule_clock(db, "Day 2", {.start = at(8, 0)});
  db.save("Day 3", db.view("Day 2")[0].id);
  db.save("Day 2", db.view("Day 3")[0].id);
  EXPECT_EQ(schedule_clock(db, "Day 2"), ScheduleClock{});

  // A title changed by a program that does not know the table: the hard start no longer applies.
  set_schedule_clock(db, "Monday", {.start = at(9, 0), .hard_starts = {at(9, 15)}});
  db.connection().exec("UPDATE kelvo SET title='Something else' WHERE category='Monday'");
  EXPECT_EQ(schedule_clock(db, "Monday"), (ScheduleClock{.start = at(9, 0)}));
}

// A file of an older version (the three tables only) opens with no planned times and gets the
// tables beside them; a version that knows only the three goes on reading and writing them.
TEST_F(ScheduleClocks, AnOlderFileHasNoneAndAnOlderVersionKeepsItsTables) {
  const std::string older = (dir.path() / "older.db").string();
  const char* script =
      "CREATE TABLE kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER,category TEXT DEFAULT 'uncategorized');"
      "CREATE TABLE analysis(id INTEGER PRIMARY KEY,date TEXT,title TEXT,time_given INTEGER,time_used INTEGER,"
      "extra_time INTEGER);"
      "CREATE TABLE settings(id INTEGER PRIMARY KEY,settings TEXT,settings_val TEXT);"
      "INSERT INTO kelvo VALUES(1,'Opening',5,'Day 1');"
      "INSERT INTO kelvo VALUES(2,'Keynote',45,'Day 1');";
  ASSERT_EQ(test::run_and_wait({"/usr/bin/sqlite3", "-batch", "-bail", older, script}), 0);
  const std::vector<std::string> before = three_tables(older);
  {
    KelvoDb db(older);
    EXPECT_EQ(schedule_clock(db, "Day 1"), ScheduleClock{});
    set_schedule_clock(db, "Day 1", {.start = at(9, 0), .hard_starts = {{}, at(9, 30)}});
  }
  EXPECT_EQ(three_tables(older), before) << "the three tables are as they were";

  // The statements of a version that knows only the three tables.
  ASSERT_EQ(test::run_and_wait({"/usr/bin/sqlite3", "-batch", "-bail", older,
                                "SELECT id,title,time,category FROM kelvo WHERE category='Day 1';"
                                "INSERT INTO kelvo(title,time,category) VALUES('Close',5,'Day 1');"
                                "UPDATE kelvo SET title='Welcome', time=10 WHERE id=1;"
                                "INSERT INTO analysis(date,title,time_given,time_used,extra_time) "
                                "VALUES('2027-05-14','Welcome',600,610,10);"}),
            0);
  KelvoDb db(older);
  EXPECT_EQ(schedule_clock(db, "Day 1"), (ScheduleClock{.start = at(9, 0), .hard_starts = {{}, at(9, 30)}}));
  EXPECT_EQ(db.view("Day 1").size(), 3u);
}

TEST(SchedulePlans, ReadTheAllowancesAsTheStoreHoldsThem) {
  const std::vector<EventRecord> events{
      {1, "Late", 30, "Night"}, {2, "Later", "40", "Night"}, {3, "Odd", "x", "Night"}};
  const ClockPlan plan = schedule_plan({.start = at(23, 30)}, events, {2027, 5, 14});
  const std::int64_t start = local_instant({2027, 5, 14}, at(23, 30));
  ASSERT_EQ(plan.events.size(), 3u);
  EXPECT_EQ(plan.events[1].at - start, 30 * 60);
  EXPECT_EQ(plan.end - start, 70 * 60);
  EXPECT_EQ(local_date(plan.end), (CalendarDate{2027, 5, 15}));
  EXPECT_EQ(local_time_of_day(plan.end), at(0, 40)) << "23:30 to 00:40, across midnight";
}

}  // namespace
}  // namespace kelvo
