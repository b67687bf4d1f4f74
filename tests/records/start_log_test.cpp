// Where each event began, on real store files: logged in the same commit as the event's record,
// waiting with it while the store refuses (in memory and in the journal), and alone for an
// event that left no record.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvo_db/kelvo_db.h"
#include "kelvo_db/pending_record.h"
#include "kelvo_db/record_journal.h"
#include "kelvo_db/start_log.h"
#include "tests/support/store_files.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

const StartLogEntry keynote_start{1767170000, "Day", 0, 1767169800, 1767170000, "key"};
const StartLogEntry lunch_start{1767170000, "Day", 1, Value(), 1767172000, "page"};

PendingRecord timed(const char* title, const StartLogEntry& start) {
  return {"2026-12-31", title, 600, 620, 20, start};
}
PendingRecord untimed(const char* title, const StartLogEntry& start) {
  return {"2026-12-31", title, Value(), Value(), Value(), start, false};
}

// The rows as they are read back, without their own ids.
std::vector<StartLogRow> stored_starts(KelvoDb& store, const Value& date = "2026-12-31") {
  std::vector<StartLogRow> rows = start_log_of_date(store, date);
  for (StartLogRow& row : rows) row.id = Value();
  return rows;
}

class StartLogTest : public ::testing::Test {
 protected:
  test::TempDir folder;
  std::string database = (folder.path() / "kelvodb.db").string();
  std::string journal = database + ".pending";
};

TEST_F(StartLogTest, AStartGoesInWithItsRecordAndAloneForAnEventWithoutOne) {
  KelvoDb store(database);
  PendingRecords& pending = store.pending_records();
  // What the timer's state writer reads after the records: the last record's id.
  std::int64_t last_seen = -1;
  pending.also_write = [&] {
    last_seen = store.last_insert_id();
    return false;
  };
  ASSERT_EQ(pending.add(timed("Keynote", keynote_start)), nullptr);
  ASSERT_EQ(pending.add(untimed("Lunch", lunch_start)), nullptr);

  const std::vector<AnalysisRecord> records = store.view_all_analysis();
  ASSERT_EQ(records.size(), 1u);  // none for the start alone
  EXPECT_EQ(last_seen, records[0].id.integer());
  EXPECT_EQ(stored_starts(store),
            (std::vector<StartLogRow>{{Value(), records[0].id, "2026-12-31", "Keynote", keynote_start},
                                      {Value(), Value(), "2026-12-31", "Lunch", lunch_start}}));
  EXPECT_TRUE(stored_starts(store, "2026-12-30").empty());

  delete_start_log(store, Value("2026-12-31"));
  EXPECT_TRUE(stored_starts(store).empty());
}

TEST_F(StartLogTest, AFileOfAnOlderVersionOpensWithNoStartsAndGetsTheTable) {
  {
    SQLite::Database old(database, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    old.exec(
        "CREATE TABLE kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER,category TEXT DEFAULT 'uncategorized');"
        "CREATE TABLE analysis(id INTEGER PRIMARY KEY,date TEXT,title TEXT,time_given INTEGER,time_used INTEGER,"
        "extra_time INTEGER);"
        "CREATE TABLE settings(id INTEGER PRIMARY KEY,settings TEXT,settings_val TEXT);"
        "INSERT INTO analysis(date,title,time_given,time_used,extra_time) VALUES('2026-12-31','Old',60,50,0);");
  }
  KelvoDb store(database);
  EXPECT_TRUE(stored_starts(store).empty());
  EXPECT_EQ(store.view_analysis("2026-12-31").size(), 1u);
  SQLite::Database look(database, SQLite::OPEN_READONLY);
  EXPECT_TRUE(look.tableExists("start_log"));
}

// A lock another program holds: the start waits with its record, is kept in the journal with
// it, and both go in at the next start, once.
TEST_F(StartLogTest, AStartTheStoreRefusesWaitsWithItsRecordAndTheJournalKeepsIt) {
  {
    KelvoDb store(database);
    PendingRecords& pending = store.pending_records();
    pending.set_journal(journal);
    SQLite::Database lock(database, SQLite::OPEN_READWRITE);
    lock.exec("BEGIN EXCLUSIVE");
    EXPECT_NE(pending.add(timed("Keynote", keynote_start)), nullptr);
    pending.add(untimed("Lunch", lunch_start));
    EXPECT_EQ(pending.records(),
              (std::vector<PendingRecord>{timed("Keynote", keynote_start), untimed("Lunch", lunch_start)}));
    EXPECT_EQ(pending.keep_in_journal(), 2u);
  }
  EXPECT_EQ(read_journal(journal).records,
            (std::vector<PendingRecord>{timed("Keynote", keynote_start), untimed("Lunch", lunch_start)}));
  {
    KelvoDb store(database);
    PendingRecords& pending = store.pending_records();
    pending.set_journal(journal);
    EXPECT_EQ(pending.take_in_journal().refused, nullptr);
    EXPECT_FALSE(fs::exists(journal));
    const std::vector<AnalysisRecord> records = store.view_all_analysis();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(stored_starts(store),
              (std::vector<StartLogRow>{{Value(), records[0].id, "2026-12-31", "Keynote", keynote_start},
                                        {Value(), Value(), "2026-12-31", "Lunch", lunch_start}}));
  }
}

TEST_F(StartLogTest, JournalLinesOfStarts) {
  struct Case {
    const char* line;
    bool readable;
    bool timed;
    bool has_start;
  };
  const Case cases[] = {
      // a record of a version that logs no starts
      {R"({"date":"d","title":"A","time_given":1,"time_used":2,"extra_time":0})", true, true, false},
      // a start alone: no times, which a version that logs no starts cannot read as a record
      {R"({"date":"d","title":"A","start_run":1,"start_schedule":"S","start_position":0,"start_planned":null,)"
       R"("start_actual":5,"start_cause":"auto"})",
       true, false, true},
      // some of the times only
      {R"({"date":"d","title":"A","time_given":1,"start_run":1,"start_schedule":"S","start_position":0,)"
       R"("start_planned":null,"start_actual":5,"start_cause":"auto"})",
       false, false, false},
      // neither times nor a whole start
      {R"({"date":"d","title":"A","start_run":1})", false, false, false},
  };
  for (const Case& c : cases) {
    PendingRecord read;
    ASSERT_EQ(read_journal_line(c.line, read), c.readable) << c.line;
    if (!c.readable) continue;
    EXPECT_EQ(read.timed, c.timed) << c.line;
    EXPECT_EQ(read.start.has_value(), c.has_start) << c.line;
    EXPECT_EQ(journal_line(read), c.line);
  }
}

}  // namespace
}  // namespace kelvo
