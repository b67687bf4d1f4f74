// The run kept in the store for a resume: stored at each move with the record of the event left
// (one commit) and at each change, never on a tick; continued by a new timer at the event and the
// time since it began, the event recorded once with its whole time.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

class StoredRun : public RunTimerTest {
 protected:
  std::optional<RunState> stored() { return store->load_run_state(); }
  std::vector<Entry> events{{"A", 5}, {"B", 5}, {"C", 2}};
};

struct Record {
  std::string title;
  std::int64_t given, used, extra;
  friend bool operator==(const Record&, const Record&) = default;
};
std::ostream& operator<<(std::ostream& out, const Record& r) {
  return out << "{" << r.title << ", given " << r.given << ", used " << r.used << ", extra " << r.extra << "}";
}

std::vector<Record> records_of(const std::vector<AnalysisRecord>& records) {
  std::vector<Record> out;
  for (const AnalysisRecord& r : records) {
    out.push_back({r.title.display(), r.time_given.integer(), r.time_used.integer(), r.extra_time.integer()});
  }
  return out;
}

TEST_F(StoredRun, IsStoredAtEachMoveAndChangeNeverOnATick) {
  TimerScreenOne& t = open(events);
  // The first second is counted as the event starts: the state stored then is the event's start.
  ASSERT_TRUE(stored());
  const RunState at_start = *stored();
  EXPECT_EQ(at_start.position, 0);
  EXPECT_EQ(at_start.title, Value("A"));
  EXPECT_EQ(at_start.schedule, Value("talks"));
  EXPECT_EQ(at_start.event_id, Value(1));
  EXPECT_EQ(at_start.date, date);
  EXPECT_EQ(at_start.time_used, 0);
  ASSERT_TRUE(at_start.event_start);
  EXPECT_EQ(at_start.alive_at, at_start.event_start);
  EXPECT_EQ(at_start.uncounted_ms, 0);
  EXPECT_EQ(at_start.format, run_state_format);
  count_ticks(28);
  EXPECT_EQ(stored(), at_start);  // no tick stores the run
  count_ticks(1);                 // the thirtieth counted second only tells the store the run goes on
  RunState alive = at_start;
  alive.alive_at = *at_start.event_start + 29'000;
  EXPECT_EQ(stored(), alive);

  t.pause_event();  // at second 29, with 30 counted
  EXPECT_TRUE(stored()->paused);
  EXPECT_EQ(stored()->time_used, 30);
  EXPECT_EQ(stored()->paused_at, *at_start.event_start + 29'000);
  EXPECT_EQ(stored()->event_start, at_start.event_start);
  clock.advance(std::chrono::seconds(20));
  t.pause_event();
  EXPECT_FALSE(stored()->paused);
  EXPECT_EQ(stored()->paused_at, std::nullopt);
  EXPECT_EQ(stored()->time_used, 31);  // resuming counts its first second at once
  // Second 30 counts at the resume, 49 s after the start: 19 s were not counted.
  EXPECT_EQ(stored()->uncounted_ms, 19'000);
  t.run_command(runtimer::RunCommand::plus_minute);
  EXPECT_EQ(stored()->time_given, 360);

  t.next_event(t.increment);
  EXPECT_EQ(records_of(records()), (std::vector<Record>{{"A", 360, 31, 0}}));
  EXPECT_EQ(stored()->position, 1);
  EXPECT_EQ(stored()->title, Value("B"));
  EXPECT_EQ(stored()->time_given, 300);
  EXPECT_EQ(stored()->time_used, 0);
  EXPECT_EQ(stored()->event_start, *at_start.event_start + 49'000);
  EXPECT_EQ(stored()->uncounted_ms, 0);
  EXPECT_EQ(stored()->started, Value(t.run_state().started));
}

// Each change writes the stored run once, and a tick never: triggers of the test's own count
// the rows written. Only the thirtieth counted second writes, the sign that the run goes on.
TEST_F(StoredRun, EachChangeWritesTheStoredRunOnceAndATickNever) {
  TimerScreenOne& t = open(events);
  const std::string path = (folder.path() / "kelvodb.db").string();
  {
    SQLite::Database other(path, SQLite::OPEN_READWRITE);
    other.exec("CREATE TABLE writes(n INTEGER)");
    other.exec("CREATE TRIGGER inserted AFTER INSERT ON run_state BEGIN INSERT INTO writes VALUES(1); END");
    other.exec("CREATE TRIGGER updated AFTER UPDATE ON run_state BEGIN INSERT INTO writes VALUES(1); END");
  }
  auto writes = [&] {
    SQLite::Database other(path, SQLite::OPEN_READONLY);
    return other.execAndGet("SELECT count(*) FROM writes").getInt();
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    int writes;
  };
  const Step steps[] = {
      {"28 ticks", [&] { count_ticks(28); }, 0},
      {"the thirtieth counted second", [&] { count_ticks(1); }, 1},
      {"a pause", [&] { t.pause_event(); }, 1},
      {"20 s paused", [&] { clock.advance(std::chrono::seconds(20)); }, 0},
      {"the resume", [&] { t.pause_event(); }, 1},
      {"5 ticks", [&] { count_ticks(5); }, 0},
      {"a minute added", [&] { t.run_command(runtimer::RunCommand::plus_minute); }, 1},
      {"NEXT", [&] { t.next_event(t.increment); }, 1},
      {"10 ticks at the next event", [&] { count_ticks(10); }, 0},
  };
  int before = writes();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    const int now = writes();
    EXPECT_EQ(now - before, step.writes);
    before = now;
  }
  EXPECT_EQ(records_of(records()), (std::vector<Record>{{"A", 360, 36, 0}}));
}

// The store refuses the state (a trigger aborts it): the record of the event left is refused
// with it, since both are one commit; both are written when the store takes the state again.
TEST_F(StoredRun, TheRecordOfTheEventLeftAndTheMoveAreOneCommit) {
  TimerScreenOne& t = open(events);
  count_ticks(14);
  {
    SQLite::Database other((folder.path() / "kelvodb.db").string(), SQLite::OPEN_READWRITE);
    other.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON run_state BEGIN SELECT RAISE(ABORT, 'refused for the test'); END");
  }
  EXPECT_THROW(t.next_event(t.increment), SQLite::Exception);  // the record's refusal, told once
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(stored()->position, 0);  // the store still has the run at A, whose record it lacks
  EXPECT_EQ(stored()->title, Value("A"));
  {
    SQLite::Database other((folder.path() / "kelvodb.db").string(), SQLite::OPEN_READWRITE);
    other.exec("DROP TRIGGER refuse");
  }
  count_ticks(10);  // no tick stores the run
  EXPECT_TRUE(records().empty());
  t.pause_event();  // the next state stored takes the waiting record with it
  EXPECT_EQ(records_of(records()), (std::vector<Record>{{"A", 300, 15, 0}}));
  EXPECT_EQ(stored()->position, 1);
  EXPECT_EQ(stored()->time_used, 11);
  EXPECT_TRUE(stored()->paused);
}

TEST_F(StoredRun, ClosingBeforeTheEndKeepsTheRunWithItsRecordAndANormalEndClearsIt) {
  TimerScreenOne& t = open(events);
  count_ticks(20);
  t.timer_destroy();
  std::vector<AnalysisRecord> written = records();
  ASSERT_EQ(records_of(written), (std::vector<Record>{{"A", 300, 21, 0}}));
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->position, 0);
  EXPECT_EQ(stored()->time_used, 21);
  EXPECT_EQ(stored()->recorded_id, written[0].id.integer());
  EXPECT_TRUE(stored()->closed_at);

  // At the last event once its time is up: a normal end.
  store->clear_run_state();
  timer.reset();
  TimerScreenOne& last = open(events, {}, 2);
  count_ticks(120);  // the 121st second is time-up
  overtime_ticks(3);
  ASSERT_TRUE(last.in_time_up);
  EXPECT_TRUE(stored());
  last.timer_destroy();
  EXPECT_EQ(stored(), std::nullopt);

  // At the last event before its time is up: closed early.
  timer.reset();
  TimerScreenOne& early = open(events, {}, 2);
  count_ticks(5);
  early.timer_destroy();
  ASSERT_TRUE(stored());
  EXPECT_EQ(stored()->recorded_id, std::nullopt);  // six seconds leave no record
  EXPECT_TRUE(stored()->closed_at);
}

// A run stored at B is continued by a new timer: it shows B with the time since B began (paused:
// as stored), and B's record, written when it is left, holds the seconds before and after.
TEST_F(StoredRun, AResumedRunGoesOnAtTheEventWithTheSecondsUsedAndRecordsItOnce) {
  struct Case {
    const char* what;
    std::string mode;
    RunState state;
    std::string shown_title, shown_time, pause_text;
    Record record;  // after ten more ticks (and a resume from a pause) and NEXT
  };
  // Begun as many seconds ago as it counted (and its overtime), stored just now.
  auto at_b = [](std::int64_t event_time, std::int64_t used, std::int64_t count_up, std::int64_t over, bool in_over,
                 bool paused, const char* mode) {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(tk::wall_now().time_since_epoch()).count();
    const std::int64_t on = (std::string(mode) == "Count Down" ? used : count_up) + over;
    return RunState{.schedule = "talks",
                    .event_id = 2,
                    .position = 1,
                    .title = "B",
                    .date = "2024-05-17",
                    .started = "2024-05-17 09:00:00",
                    .mode = mode,
                    .event_time = event_time,
                    .time_given = 360,
                    .time_used = used,
                    .count_up_time = count_up,
                    .overtime = over,
                    .in_overtime = in_over,
                    .paused = paused,
                    .event_start = now - on * 1000,
                    .paused_at = paused ? std::optional<std::int64_t>(now) : std::nullopt,
                    .alive_at = now};
  };
  auto begun_ago = [](RunState s, std::int64_t seconds) {
    s.event_start = *s.alive_at - seconds * 1000;
    return s;
  };
  const Case cases[] = {
      {"counting down, 75 s used of 6 minutes",
       "Count Down",
       at_b(285, 75, 0, 0, false, false, "Count Down"),
       "B",
       "04:45",
       "PAUSE",
       {"B", 360, 75 + 11, 0}},
      // Paused at the tick that showed 04:46 and counted its second.
      {"paused",
       "Count Down",
       at_b(285, 75, 0, 0, false, true, "Count Down"),
       "B",
       "04:46",
       "RESUME",
       {"B", 360, 75 + 11, 0}},
      {"in overtime, 42 s over",
       "Count Down",
       at_b(0, 360, 0, 42, true, false, "Count Down"),
       "TIME IS UP",
       "00:42",
       "PAUSE",
       {"B", 360, 360 + 42 + 11, 42 + 11}},
      // Counting when it stopped, 75 s counted, but begun 400 s ago: the speaker went on, 40 s
      // past the 6 minutes.
      {"counting, begun longer ago than its allowance",
       "Count Down",
       begun_ago(at_b(285, 75, 0, 0, false, false, "Count Down"), 400),
       "TIME IS UP",
       "00:40",
       "PAUSE",
       {"B", 360, 360 + 40 + 11, 40 + 11}},
      {"counting up, 75 s counted",
       "Count Up",
       at_b(360, 75, 75, 0, false, false, "Count Up"),
       "B",
       "01:15",
       "PAUSE",
       {"B", 360, 75 + 11, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store->deleteAll();
    // Stored just now: the cases before moved the clock on.
    RunState state = at_b(0, 0, 0, 0, false, false, "Count Down");
    const std::int64_t later = *state.alive_at - *c.state.alive_at;
    state = c.state;
    *state.event_start += later;
    *state.alive_at += later;
    if (state.paused_at) *state.paused_at += later;
    store->save_run_state(state);
    Settings settings;
    settings.selected_mode = c.mode;
    std::vector<ScheduleEntry> schedule = schedule_of({{"A", 5}, {"B", 5}, {"C", 2}});
    TimerScreenOne& t = open_entries(schedule[1], schedule, settings, state);
    EXPECT_EQ(TimerScreenOne::event_title->get(), c.shown_title);
    EXPECT_EQ(TimerScreenOne::time_str->get(), c.shown_time);
    EXPECT_EQ(t.pause_button->cget("-text"), c.pause_text);
    EXPECT_EQ(stored()->position, 1);
    EXPECT_EQ(stored()->started, Value("2024-05-17 09:00:00"));  // the run's start, not the resume's
    if (c.state.paused) t.pause_event();                         // resumed: its first second is counted at once
    if (c.state.in_overtime) {
      overtime_ticks(10);
    } else {
      count_ticks(10);
    }
    t.next_event(t.increment);
    EXPECT_EQ(records_of(records()), std::vector<Record>{c.record});
    EXPECT_EQ(stored()->title, Value("C"));
    timer.reset();
  }
}

// The status line goes on across a crash: the run's start and the time given to the events
// left are stored with the run, and the minute the program was down was the event's: the show
// stands as it did.
TEST_F(StoredRun, AResumedRunStandsAsItDidWithTheTimeItWasDownCounted) {
  const auto ten = std::chrono::sys_days{std::chrono::year{2024} / std::chrono::May / 17} + std::chrono::hours(10);
  clock.set_time_of_day(ten);
  std::vector<ScheduleEntry> schedule = schedule_of({{"Intro", 5}, {"Talk", 10}});
  TimerScreenOne& t = open_entries(schedule[0], schedule);
  count_ticks(100);
  t.next_event(t.increment);  // Intro 200 s early
  count_ticks(30);
  t.store_run_state();
  std::optional<RunState> state = store->load_run_state();
  ASSERT_TRUE(state);
  timer.reset();  // as a crash leaves it: no teardown
  clock.advance(std::chrono::seconds(60));

  TimerScreenOne& resumed = open_entries(schedule[1], schedule, {}, state);
  std::optional<runtimer::Standing> standing = resumed.standing();
  ASSERT_TRUE(standing);
  // Planned: 10:00 + 5 + 10 minutes. Projected: now (10:00 + 100 + 30 + 60 s) and the 510 s
  // left of Talk, 90 s on, 10:11:40: 200 s ahead, as Intro left it.
  EXPECT_EQ(standing->planned_end, ten + std::chrono::minutes(15));
  EXPECT_NEAR(static_cast<double>(standing->behind), -200, 1);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "08:30");
}

}  // namespace
}  // namespace kelvo::test
