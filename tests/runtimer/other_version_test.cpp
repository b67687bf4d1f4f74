// A schedule run on a file that a later version extended: the events are read from it and the
// timing records written into it, its own columns left at their defaults.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "kelvo_db/pending_record.h"
#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

class OtherVersion : public RunTimerTest {};

TEST_F(OtherVersion, AFileWithExtraColumnsRunsAScheduleAndTakesItsRecords) {
  const std::string later = (folder.path() / "later.db").string();
  {
    SQLite::Database db(later, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(
        "CREATE TABLE kelvo(id INTEGER PRIMARY KEY,colour TEXT DEFAULT 'blue',title TEXT,time INTEGER,"
        "category TEXT DEFAULT 'uncategorized');"
        "CREATE TABLE analysis(id INTEGER PRIMARY KEY,room TEXT DEFAULT 'A',date TEXT,title TEXT,"
        "time_given INTEGER,time_used INTEGER,extra_time INTEGER,speaker TEXT);"
        "INSERT INTO kelvo(colour,title,time,category) VALUES('red','Intro',2,'Day'),('green','Talk',5,'Day');");
  }
  store.emplace(later);
  std::vector<ScheduleEntry> schedule;  // {position, id, title, time, category}, as the host builds it
  for (const EventRecord& e : store->view("Day")) {
    schedule.push_back({static_cast<int>(schedule.size()), e.id, e.title, e.time, e.category});
  }
  ASSERT_EQ(schedule.size(), 2u);
  TimerScreenOne& t = open_entries(schedule[0], schedule);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "02:00");
  count_ticks(14);
  t.next_event(t.increment);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "05:00");
  count_ticks(20);
  t.timer_destroy();

  const std::vector<AnalysisRecord> written = records();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], (AnalysisRecord{1, date, "Intro", 120, 15, 0}));
  EXPECT_EQ(written[1], (AnalysisRecord{2, date, "Talk", 300, 21, 0}));
  EXPECT_TRUE(t.kelvodb.pending_records().empty());
  SQLite::Database check(later, SQLite::OPEN_READONLY);
  EXPECT_EQ(check.execAndGet("SELECT group_concat(room || ifnull(speaker, '-'), ',') FROM analysis").getString(),
            "A-,A-");
}

}  // namespace
}  // namespace kelvo::test
