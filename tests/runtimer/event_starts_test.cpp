// Where each event began: a run worked with real keys through the X server leaves one start a
// event in the store, with the record where the event left one, its planned start when the
// schedule is on the clock, and the start waits with its record while the store is locked.
#include <SQLiteCpp/Database.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/pending_record.h"
#include "kelvo_db/start_log.h"
#include "runtimer/event_starts.h"
#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

class EventStartsTest : public RunTimerTest {};

// 2024-05-17 09:00:00 UTC.
constexpr std::int64_t nine = 1715936400;

TEST_F(EventStartsTest, KeysLeaveEachStartWithItsRecordAndThePlannedStartOnTheClock) {
  clock.set_time_of_day(tk::WallTime(std::chrono::seconds(nine)));
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}, {"C", 5}});
  // On the clock from 08:58 by local time, whatever the TZ: each event's planned start follows.
  const CalendarDate day{2024, 5, 17};
  const ScheduleClock on_the_clock{.start = 8 * 60 + 58, .date = day, .hard_starts = {}};
  const std::vector<std::optional<std::int64_t>> planned =
      runtimer::planned_starts(on_the_clock, plan_on_the_clock(planned_start(on_the_clock, day), {300, 300, 300}, {}));
  ASSERT_EQ(planned.size(), 3u);
  EXPECT_EQ(*planned[1] - *planned[0], 300);
  t.event_starts.plan(planned);

  count_ticks(20);
  press_keys_in_control_window({"Right"});  // A left after 21 s: a record
  ASSERT_EQ(t.index, 1);
  count_ticks(3);
  press_keys_in_control_window({"Right"});  // B left after 4 s: no record, the start alone
  ASSERT_EQ(t.index, 2);
  count_ticks(30);
  press_keys_in_control_window({"Escape"});
  ASSERT_FALSE(t.timer_exists);

  const std::vector<AnalysisRecord> written = records();
  ASSERT_EQ(written.size(), 2u);  // A and C
  const Value run(static_cast<long long>(nine));
  const std::vector<StartLogRow> starts = start_log_of_date(*store, date);
  ASSERT_EQ(starts.size(), 3u);
  const std::vector<StartLogRow> expected{
      {starts[0].id,
       written[0].id,
       date,
       "A",
       {run, "talks", 0, Value(static_cast<long long>(*planned[0])), run, "key"}},
      {starts[1].id,
       Value(),
       date,
       "B",
       {run, "talks", 1, Value(static_cast<long long>(*planned[1])), Value(static_cast<long long>(nine + 20)), "key"}},
      {starts[2].id,
       written[1].id,
       date,
       "C",
       {run, "talks", 2, Value(static_cast<long long>(*planned[2])), Value(static_cast<long long>(nine + 23)), "key"}},
  };
  EXPECT_EQ(starts, expected);
}

TEST_F(EventStartsTest, AStartTheStoreRefusesWaitsWithTheRecordAndGoesInWithIt) {
  clock.set_time_of_day(tk::WallTime(std::chrono::seconds(nine)));
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}, {"C", 5}});
  count_ticks(20);
  {
    // Another program's write lock while A is left.
    SQLite::Database other((folder.path() / "kelvodb.db").string(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN EXCLUSIVE");
    press_keys_in_control_window({"Right"});
  }
  expect_background_errors(
      {"the timing record of \"A\" was not written (database is locked); it is kept and written later"});
  ASSERT_EQ(t.index, 1);
  EXPECT_TRUE(start_log_of_date(*store, date).empty());  // no table row without its record
  ASSERT_EQ(store->pending_records().records().size(), 1u);
  ASSERT_TRUE(store->pending_records().records()[0].start);
  EXPECT_EQ(store->pending_records().records()[0].start->cause, Value("key"));

  count_ticks(20);
  press_keys_in_control_window({"Right"});  // the store takes both records now, in order
  const std::vector<AnalysisRecord> written = records();
  ASSERT_EQ(written.size(), 2u);
  const std::vector<StartLogRow> starts = start_log_of_date(*store, date);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].title, Value("A"));
  EXPECT_EQ(starts[0].record_id, written[0].id);
  EXPECT_EQ(starts[1].title, Value("B"));
  EXPECT_EQ(starts[1].record_id, written[1].id);
}

TEST(EventStarts, NoPlannedStartOffTheClockAndEachStartTakenOnce) {
  EXPECT_TRUE(runtimer::planned_starts(ScheduleClock{}, plan_on_the_clock(0, {60, 60}, {})).empty());
  runtimer::EventStarts starts;
  starts.started(1, 100, runtimer::StartCause::auto_start);
  const std::optional<StartLogEntry> taken = starts.take("Day", 90);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, (StartLogEntry{90, "Day", 1, Value(), 100, "auto"}));
  EXPECT_FALSE(starts.take("Day", 90));
  EXPECT_FALSE(starts.with_start({"d", "A", {}, {}, {}, std::nullopt, false}, "Day", 90));
}

}  // namespace
}  // namespace kelvo::test
