// A run on the clock without a window: tables of runs played on a RunCore over a clock of the
// test's own, in a time zone of the test's own, each read back as the windows and the status line
// would show it. "tick" is the count's timer firing one second later (overtime once time is up),
// "wait N" lets N seconds pass with no tick, "start" starts the event waiting (or the first one)
// as the operator's Right or the start by itself does, and "next" moves on as Right does: onto a
// hard start before its time, the run waits there (a break). Every figure is worked out by hand.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/clock_plan.h"
#include "runtimer/hard_starts.h"
#include "runtimer/run_commands.h"
#include "runtimer/run_core.h"

namespace kelvo::runtimer {
namespace {

using namespace std::chrono;

// Sets TZ for one test and puts back what was there.
class InZone {
 public:
  // The old value is copied into a string before setenv, which may invalidate the pointer getenv
  // gave. tzset is called because localtime_r need not look at TZ again by itself.
  explicit InZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) before = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // A variable that was not set is removed again, since an empty TZ is not the same as none.
  ~InZone() {
    if (before) {
      setenv("TZ", before->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would put the old zone back a second time, perhaps in the middle of another test.
  InZone(const InZone&) = delete;
  InZone& operator=(const InZone&) = delete;

 private:
  std::optional<std::string> before;
};

// "2024-05-17 09:50:00" in the zone in force; a time that comes twice is its first (mktime
// left to guess picks either, by what it was asked before).
WallTime local(const std::string& text) {
  // The text has fixed columns: the date in 0 to 9, HH:MM in 11 to 15 and the seconds from 17.
  const std::optional<CalendarDate> day = parse_date(text.substr(0, 10));
  const std::optional<TimeOfDay> minute = parse_time_of_day(text.substr(11, 5));
  if (!day || !minute || text.size() != 19) throw std::invalid_argument("not a local time: " + text);
  // The seconds are added to the instant of the full minute, so "09:50:07" is seven seconds after
  // 09:50 in the zone.
  return system_clock::from_time_t(static_cast<std::time_t>(local_instant(*day, *minute) + std::stoi(text.substr(17))));
}

// The reverse of local in the zone in force, except that both passes of an hour that comes twice
// give the same text.
std::string local_text(WallTime at) {
  const std::time_t t = system_clock::to_time_t(at);
  std::tm parts{};
  localtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// The fields down to keys set up and drive a run; those from index on are what must be read back
// after the last key.
struct Row {
  const char* name;
  const char* zone;
  const char* opened;  // the time of day RUN is pressed at
  const char* start;   // the schedule's planned start
  const char* date;    // its date, "" for the day it runs
  std::vector<int> minutes;
  // By event, in step with minutes; an empty list means no hard starts.
  std::vector<std::optional<TimeOfDay>> hard_starts;
  std::vector<std::string> keys;
  // Then:
  int index;
  std::string shown;  // the wait's text ("Starts in 0:10", a break's), "" once counting
  // Seconds, negative when ahead. Without a value no standing is expected, and the aim and both
  // end times are then not compared.
  std::optional<long long> behind;
  // The hard start the standing is measured against, as "10:40 C", or "" when it is measured
  // against the planned end.
  std::string aim;
  std::string planned, projected;  // HH:MM
  std::string event_began;         // local time the event on show began, "" for none
};

std::vector<std::string> times(const std::string& key, int n) { return std::vector<std::string>(n, key); }
// Takes a by value and appends to that copy, so a row can chain its keys: times("tick", 600) +
// {"start", "tick"} would need the second part spelled out as a vector, as the rows do.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Minutes since midnight: at(10, 40) is 640.
TimeOfDay at(int hours, int minutes) { return hours * 60 + minutes; }

// A run played the way the control window plays it.
class Played {
 public:
  // The two lambdas read steady and wall through this, so a Played must stay where it was built: a
  // copy's core would go on reading the clocks of the first object.
  Played(const Row& row)
      : wall(local(row.opened)), core("Count Down", {[this] { return steady; }, [this] { return wall; }}) {
    std::vector<int> seconds;
    for (int m : row.minutes) seconds.push_back(m * 60);
    ScheduleClock clock;
    clock.start = parse_time_of_day(row.start);
    if (*row.date) clock.date = parse_date(row.date);
    clock.hard_starts = row.hard_starts;
    std::vector<std::string> titles;
    // Titles are A, B, C by position, which is where the "C" in "10:40 C" comes from.
    for (std::size_t i = 0; i < row.minutes.size(); ++i) titles.emplace_back(1, static_cast<char>('A' + i));
    // The wall time goes in because a schedule without a date has to be placed on a day: opened at
    // 00:10 with a planned start of 23:30, the run belongs to the evening before and stands 2400
    // seconds behind.
    core.on_the_clock(clock_run(clock, seconds, titles, wall));
    core.plan(seconds);
    // One before the first event, so that next() below moves onto event 0 by the same path as any
    // later move, including the check for a wait.
    core.index = -1;
    next();
  }

  // Each key moves the clocks first, if it moves them at all, and then tells the core, so the core
  // sees the second at which the tick fires.
  void key(const std::string& k) {
    if (k == "tick") {
      advance(1);
      // While an event waits, time passes but nothing is counted; the run goes on when "start" is
      // given, even if the planned time has gone by.
      if (core.waiting()) return;
      if (core.in_time_up) {
        core.overtime_tick(true);
        return;
      }
      const CountTick tick = core.count_tick(true);
      // The tick that finds the time used up also has to be the first overtime tick. The three
      // calls go in this order: enter overtime, hand over what was counted, then count this
      // second; leaving out the last would lose one.
      if (tick.outcome == CountTick::Outcome::ran_out) {
        core.begin_overtime();
        core.overtime_from(tick.counted);
        core.overtime_tick(true);
      }
    } else if (k == "start") {
      // Asks first whether the core would accept Right in this state, so a row that gives "start"
      // at a wrong moment fails here.
      ASSERT_TRUE(answer(RunCommand::next, core).runs);
      core.start_event();
      // The first second is counted with the start itself, without moving the clocks. It passes
      // false where ticks from the timer pass true.
      core.count_tick(false);
    } else if (k == "next") {
      next();
    } else if (k.rfind("wait ", 0) == 0) {
      advance(std::stoi(k.substr(5)));
    } else {
      ADD_FAILURE() << "no key " << k;
    }
  }

  // The wait's text as the windows show it.
  std::string shown() const {
    if (!core.waiting()) return "";
    // Once the run has begun, a wait is a break before a hard start; before that it is the
    // countdown to the show.
    if (core.run_start) return break_text(*core.clock_run(), core.index, wall);
    return pre_show_text(seconds_until(*core.waiting_for, wall));
  }

  // Declared ahead of core, as is wall, so both clocks have their values before the core is
  // constructed with them.
  tk::SecondChain::TimePoint steady{hours(1000)};
  WallTime wall;
  RunCore core;

 private:
  // Both clocks move by the same amount. wall is an instant and not a local reading, so a change
  // to summer time makes no jump here. The parameter hides the chrono type of the same name, hence
  // the full std::chrono::seconds.
  void advance(int seconds) {
    steady += std::chrono::seconds(seconds);
    wall += std::chrono::seconds(seconds);
  }
  // The index moves and the counters of the event left are cleared before the wait is decided, so
  // an event that has to wait is already the one on show. With no wait, the event starts and
  // counts its first second at once.
  void next() {
    core.move(1);
    core.leave_counters();
    // Whether the run has begun is passed along with the index, since the first event waits for
    // the planned start and a later one for its own hard start.
    if (const auto until = start_wait(*core.clock_run(), core.index, core.run_start.has_value(), 1, wall)) {
      core.wait_until(*until);
      return;
    }
    core.start_event();
    core.count_tick(false);
  }
};

class ClockRuns : public ::testing::TestWithParam<Row> {};

TEST_P(ClockRuns, ShowWaitsAndStandAsPlanned) {
  const Row& row = GetParam();
  // Must come before Played, whose constructor reads local times, and must outlive the checks,
  // which turn instants back into local text.
  InZone zone(row.zone);
  Played run(row);
  for (const std::string& k : row.keys) run.key(k);
  EXPECT_EQ(run.core.index, row.index);
  EXPECT_EQ(run.shown(), row.shown);
  const std::optional<Standing> standing = run.core.standing_at(run.wall);
  // Compares presence both ways and stops on a mismatch, so neither optional is read below while
  // empty.
  ASSERT_EQ(standing.has_value(), row.behind.has_value());
  // Checked before the early return, so it covers the waiting rows too. In a break it still holds
  // the start of the event before: index is 2 while the text is B's 10:05:00.
  EXPECT_EQ(run.core.event_began ? local_text(*run.core.event_began) : "", row.event_began);
  if (!standing) return;
  EXPECT_EQ(standing->behind, *row.behind);
  EXPECT_EQ(standing->aim, row.aim);
  EXPECT_EQ(end_time_text(standing->planned_end), row.planned);
  EXPECT_EQ(end_time_text(standing->projected_end), row.projected);
}

// This zone has both clock changes the table needs: on 2024-03-31 02:00 becomes 03:00, and on
// 2024-10-27 03:00 goes back to 02:00.
const char* const paris = "Europe/Berlin";

// Three rows by hand. Late start: 700 ticks from 09:50:00 give 10:01:40, so 100 behind, and 30
// minutes more end at 10:31:40, shown as 10:31. Break: 300 and 600 ticks from 10:00:00 give
// 10:15:00, which leaves 25:00 to C at 10:40. Spring: 3600 seconds from 01:30 show 03:30, as the
// hour from 02:00 is skipped, and B's 30 minutes end at 04:00.
INSTANTIATE_TEST_SUITE_P(
    Table, ClockRuns,
    ::testing::Values(Row{"before the planned start the first event waits, counting to it",
                          paris,
                          "2024-05-17 09:50:00",
                          "10:00",
                          "",
                          {10, 20},
                          {},
                          {},
                          0,
                          "Starts in 10:00",
                          std::nullopt,
                          "",
                          "",
                          "",
                          ""},
                      Row{"a second before the start: Starts in 0:01",
                          paris,
                          "2024-05-17 09:50:00",
                          "10:00",
                          "",
                          {10, 20},
                          {},
                          times("tick", 599),
                          0,
                          "Starts in 0:01",
                          std::nullopt,
                          "",
                          "",
                          "",
                          ""},
                      Row{"at the planned start: Starting…",
                          paris,
                          "2024-05-17 09:50:00",
                          "10:00",
                          "",
                          {10, 20},
                          {},
                          times("tick", 600),
                          0,
                          "Starting…",
                          std::nullopt,
                          "",
                          "",
                          "",
                          ""},
                      Row{"started at its time: on time to the planned end",
                          paris,
                          "2024-05-17 09:50:00",
                          "10:00",
                          "",
                          {10, 20},
                          {},
                          times("tick", 600) + std::vector<std::string>{"start", "tick"},
                          0,
                          "",
                          0,
                          "",
                          "10:30",
                          "10:30",
                          "2024-05-17 10:00:00"},
                      Row{"started late by hand: that much behind",
                          paris,
                          "2024-05-17 09:50:00",
                          "10:00",
                          "",
                          {10, 20},
                          {},
                          times("tick", 700) + std::vector<std::string>{"start"},
                          0,
                          "",
                          100,
                          "",
                          "10:30",
                          "10:31",
                          "2024-05-17 10:01:40"},
                      Row{"RUN after the planned start starts at once, as late as it is",
                          paris,
                          "2024-05-17 10:05:00",
                          "10:00",
                          "",
                          {10, 20},
                          {},
                          {},
                          0,
                          "",
                          300,
                          "",
                          "10:30",
                          "10:35",
                          "2024-05-17 10:05:00"},
                      Row{"a date ahead waits for that day",
                          paris,
                          "2024-05-17 10:05:00",
                          "10:00",
                          "2024-05-18",
                          {10},
                          {},
                          {},
                          0,
                          "Starts in 23:55:00",
                          std::nullopt,
                          "",
                          "",
                          "",
                          ""},
                      Row{"the standing aims at the next hard start",
                          paris,
                          "2024-05-17 10:00:00",
                          "10:00",
                          "",
                          {10, 20, 30},
                          {std::nullopt, std::nullopt, at(10, 40)},
                          {"tick"},
                          0,
                          "",
                          -600,
                          "10:40 C",
                          "10:40",
                          "10:30",
                          "2024-05-17 10:00:00"},
                      Row{"reached early, a hard start waits as a break, counted to the end",
                          paris,
                          "2024-05-17 10:00:00",
                          "10:00",
                          "",
                          {10, 20, 30},
                          {std::nullopt, std::nullopt, at(10, 40)},
                          times("tick", 300) + std::vector<std::string>{"next"} + times("tick", 600) +
                              std::vector<std::string>{"next"},
                          2,
                          "Break — 10:40 C in 25:00",
                          0,
                          "",
                          "11:10",
                          "11:10",
                          "2024-05-17 10:05:00"},
                      Row{"the break's own time is not the show's: the hard start begins on time",
                          paris,
                          "2024-05-17 10:00:00",
                          "10:00",
                          "",
                          {10, 20, 30},
                          {std::nullopt, std::nullopt, at(10, 40)},
                          times("tick", 300) + std::vector<std::string>{"next"} + times("tick", 600) +
                              std::vector<std::string>{"next"} + times("tick", 1500) +
                              std::vector<std::string>{"start", "tick"},
                          2,
                          "",
                          0,
                          "",
                          "11:10",
                          "11:10",
                          "2024-05-17 10:40:00"},
                      Row{"an event running into a hard start: that much behind it",
                          paris,
                          "2024-05-17 10:00:00",
                          "10:00",
                          "",
                          {10, 20},
                          {std::nullopt, at(10, 10)},
                          times("tick", 630),
                          0,
                          "",
                          30,
                          "10:10 B",
                          "10:10",
                          "10:10",
                          "2024-05-17 10:00:00"},
                      Row{"past midnight the event carries the next day's date",
                          paris,
                          "2024-05-17 23:29:50",
                          "23:30",
                          "",
                          {40, 30},
                          {},
                          times("tick", 10) + std::vector<std::string>{"start"} + times("tick", 2400) +
                              std::vector<std::string>{"next"},
                          1,
                          "",
                          0,
                          "",
                          "00:40",
                          "00:40",
                          "2024-05-18 00:10:00"},
                      Row{"opened after midnight, a late show of the evening before",
                          paris,
                          "2024-05-18 00:10:00",
                          "23:30",
                          "",
                          {40, 30},
                          {},
                          {},
                          0,
                          "",
                          2400,
                          "",
                          "00:40",
                          "01:20",
                          "2024-05-18 00:10:00"},
                      Row{"spring forward: an hour and a half of real time ends at 04:00",
                          paris,
                          "2024-03-31 01:30:00",
                          "01:30",
                          "",
                          {60, 30},
                          {},
                          times("tick", 3600) + std::vector<std::string>{"next", "tick"},
                          1,
                          "",
                          0,
                          "",
                          "04:00",
                          "04:00",
                          "2024-03-31 03:30:00"},
                      Row{"fall back: the wait counts the hour that comes twice",
                          paris,
                          "2024-10-27 01:30:00",
                          "03:00",
                          "",
                          {30},
                          {},
                          {},
                          0,
                          "Starts in 2:30:00",
                          std::nullopt,
                          "",
                          "",
                          "",
                          ""},
                      Row{"fall back: an hour and a half of real time ends at 02:30 the second time",
                          paris,
                          "2024-10-27 02:00:00",
                          "02:00",
                          "",
                          {60, 30},
                          {},
                          times("tick", 3600) + std::vector<std::string>{"next", "tick"},
                          1,
                          "",
                          0,
                          "",
                          "02:30",
                          "02:30",
                          "2024-10-27 02:00:00"}),
    [](const ::testing::TestParamInfo<Row>& param) {
      // GoogleTest accepts letters, digits and underscores in these names and wants them unique,
      // so two row names must still differ once their other characters have become underscores.
      std::string name;
      // The cast is needed because isalnum is undefined for negative values, which the bytes of
      // "…" can be where char is signed.
      for (const char* c = param.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// Keynote has no hard start and Lunch has one at 12:30. The run is asked from event 0, so it is
// Lunch, the event ahead, that becomes due.
TEST(ClockWarnings, AHardStartLateMustStartNowAndMovesOnAfterItsGraceOnly) {
  InZone zone(paris);
  ScheduleClock clock{at(10, 0), std::nullopt, {std::nullopt, at(12, 30)}};
  const ClockRun run = clock_run(clock, {3600, 1800}, {"Keynote", "Lunch"}, local("2024-05-17 09:00:00"));
  // One second before the hard start nothing is due yet.
  EXPECT_EQ(must_start(run, 0, local("2024-05-17 12:29:59")), std::nullopt);
  const std::optional<MustStart> due = must_start(run, 0, local("2024-05-17 12:30:40"));
  // Event 1 is due and 40 seconds late, counted from 12:30:00 to 12:30:40.
  ASSERT_EQ(due, (MustStart{1, 40}));
  EXPECT_EQ(must_start_text(run, *due), "12:30 Lunch must start now");
  // The same 40 seconds against three settings: "Off" does not move on, "1 min" has 20 seconds
  // left, and "0:30" ran out 10 seconds ago.
  EXPECT_FALSE(moves_on_by_itself(*due, grace_seconds("Off")));
  EXPECT_FALSE(moves_on_by_itself(*due, grace_seconds("1 min")));
  EXPECT_TRUE(moves_on_by_itself(*due, grace_seconds("0:30")));
  EXPECT_EQ(must_start(run, 1, local("2024-05-17 13:00:00")), std::nullopt);  // the last one has none ahead
  // From 12:23:50 to 12:30:00 is 6 minutes and 10 seconds.
  EXPECT_EQ(break_text(run, 1, local("2024-05-17 12:23:50")), "Break — 12:30 Lunch in 6:10");
}

// Next and pause both run while an event waits; the six other commands tried here are refused, all
// with the same text, which names the key that does work.
TEST(ClockCommands, RightAndSpaceStartAnEventWaitingAndTheRestWaitForIt) {
  RunCore core("Count Down");
  core.plan({60});
  // The wait is set directly on the core, with no schedule put on the clock, so the answers tested
  // here depend on the waiting state alone.
  core.wait_until(WallTime{} + hours(1));
  EXPECT_EQ(core.state(), CountState::waiting);
  for (RunCommand starts : {RunCommand::next, RunCommand::pause}) EXPECT_TRUE(answer(starts, core).runs);
  for (RunCommand waits : {RunCommand::previous, RunCommand::resume, RunCommand::add_minute,
                           RunCommand::subtract_minute, RunCommand::plus_minute, RunCommand::minus_minute}) {
    // The command's name is added to the failure message, since the loop would otherwise not show
    // which one was answered differently.
    EXPECT_EQ(answer(waits, core).refusal, "Not started yet: Right starts it now.") << command_name(waits);
  }
}

}  // namespace
}  // namespace kelvo::runtimer
