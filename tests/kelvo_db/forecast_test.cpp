// The forecast of a schedule and the plan to get back on time, from a history written out here;
// every expected figure is worked out by hand in the comments beside it.
#include "kelvo_db/forecast.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo_db/event_limits.h"
#include "kelvo_db/kelvo_db.h"
#include "tests/support/store_files.h"

namespace kelvo::forecast {
namespace {

using test::StoreTest;

struct PastRun {
  const char* title;
  Value given, used;  // seconds
};

// The history: titles, the time each run was given and the time it used.
const PastRun history[] = {
    // Welcome, given 5 minutes: used 240 300 330 360 420; overrun −60 0 30 60 120.
    {"Welcome", 300, 360},
    {"Welcome", 300, 240},
    {"Welcome", 300, 420},
    {"Welcome", 300, 330},
    {"Welcome", 300, 300},
    // Talk, given 20 minutes three times and 15 once: used 960 1140 1260 1500; overrun −60 60 60 300.
    {"Talk", 1200, 1260},
    {"Talk", 1200, 1500},
    {"Talk", 1200, 1140},
    {"Talk", 900, 960},
    // Break, once: used 900 of 600, overrun 300; a run without a time used does not count.
    {"Break", 600, 900},
    {"Break", 600, Value()},
    // Other titles: compared whole and case-sensitively.
    {"talk", 60, 6000},
    {"Talk ", 60, 6000},
};

class Forecast : public StoreTest {
 protected:
  void SetUp() override {
    store.in_one_commit([&] {
      for (const PastRun& run : history) store.add_analysis("2026-12-01", run.title, run.given, run.used, 0);
    });
  }
  KelvoDb store{path};
};

TEST_F(Forecast, TitleFiguresAreTheMedianUsedAndThe20thAnd80thPercentileOverrun) {
  struct Case {
    const char* title;
    int runs;
    double median_used, low, high;
  };
  const Case cases[] = {
      // n = 5. Median at h = 4·0.5 = 2: 330. Overrun 20th at h = 0.8: −60 + 0.8·(0 − −60) = −12;
      // 80th at h = 3.2: 60 + 0.2·(120 − 60) = 72.
      {"Welcome", 5, 330, -12, 72},
      // n = 4. Median at h = 1.5: 1140 + 0.5·120 = 1200. Overrun 20th at h = 0.6: −60 + 0.6·120 = 12;
      // 80th at h = 2.4: 60 + 0.4·240 = 156.
      {"Talk", 4, 1200, 12, 156},
      // n = 1: every percentile is the one value.
      {"Break", 1, 900, 300, 300},
      {"Questions", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TitleFigures f = title_figures(store, c.title);
    EXPECT_EQ(f.runs, c.runs);
    EXPECT_DOUBLE_EQ(f.median_used, c.median_used);
    EXPECT_DOUBLE_EQ(f.overrun_low, c.low);
    EXPECT_DOUBLE_EQ(f.overrun_high, c.high);
  }
}

TEST_F(Forecast, RecordsWithoutATitleAreTheEmptyTitlesHistory) {
  store.add_analysis("2026-12-02", "", 60, 100, 40);
  store.add_analysis("2026-12-02", Value(), 60, 50, 0);
  // Used 50 100: median 75; overrun −10 40: 20th −10 + 0.2·50 = 0, 80th −10 + 0.8·50 = 30.
  TitleFigures f = title_figures(store, "");
  EXPECT_EQ(f.runs, 2);
  EXPECT_DOUBLE_EQ(f.median_used, 75);
  EXPECT_DOUBLE_EQ(f.overrun_low, 0);
  EXPECT_DOUBLE_EQ(f.overrun_high, 30);
}

TEST(Percentile, InterpolatesBetweenTheClosestRanks) {
  const std::vector<double> five{10, 20, 30, 40, 50};
  struct Case {
    std::vector<double> sorted;
    int p;
    double expected;
  };
  const Case cases[] = {
      {{}, 50, 0},
      {{7}, 20, 7},
      {five, 0, 10},
      {five, 100, 50},
      {five, 50, 30},     // h = 2
      {five, 20, 18},     // h = 0.8: 10 + 0.8·10
      {five, 80, 42},     // h = 3.2: 40 + 0.2·10
      {{1, 2}, 50, 1.5},  // the mean of the middle two
      {{-60, 0, 30, 60, 120}, 20, -12},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(percentile(c.sorted, c.p), c.expected) << c.p;
}

TEST_F(Forecast, OnlyTheLatestRunsOfATitleCount) {
  // 150 old runs of 10 minutes, then the latest 100 of one minute each.
  store.in_one_commit([&] {
    for (int i = 0; i < 150; ++i) store.add_analysis("2020-01-01", "Sermon", 60, 600, 540);
    for (int i = 0; i < recent_runs; ++i) store.add_analysis("2026-01-01", "Sermon", 60, 60, 0);
  });
  TitleFigures f = title_figures(store, "Sermon");
  EXPECT_EQ(f.runs, recent_runs);
  EXPECT_DOUBLE_EQ(f.median_used, 60);
  EXPECT_DOUBLE_EQ(f.overrun_high, 0);
  EXPECT_EQ(titles_figures(store, {"Sermon"}).at("Sermon").runs, recent_runs);
}

TEST_F(Forecast, ScheduleForecastAddsTheTitlesFigures) {
  const std::vector<PlannedEvent> schedule{{"Welcome", 5},    {"Talk", 20}, {"Break", 10},
                                           {"Questions", 10}, {"Talk", 20}, {"Questions", 3}};
  std::vector<std::string> titles;
  for (const PlannedEvent& e : schedule) titles.push_back(e.title);
  ScheduleForecast f = schedule_forecast(schedule, titles_figures(store, titles));
  // Planned: 5 + 20 + 10 + 10 + 20 + 3 = 68 minutes = 4080 s.
  EXPECT_DOUBLE_EQ(f.planned, 4080);
  // Likely: 330 + 1200 + 900 + 600 (no history) + 1200 + 180 (no history) = 4410.
  EXPECT_DOUBLE_EQ(f.likely, 4410);
  // Range: 4080 + (−12 + 12 + 300 + 0 + 12 + 0) = 4392 to 4080 + (72 + 156 + 300 + 0 + 156 + 0) = 4764.
  EXPECT_DOUBLE_EQ(f.low, 4392);
  EXPECT_DOUBLE_EQ(f.high, 4764);
  EXPECT_EQ(f.without_history, std::vector<std::string>{"Questions"});
  EXPECT_EQ(f.events_with_history, 4);
}

// The likely end comes from the times used, the range from this schedule's allowances moved by
// the overruns: where the allowance now differs from the one the history was given, the two
// disagree, and the range widens to take the likely end in.
TEST_F(Forecast, TheLikelyLengthIsAlwaysInsideItsRange) {
  struct Case {
    PlannedEvent event;
    double likely, low, high;
  };
  const Case cases[] = {
      // Break now given 20 minutes: used 900; range 1200 + 300 = 1500 to 1500, widened down to 900.
      {{"Break", 20}, 900, 900, 1500},
      // Talk now given 10 minutes: used 1200; range 600 + 12 = 612 to 600 + 156 = 756, widened up to 1200.
      {{"Talk", 10}, 1200, 612, 1200},
      // Welcome as given before: used 330, range 300 − 12 = 288 to 300 + 72 = 372, inside already.
      {{"Welcome", 5}, 330, 288, 372},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event.title);
    ScheduleForecast f = schedule_forecast({c.event}, titles_figures(store, {c.event.title}));
    EXPECT_DOUBLE_EQ(f.likely, c.likely);
    EXPECT_DOUBLE_EQ(f.low, c.low);
    EXPECT_DOUBLE_EQ(f.high, c.high);
  }
}

TEST_F(Forecast, TheFiguresOfATitleAreReadThroughTheTitleIndex) {
  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  SQLite::Statement plan(raw,
                         "EXPLAIN QUERY PLAN SELECT time_used FROM analysis WHERE title = 'Talk' AND "
                         "typeof(time_used) = 'integer' AND typeof(time_given) = 'integer'");
  ASSERT_TRUE(plan.executeStep());
  EXPECT_EQ(plan.getColumn(3).getString(), "SEARCH analysis USING INDEX analysis_title (title=?)");
}

TitleFigures used(double median) { return {3, median, 0, 0}; }

TEST(CatchUpPlan, ShortensTheEventsThatUsuallyFinishEarlyFirstThenTheOnesWithMostRoom) {
  // Slack by history: Song 300 − 240 = 1 min; Talk 1200 − 1020 = 3; Panel none; Prayer fixed;
  // Close 600 − 450 = 2.5, rounded down to 2. Room: 4, 19, 14, 0, 10 − 8 = 2.
  const std::vector<RemainingEvent> events{
      {"Song", 5, 1, false, used(240)},  {"Talk", 20, 1, false, used(1020)}, {"Panel", 15, 1, false, {}},
      {"Prayer", 3, 1, true, used(120)}, {"Close", 10, 8, false, used(450)},
  };
  struct Case {
    const char* boundary;
    int behind_seconds;
    int needed;
    std::vector<int> cuts;
    int short_by;
  };
  const Case cases[] = {
      {"on time", 0, 0, {0, 0, 0, 0, 0}, 0},
      {"ahead", -300, 0, {0, 0, 0, 0, 0}, 0},
      {"59 seconds: less than a minute behind", 59, 0, {0, 0, 0, 0, 0}, 0},
      {"61 seconds make two minutes", 61, 2, {0, 2, 0, 0, 0}, 0},
      // Talk's 3 minutes of slack are enough.
      {"behind 3 minutes", 180, 3, {0, 3, 0, 0, 0}, 0},
      // Slack: Talk 3, Close 2, Song 1 (6); then the most room left: Talk 16 → 15 → 14, Talk and
      // Panel tie at 14 (Talk has the slack) → Talk 13, then Panel 14 → 13.
      {"behind 10 minutes", 545, 10, {1, 6, 1, 0, 2}, 0},
      // Slack 6; then Talk 16 → 14 (2), then Talk and Panel by turns from 14 down to 3 (22): Talk
      // 3 + 2 + 11, Panel 11; Song keeps its 3 minutes of room left.
      {"behind 30 minutes", 1800, 30, {1, 16, 11, 0, 2}, 0},
      // Every event down to its floor, Prayer untouched: 4 + 19 + 14 + 2 = 39, one minute short.
      {"too little slack", 2400, 40, {4, 19, 14, 0, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boundary);
    CatchUpPlan plan = catch_up_plan(events, c.behind_seconds);
    EXPECT_EQ(plan.needed, c.needed);
    EXPECT_EQ(plan.cuts, c.cuts);
    EXPECT_EQ(plan.short_by, c.short_by);
  }
}

TEST(CatchUpPlan, TheRoomOfAnEventThatUsuallyRunsOverCountsLessItsUsualOverrun) {
  // Keynote has the most room (29) but usually runs 3 minutes over (2000 s of 1800, rounded up):
  // 26 by history. Panel has 19 and usually takes what it is given.
  const std::vector<RemainingEvent> events{{"Keynote", 30, 1, false, used(2000)}, {"Panel", 20, 1, false, used(1200)}};
  struct Case {
    int behind_minutes;
    std::vector<int> cuts;
  };
  // Keynote 26 − k against Panel 19 − k: Keynote gives 7 first, then they take turns (Keynote
  // first, as the earlier).
  const Case cases[] = {{3, {3, 0}}, {7, {7, 0}}, {9, {8, 1}}, {48, {29, 19}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behind_minutes);
    CatchUpPlan plan = catch_up_plan(events, 60 * c.behind_minutes);
    EXPECT_EQ(plan.cuts, c.cuts);
  }
}

TEST(LikelyRest, TheRunningEventFromItsTimeUsedThenTheEventsToCome) {
  const RemainingEvent talk{"Talk", 10, 1, false, used(480)};
  const RemainingEvent panel{"Panel", 10, 1, false, {}};
  struct Case {
    RemainingEvent running;
    int used_so_far;
    double expected;
  };
  const Case cases[] = {
      {talk, 100, 380 + 480 + 600},   // Talk usually 480: 380 left; then Talk 480 and Panel's 600
      {talk, 500, 0 + 480 + 600},     // past its usual length: it ends any moment
      {panel, 100, 500 + 480 + 600},  // no history: its 600 less 100
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(likely_rest(c.running, c.used_so_far, {talk, panel}), c.expected) << c.used_so_far;
  }
}

TEST(CatchUpPlan, FixedEventsAndEventsAtTheirFloorAreNeverCut) {
  const std::vector<RemainingEvent> events{
      {"Keynote", 30, 1, true, used(600)},  // usually 20 minutes early, but fixed
      {"Song", 4, 4, false, used(60)},      // at its floor
      {"Break", 1, 1, false, {}},           // one minute: nothing to take
  };
  CatchUpPlan plan = catch_up_plan(events, 300);
  EXPECT_EQ(plan.cuts, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(plan.short_by, 5);
}

TEST_F(Forecast, EventLimitsAreKeptByEventAndFollowItsTitle) {
  store.add("Keynote", 30, "Day");
  store.add("Song", 5, "Day");
  EXPECT_EQ(event_limit(store, 1), EventLimit{});
  set_event_limit(store, 1, {1, true});
  set_event_limit(store, 2, {3, false});
  set_event_limit(store, 9, {3, true});  // no such event: nothing stored
  EXPECT_EQ(event_limits(store), (std::map<std::int64_t, EventLimit>{{1, {1, true}}, {2, {3, false}}}));
  {
    KelvoDb again(path);
    EXPECT_EQ(event_limit(again, 2), (EventLimit{3, false}));
  }
  // The default removes the limit; an event deleted and its id given to a new event (SQLite
  // reuses the largest id) leaves the new event without the old limit.
  set_event_limit(store, 1, {});
  EXPECT_EQ(event_limit(store, 1), EventLimit{});
  store.delete_(2);
  store.add("Prayer", 2, "Day");
  EXPECT_EQ(store.view("Day").back().id, Value(2));
  EXPECT_EQ(event_limit(store, 2), EventLimit{});
  // The three tables are as they were: the limits live in their own.
  SQLite::Database raw(path, SQLite::OPEN_READONLY);
  EXPECT_EQ(raw.execAndGet("SELECT count(*) FROM event_limits").getInt(), 1);
}

TEST_F(StoreTest, AFileThatCannotTakeTheTableOfLimitsOpensWithNoLimits) {
  {
    SQLite::Database raw(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    raw.exec(
        "CREATE TABLE kelvo(id INTEGER PRIMARY KEY,title TEXT,time INTEGER,category TEXT DEFAULT 'uncategorized');"
        "CREATE TABLE analysis(id INTEGER PRIMARY KEY,date TEXT,title TEXT,time_given INTEGER,time_used INTEGER,"
        "extra_time INTEGER);"
        "CREATE TABLE settings(id INTEGER PRIMARY KEY,settings TEXT,settings_val TEXT);"
        "INSERT INTO kelvo VALUES(1,'Talk',10,'Day');"
        "INSERT INTO analysis VALUES(1,'2026-01-01','Talk',600,660,60);");
  }
  // Another program in the middle of a write holds the file's write lock.
  SQLite::Database other(path, SQLite::OPEN_READWRITE);
  other.exec("BEGIN IMMEDIATE");
  KelvoDb store(path);
  EXPECT_FALSE(store.connection().tableExists("event_limits"));
  EXPECT_TRUE(event_limits(store).empty());
  EXPECT_EQ(event_limit(store, 1), EventLimit{});
  EXPECT_EQ(title_figures(store, "Talk").runs, 1);
  other.exec("ROLLBACK");
}

}  // namespace
}  // namespace kelvo::forecast
