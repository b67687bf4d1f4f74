// The plan to get back on time on the control window: the P key, the proposal, and what
// accepting it does to the run, its records and the schedule in the store.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/event_limits.h"
#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

class CatchUp : public RunTimerTest {
 protected:
  // The schedule as the store has it, ids 1 to 5 as schedule_of numbers them; Prayer is fixed.
  // Talk usually takes 8 of its 10 minutes (used 450 and 510): 2 minutes of slack.
  void SetUp() override {
    RunTimerTest::SetUp();
    for (const Entry& e : events) store->add(e.title, e.minutes, "talks");
    set_event_limit(*store, 5, {1, true});
    store->add_analysis("2024-01-01", "Talk", 600, 450, 0);
    store->add_analysis("2024-01-08", "Talk", 600, 510, 0);
  }
  const std::vector<Entry> events{{"Welcome", 5}, {"Song", 4}, {"Talk", 10}, {"Panel", 10}, {"Prayer", 3}};
};

bool pending(const std::string& id) {
  std::vector<std::string> ids = interp().split_list(interp().call({"after", "info"}));
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::vector<int> minutes_of(const std::vector<ScheduleEntry>& schedule) {
  std::vector<int> out;
  for (const ScheduleEntry& e : schedule) out.push_back(static_cast<int>(e[3].integer()));
  return out;
}

TEST_F(CatchUp, AcceptingThePlanShortensTheEventsToComeInThisRunOnly) {
  TimerScreenOne& t = open(events);
  // Welcome runs 4 minutes over: 300 counted, then overtime to 240 s.
  count_ticks(300);
  overtime_ticks(239);
  t.next_event(t.increment);
  // The status line's figure, which counts each event by the time it showed: a tick shows the
  // second it begins, so each event run counts one second less than its record.
  EXPECT_EQ(t.behind_seconds(), 239);

  // P pressed at the control window, then Return in the proposal, through the X server.
  press_keys_in_control_window({"p"});
  ASSERT_TRUE(pump_until([&] { return t.catch_up_window && t.catch_up_window->is_open(); }));
  // Behind 4 min: Talk gives its 2 minutes of slack; then Panel, with more room left (9 against
  // Talk's 7), gives 2; Prayer is fixed.
  EXPECT_EQ(t.catch_up_window->lines(), (std::vector<std::string>{"Behind by 3:59. To end on time, shorten:",
                                                                  "Talk: 10 → 8 min (−2)", "Panel: 10 → 8 min (−2)"}));
  // The count goes on meanwhile.
  EXPECT_FALSE(t.pause_value);
  EXPECT_TRUE(pending(t.count_down_run));
  ASSERT_EQ(run_program({"xdotool", "key", "--delay", "30", "Return"}), 0);
  ASSERT_TRUE(pump_until([&] { return !t.catch_up_window->is_open(); }));
  EXPECT_EQ(minutes_of(t.schedule), (std::vector<int>{5, 4, 8, 8, 3}));
  EXPECT_EQ(t.behind_seconds(), -1);  // back on time, were the events to come to take their minutes
  EXPECT_TRUE(pending(t.count_down_run));
  ASSERT_TRUE(pump_until([] { return !interp().call({"focus"}).empty(); }));
  EXPECT_EQ(interp().call({"focus"}), t.timer_one->path());  // its keys work again

  // Song, then Talk, are recorded with the time they were given in this run.
  count_ticks(20);
  t.next_event(t.increment);
  EXPECT_EQ(t.time_given, 480);
  count_ticks(30);
  t.next_event(t.increment);
  // Welcome 240 s over; Song 219 s early (21 of 240); Talk 569 s early against its planned 10
  // minutes (31 of 600); Panel 2 minutes shorter than planned.
  EXPECT_EQ(t.behind_seconds(), 240 - 219 - 569 - 120 - 3);
  std::vector<AnalysisRecord> recorded = records();
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].time_given, Value(300));
  EXPECT_EQ(recorded[0].time_used, Value(540));
  EXPECT_EQ(recorded[1].time_given, Value(240));
  EXPECT_EQ(recorded[2].title, Value("Talk"));
  EXPECT_EQ(recorded[2].time_given, Value(480));
  // The schedule in the store is as it was.
  std::vector<int> stored;
  for (const EventRecord& e : store->view("talks")) stored.push_back(static_cast<int>(e.time.integer()));
  EXPECT_EQ(stored, (std::vector<int>{5, 4, 10, 10, 3}));
}

TEST_F(CatchUp, CancelOrNotBehindChangesNothing) {
  TimerScreenOne& t = open(events);
  // Under a minute behind: the window says so and offers nothing to accept.
  count_ticks(300);
  overtime_ticks(49);
  t.next_event(t.increment);
  EXPECT_EQ(t.behind_seconds(), 49);
  t.propose_catch_up();
  ASSERT_TRUE(t.catch_up_window && t.catch_up_window->is_open());
  EXPECT_EQ(t.catch_up_window->lines(),
            std::vector<std::string>{"Not behind by a minute or more: nothing to shorten."});
  t.catch_up_window->accept();
  EXPECT_TRUE(t.catch_up_window->is_open());
  t.catch_up_window->cancel();
  EXPECT_FALSE(t.catch_up_window->is_open());

  // Song left after 11 s of its 4 minutes: 229 s ahead again; then Talk runs 2 minutes over.
  count_ticks(10);
  t.next_event(t.increment);
  EXPECT_EQ(t.behind_seconds(), 50 + 11 - 240 - 2);
  count_ticks(600);
  overtime_ticks(419);
  EXPECT_EQ(t.behind_seconds(), -179 + 420 - 3);
  t.propose_catch_up();
  ASSERT_TRUE(t.catch_up_window->is_open());
  // 238 s: 4 minutes, all from Panel (no history, the only room: Prayer is fixed).
  EXPECT_EQ(t.catch_up_window->lines().size(), 2u);
  EXPECT_EQ(t.catch_up_window->lines()[1], "Panel: 10 → 6 min (−4)");
  t.catch_up_window->cancel();
  EXPECT_EQ(minutes_of(t.schedule), (std::vector<int>{5, 4, 10, 10, 3}));

  // Moved on to Panel while the plan was shown: Panel, now running, keeps its 10 minutes.
  t.propose_catch_up();
  t.next_event(t.increment);
  t.catch_up_window->accept();
  EXPECT_EQ(minutes_of(t.schedule), (std::vector<int>{5, 4, 10, 10, 3}));
  EXPECT_EQ(t.time_given, 600);
}

TEST_F(CatchUp, TheStatusLineShowsTheLikelyEndByPastRuns) {
  const char* tz = std::getenv("TZ");
  const std::string saved_tz = tz ? tz : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  using namespace std::chrono;
  clock.set_time_of_day(sys_days{year{2024} / May / 17} + hours(10) + seconds(30));
  TimerScreenOne& t = open(events);
  count_ticks(60);
  // Planned: 5 + 4 + 10 + 10 + 3 = 32 minutes from 10:00:30, 10:32:30. Likely: Welcome's 300
  // less the minute used, Song 240, Talk 480 by its past runs, Panel 600, Prayer 180, from
  // 10:01:30: 10:30:30.
  const std::string line = t.status_line();
  EXPECT_NE(line.find("Planned end 10:32"), std::string::npos) << line;
  EXPECT_NE(line.find("likely end 10:30"), std::string::npos) << line;
  if (saved_tz.empty()) {
    unsetenv("TZ");
  } else {
    setenv("TZ", saved_tz.c_str(), 1);
  }
  tzset();
}

}  // namespace
}  // namespace kelvo::test
