// The run without a window: tables of key sequences played on a RunCore over a clock of the
// test's own, each read back as the time label would show it. The keys do what the control
// window makes of them: a tick is the count's timer firing one second later, space pauses and
// resumes (nothing in time-up), Right and Left move (nothing beyond the ends), + and - add or
// take a minute, and the menus add or take whole minutes; "wait" lets time pass with no tick, and
// "plan" is a catch-up plan's new allowance for an event to come. Every figure is worked out by
// hand from the schedule described.
#include "runtimer/run_core.h"

#include <array>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtimer/run_commands.h"

namespace kelvo::runtimer {
namespace {

using namespace std::chrono;

// The test's clocks: the monotonic one and the time of day move together, only when told.
struct FakeClock {
  tk::SecondChain::TimePoint steady{hours(1000)};
  WallTime wall = sys_days{year{2024} / May / 17} + hours(10);
  void advance(seconds by) {
    steady += by;
    wall += by;
  }
  RunClock clock() {
    return {[this] { return steady; }, [this] { return wall; }};
  }
};

std::string mm_ss(int seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
  return text;
}

// A run on the schedule, played the way the control window plays it.
class Played {
 public:
  Played(const std::string& mode, const std::vector<int>& minutes, int start) : core(mode, time.clock()) {
    std::vector<int> seconds;
    for (int m : minutes) seconds.push_back(m * 60);
    core.plan(seconds);
    core.index = start - 1;
    move(1);
  }

  void key(const std::string& k) {
    if (k == "tick") {
      time.advance(seconds(1));
      if (core.in_time_up) {
        overtime(true);
      } else {
        count(true);  // finds a pause and does nothing
      }
    } else if (k == "space") {
      if (core.in_time_up) return;  // no pause in time-up
      if (!core.pause_value) {
        core.pause();
      } else {
        core.resume();
        count(false);
      }
    } else if (k == "Right" || k == "Left") {
      const int step = k == "Right" ? 1 : -1;
      if (core.index + step < 0 || core.index + step >= core.schedule_length) return;  // key withdrawn there
      move(step);
    } else if (k == "+") {
      if (core.add_one_minute() == MinuteChange::back_to_counting) {
        core.leave_overtime();
        count(false);
      }
    } else if (k == "-") {
      core.subtract_one_minute();
    } else if (k.rfind("add ", 0) == 0) {
      core.add_minutes(std::stoi(k.substr(4)));
    } else if (k.rfind("subtract ", 0) == 0) {
      core.subtract_minutes(std::stoi(k.substr(9)));
    } else if (k.rfind("wait ", 0) == 0) {
      time.advance(seconds(std::stoi(k.substr(5))));
    } else if (k.rfind("plan ", 0) == 0) {  // "plan <position> <seconds>"
      const std::size_t space = k.find(' ', 5);
      core.set_allowance(std::stoi(k.substr(5, space - 5)), std::stoi(k.substr(space + 1)));
    } else {
      ADD_FAILURE() << "no key " << k;
    }
  }

  FakeClock time;
  RunCore core;
  std::string shown;  // the time label

 private:
  void move(int step) {
    core.move(step);
    core.leave_counters();  // the record of the event left is made by then
    core.start_event();
    count(false);
  }
  void count(bool fired) {
    const CountTick tick = core.count_tick(fired);
    if (tick.outcome == CountTick::Outcome::shown) shown = mm_ss(tick.shown);
    if (tick.outcome != CountTick::Outcome::ran_out) return;
    core.begin_overtime();
    if (fired) core.overtime_from(tick.counted);
    overtime(fired);
  }
  void overtime(bool fired) { shown = "+" + mm_ss(core.overtime_tick(fired).shown); }
};

std::vector<std::string> times(const std::string& key, int n) { return std::vector<std::string>(n, key); }
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Row {
  const char* name;
  std::string mode;
  int start;
  std::vector<std::string> keys;
  CountState state;
  int index;
  std::string shown;
  int given;     // seconds
  int counted;   // seconds
  int overtime;  // seconds: overtime ticks run
};

// Welcome 2 minutes, Break 0 minutes, Close 1 minute.
const std::vector<int> schedule{2, 0, 1};
const std::string down = "Count Down";
const std::string up = "Count Up";

TEST(RunCore, KeySequences) {
  const Row rows[] = {
      {"the first second shows the whole allowance", down, 0, {}, CountState::counting, 0, "02:00", 120, 1, 0},
      {"three seconds on", down, 0, times("tick", 3), CountState::counting, 0, "01:57", 120, 4, 0},
      {"paused, the time stands", down, 0, times("tick", 3) + std::vector<std::string>{"space"} + times("tick", 5),
       CountState::paused, 0, "01:57", 120, 4, 0},
      {"resumed, the next second at once", down, 0,
       times("tick", 3) + std::vector<std::string>{"space"} + times("tick", 5) + std::vector<std::string>{"space"},
       CountState::counting, 0, "01:56", 120, 5, 0},
      {"time-up when the allowance is used", down, 0, times("tick", 120), CountState::time_up, 0, "+00:00", 120, 120,
       1},
      {"overtime counts up", down, 0, times("tick", 125), CountState::time_up, 0, "+00:05", 120, 120, 6},
      {"space in time-up does nothing", down, 0, times("tick", 120) + std::vector<std::string>{"space", "tick"},
       CountState::time_up, 0, "+00:01", 120, 120, 2},
      // Break has no time: it is in time-up at once.
      {"moved on while paused, onto a zero-minute event", down, 0,
       times("tick", 10) + std::vector<std::string>{"space", "Right"}, CountState::time_up, 1, "+00:00", 0, 0, 1},
      {"a zero-minute event counts only overtime", down, 0, std::vector<std::string>{"Right"} + times("tick", 30),
       CountState::time_up, 1, "+00:30", 0, 0, 31},
      {"moved on from time-up", down, 0, times("tick", 125) + std::vector<std::string>{"Right", "Right"},
       CountState::counting, 2, "01:00", 60, 1, 0},
      {"the last event stays in overtime, Right does nothing", down, 2,
       times("tick", 70) + std::vector<std::string>{"Right"}, CountState::time_up, 2, "+00:10", 60, 60, 11},
      {"Left at the first event does nothing", down, 0, {"tick", "Left"}, CountState::counting, 0, "01:59", 120, 2, 0},
      {"back to an event: it starts again", down, 0, times("tick", 20) + std::vector<std::string>{"Right", "Left"},
       CountState::counting, 0, "02:00", 120, 1, 0},
      {"a minute added shows on the next tick", down, 0, times("tick", 9) + std::vector<std::string>{"+", "tick"},
       CountState::counting, 0, "02:50", 180, 11, 0},
      {"a minute taken while paused shows at the resume", down, 0,
       times("tick", 9) + std::vector<std::string>{"space", "-", "space"}, CountState::counting, 0, "00:50", 60, 11, 0},
      // 20 s over: the minute covers them, 40 s are left to count.
      {"a minute added in overtime goes back to counting", down, 0, times("tick", 139) + std::vector<std::string>{"+"},
       CountState::counting, 0, "00:40", 180, 141, 0},
      // 90 s over: the minute covers 60 of them, the overtime runs on from 30.
      {"a minute added well into overtime", down, 0, times("tick", 209) + std::vector<std::string>{"+", "tick"},
       CountState::time_up, 0, "+00:30", 180, 180, 31},
      // 5 s over, then the allowance is a minute shorter: the last minute counted is overtime.
      {"a minute taken in overtime", down, 0, times("tick", 124) + std::vector<std::string>{"-", "tick"},
       CountState::time_up, 0, "+01:05", 60, 60, 66},
      {"a minute taken at the start of a one-minute event: none left",
       down,
       2,
       {"-", "tick"},
       CountState::time_up,
       2,
       "+00:00",
       0,
       1,
       1},
      {"the menus' minutes", down, 0, times("tick", 9) + std::vector<std::string>{"add 5", "subtract 4", "tick"},
       CountState::counting, 0, "02:50", 180, 11, 0},
      {"opened on a zero-minute event", down, 1, {}, CountState::time_up, 1, "+00:00", 0, 0, 1},
      {"count-up from zero", up, 0, times("tick", 3), CountState::counting, 0, "00:03", 120, 4, 0},
      {"count-up reaches its target", up, 0, times("tick", 120), CountState::time_up, 0, "+00:00", 120, 120, 1},
      {"count-up, a minute added in overtime", up, 0, times("tick", 139) + std::vector<std::string>{"+"},
       CountState::counting, 0, "02:20", 180, 141, 0},
      {"count-up, a minute taken in overtime", up, 0, times("tick", 124) + std::vector<std::string>{"-", "tick"},
       CountState::time_up, 0, "+01:05", 60, 60, 66},
      {"count-up, paused", up, 0, times("tick", 3) + std::vector<std::string>{"space"} + times("tick", 5),
       CountState::paused, 0, "00:03", 120, 4, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Played run(row.mode, schedule, row.start);
    for (const std::string& k : row.keys) run.key(k);
    EXPECT_EQ(run.core.state(), row.state);
    EXPECT_EQ(run.core.index, row.index);
    EXPECT_EQ(run.shown, row.shown);
    EXPECT_EQ(run.core.time_given, row.given);
    EXPECT_EQ(run.core.counted(), row.counted);
    EXPECT_EQ(run.core.time_up_t, row.overtime);
  }
}

// A tick that wakes late stands for every second since its deadline; an allowance that ran out
// among them has its overtime from the second it ran out.
TEST(RunCore, ALateTickCountsTheSecondsThatPassed) {
  Played run(down, schedule, 2);  // one minute
  run.time.advance(seconds(9));
  run.key("tick");  // due 1 s after the start, fired at 10 s
  EXPECT_EQ(run.shown, "00:50");
  EXPECT_EQ(run.core.time_used, 11);
  run.time.advance(seconds(69));
  run.key("tick");  // fired 80 s after the start: 60 counted, 20 overtime
  EXPECT_EQ(run.core.state(), CountState::time_up);
  EXPECT_EQ(run.core.time_used, 60);
  EXPECT_EQ(run.shown, "+00:20");
}

// The subtract menu's minutes by the time still to count.
TEST(RunCore, SubtractOptions) {
  struct Case {
    int event_time;  // seconds
    std::vector<int> options;
  };
  const Case cases[] = {
      {0, {0}},
      {119, {0}},
      {120, {1}},
      {239, {1}},
      {270, {4, 3, 2, 1}},
      {540, {9, 7, 5, 3, 1}},
      {600, {10, 8, 6, 4, 2}},
      {1800, {30, 23, 16, 9, 2}},
      {3600, {60, 45, 30, 15}},
  };
  RunCore core(down);
  for (const Case& c : cases) {
    core.event_time = c.event_time;
    EXPECT_EQ(core.subtract_options(), c.options) << c.event_time;
  }
}

// Where the show stands, for a table of runs on events of 5, 10 and 15 minutes from 10:00: the
// planned end stays at 10:30, and behind is the projected end less it.
TEST(RunCore, WhereTheShowStands) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    long long behind;  // seconds
  };
  const std::vector<std::string> intro_on_time = times("tick", 300) + std::vector<std::string>{"Right"};
  const Case cases[] = {
      {"at the start", {}, 0},
      {"two minutes added", times("tick", 100) + std::vector<std::string>{"+", "+"}, 120},
      {"five minutes added by the menu", times("tick", 100) + std::vector<std::string>{"add 5"}, 300},
      {"a minute taken away", times("tick", 100) + std::vector<std::string>{"-"}, -60},
      // Intro 2:15 over, then 30 s of Talk.
      {"an overrun", times("tick", 435) + std::vector<std::string>{"Right"} + times("tick", 30), 135},
      {"an early finish", times("tick", 260) + std::vector<std::string>{"Right"}, -40},
      // Intro 4:00 over; the plan takes 3 minutes from Closing.
      {"a plan accepted", times("tick", 540) + std::vector<std::string>{"Right", "plan 2 720"}, 60},
      {"a plan accepted, then more added",
       times("tick", 540) + std::vector<std::string>{"Right", "plan 2 720", "+", "+"}, 180},
      {"paused a minute", times("tick", 100) + std::vector<std::string>{"space", "wait 60"}, 60},
      {"the last event in overtime",
       intro_on_time + times("tick", 600) + std::vector<std::string>{"Right"} + times("tick", 1020), 120},
      {"back to the first event", intro_on_time + times("tick", 120) + std::vector<std::string>{"Left"}, 420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Played run(down, {5, 10, 15}, 0);
    const WallTime start = run.time.wall;
    for (const std::string& k : c.keys) run.key(k);
    const std::optional<Standing> standing = run.core.standing();
    ASSERT_TRUE(standing);
    EXPECT_EQ(standing->planned_end, start + seconds(1800));
    EXPECT_EQ(standing->behind, c.behind);
    EXPECT_EQ(standing->projected_end, standing->planned_end + seconds(c.behind));
  }
}

// The table of commands: what runs ("") and what is refused, with its words, in each state and
// at the ends of the schedule.
TEST(RunCore, TheTableOfCommands) {
  const std::array<RunCommand, 9> commands{
      RunCommand::previous,    RunCommand::next,         RunCommand::pause,
      RunCommand::resume,      RunCommand::add_minute,   RunCommand::subtract_minute,
      RunCommand::plus_minute, RunCommand::minus_minute, RunCommand::toggle};
  const std::string before = "No event before the first.";
  const std::string after = "No event after the last.";
  const std::string paused = "Paused already.";
  const std::string counting = "Not paused.";
  const std::string no_pause = "No pause once the time is up.";
  const std::string menus = "No minutes from the menus once the time is up: + and - change it.";
  const std::string under_two = "Under two minutes left: no whole minute to take away.";
  const std::string over = "The run is past its last event.";
  struct Case {
    const char* name;
    int start;
    std::vector<std::string> keys;
    std::array<std::string, 9> refusals;  // in the order of commands
  };
  // Welcome 3 minutes, Break 0 minutes, Close 1 minute.
  const Case cases[] = {
      {"counting at the first event", 0, {}, {before, "", "", counting, "", "", "", "", ""}},
      {"paused at the first event", 0, {"space"}, {before, "", paused, "", "", "", "", "", ""}},
      {"under two minutes left", 0, times("tick", 60), {before, "", "", counting, "", under_two, "", "", ""}},
      {"time-up in between", 1, {}, {"", "", no_pause, no_pause, menus, menus, "", "", no_pause}},
      {"counting at the last event", 2, {}, {"", after, "", counting, "", under_two, "", "", ""}},
      {"time-up at the last event",
       2,
       times("tick", 60),
       {"", after, no_pause, no_pause, menus, menus, "", "", no_pause}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Played run(down, {3, 0, 1}, c.start);
    for (const std::string& k : c.keys) run.key(k);
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const CommandAnswer said = answer(commands[i], run.core);
      EXPECT_EQ(said.refusal, c.refusals[i]) << command_name(commands[i]);
      EXPECT_EQ(said.runs, c.refusals[i].empty()) << command_name(commands[i]);
    }
  }
  Played past(down, schedule, 2);
  past.core.move(1);
  for (RunCommand command : commands) EXPECT_EQ(answer(command, past.core).refusal, over) << command_name(command);
}

// Each event's times as the run knows them: planned from the run's start and the schedule as it
// was, begun and left by the run's own clock, and the time given as adjusted.
TEST(RunCore, EventTimes) {
  Played run(down, {5, 10, 15}, 0);
  const WallTime start = run.time.wall;
  for (const std::string& k : times("tick", 400) + std::vector<std::string>{"Right", "+"} + times("tick", 30)) {
    run.key(k);
  }
  const std::vector<EventTimes> events = run.core.event_times();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].planned_start, start);
  EXPECT_EQ(events[1].planned_start, start + seconds(300));
  EXPECT_EQ(events[2].planned_start, start + seconds(900));
  EXPECT_EQ(events[0].planned_seconds, 300);
  EXPECT_EQ(events[0].started, start);
  EXPECT_EQ(events[0].left, start + seconds(400));
  EXPECT_EQ(events[0].given_seconds, 300);
  EXPECT_EQ(events[1].started, start + seconds(400));
  EXPECT_FALSE(events[1].left);
  EXPECT_EQ(events[1].given_seconds, 660);  // a minute added
  EXPECT_FALSE(events[2].started);
  EXPECT_EQ(events[2].given_seconds, 900);
}

// The run ends normally at the last event once its time is up, and past it.
TEST(RunCore, EndedNormally) {
  Played run(down, schedule, 2);
  EXPECT_FALSE(run.core.ended_normally());
  for (int i = 0; i < 60; ++i) run.key("tick");
  EXPECT_TRUE(run.core.ended_normally());
  run.core.move(1);
  EXPECT_EQ(run.core.state(), CountState::off_schedule);
  EXPECT_TRUE(run.core.ended_normally());
  EXPECT_EQ(run.core.count_tick(false).outcome, CountTick::Outcome::nothing);
}

}  // namespace
}  // namespace kelvo::runtimer
