// The control window's status line through the real windows: a table of runs driven through
// the timer's own calls (ticks, overtime, NEXT, PREVIOUS, adjustments, pause) and one run with
// real keys through the X server. The time of day is the stepped clock's, set to 10:00:00 UTC
// as the run opens, so every figure below is worked out by hand from the run described: events
// of 5, 10 and 15 minutes, a plan that ends at 10:30 whatever happens during the run.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtimer/timer_fixture.h"
#include "tests/support/shown_times.h"
#include "tests/support/widget_look.h"

namespace kelvo::test {
namespace {

using namespace std::chrono;

const tk::WallTime ten = sys_days{year{2024} / May / 17} + hours(10);
const std::vector<Entry> three_events{{"Intro", 5}, {"Talk", 10}, {"Closing", 15}};

class Standing : public RunTimerTest {
 protected:
  void SetUp() override {
    RunTimerTest::SetUp();
    if (const char* tz = std::getenv("TZ")) saved_tz = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
    clock.set_time_of_day(ten);
  }
  void TearDown() override {
    if (saved_tz.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", saved_tz.c_str(), 1);
    }
    tzset();
    RunTimerTest::TearDown();
  }
  std::string saved_tz;
};

std::string status_shown(const TimerScreenOne& t) { return t.status_label->cget("-text"); }

enum class Op { ticks, overtime, next, previous, plus, minus, add_menu, pause, wait };
struct Step {
  Op op;
  int n = 1;
};

struct Row {
  const char* name;
  std::string mode;
  int start;  // the event the run opens on
  std::vector<Step> steps;
  std::string status;
  long long behind;
};

const Row rows[] = {
    {"at the start", "Count Down", 0, {}, "10:00:00  ·  Planned end 10:30  ·  Projected end 10:30  ·  on time", 0},
    {"one tick on",
     "Count Down",
     0,
     {{Op::ticks}},
     "10:00:01  ·  Planned end 10:30  ·  Projected end 10:30  ·  on time",
     0},
    // Intro 2:15 over its 5:00, then 30 s of Talk.
    {"the first event over",
     "Count Down",
     0,
     {{Op::ticks, 300}, {Op::overtime, 135}, {Op::next}, {Op::ticks, 30}},
     "10:07:45  ·  Planned end 10:30  ·  Projected end 10:32  ·  2:15 behind",
     135},
    // Intro over at 4:20.
    {"the first event under",
     "Count Down",
     0,
     {{Op::ticks, 260}, {Op::next}},
     "10:04:20  ·  Planned end 10:30  ·  Projected end 10:29  ·  0:40 ahead",
     -40},
    // Two minutes added to Intro at 1:40: the projected end moves, the plan does not.
    {"time added by the keys' minutes",
     "Count Down",
     0,
     {{Op::ticks, 100}, {Op::plus}, {Op::plus}},
     "10:01:40  ·  Planned end 10:30  ·  Projected end 10:32  ·  2:00 behind",
     120},
    // Five minutes added to Intro by the menu at 1:40, then NEXT: 100 s used of its planned 5:00.
    {"time added by the menu, the event left early",
     "Count Down",
     0,
     {{Op::ticks, 100}, {Op::add_menu, 5}, {Op::next}},
     "10:01:40  ·  Planned end 10:30  ·  Projected end 10:26  ·  3:20 ahead",
     -200},
    {"time taken away",
     "Count Down",
     0,
     {{Op::ticks, 100}, {Op::minus}},
     "10:01:40  ·  Planned end 10:30  ·  Projected end 10:29  ·  1:00 ahead",
     -60},
    // A minute taken from Intro, which then runs 30 s over the 4:00 left to it: 4:30 of its 5:00.
    {"time taken away, then overtime",
     "Count Down",
     0,
     {{Op::ticks, 100}, {Op::minus}, {Op::ticks, 140}, {Op::overtime, 30}},
     "10:04:30  ·  Planned end 10:30  ·  Projected end 10:29  ·  0:30 ahead",
     -30},
    // Paused at 1:40 for a minute: the resume shows the next second at once, as it always has,
    // so the count has 101 s of the 160 that passed.
    {"paused a minute",
     "Count Down",
     0,
     {{Op::ticks, 100}, {Op::pause}, {Op::wait, 60}, {Op::pause}},
     "10:02:40  ·  Planned end 10:30  ·  Projected end 10:30  ·  0:59 behind",
     59},
    {"overtime",
     "Count Down",
     0,
     {{Op::ticks, 300}, {Op::overtime, 75}},
     "10:06:15  ·  Planned end 10:30  ·  Projected end 10:31  ·  1:15 behind",
     75},
    // Intro on time, two minutes of Talk, then PREVIOUS: Intro again from its whole 5:00.
    {"back to the first event",
     "Count Down",
     0,
     {{Op::ticks, 300}, {Op::next}, {Op::ticks, 120}, {Op::previous}},
     "10:07:00  ·  Planned end 10:30  ·  Projected end 10:37  ·  7:00 behind",
     420},
    // Opened on Talk: the plan is Talk and Closing; PREVIOUS after a minute brings Intro into it.
    {"opened on the second event",
     "Count Down",
     1,
     {{Op::ticks, 60}},
     "10:01:00  ·  Planned end 10:25  ·  Projected end 10:25  ·  on time",
     0},
    {"opened on the second event, then back",
     "Count Down",
     1,
     {{Op::ticks, 60}, {Op::previous}},
     "10:01:00  ·  Planned end 10:30  ·  Projected end 10:31  ·  1:00 behind",
     60},
    // Count-up: the allowance is the target.
    {"count-up, the first event over",
     "Count Up",
     0,
     {{Op::ticks, 300}, {Op::overtime, 135}, {Op::next}, {Op::ticks, 30}},
     "10:07:45  ·  Planned end 10:30  ·  Projected end 10:32  ·  2:15 behind",
     135},
    {"count-up, the first event under",
     "Count Up",
     0,
     {{Op::ticks, 260}, {Op::next}},
     "10:04:20  ·  Planned end 10:30  ·  Projected end 10:29  ·  0:40 ahead",
     -40},
    {"count-up, paused a minute",
     "Count Up",
     0,
     {{Op::ticks, 100}, {Op::pause}, {Op::wait, 60}, {Op::pause}},
     "10:02:40  ·  Planned end 10:30  ·  Projected end 10:30  ·  0:59 behind",
     59},
    // A minute added 1:15 into the overtime covers a minute of it: still 1:15 over the plan.
    {"count-up, time added in overtime",
     "Count Up",
     0,
     {{Op::ticks, 300}, {Op::overtime, 75}, {Op::plus}},
     "10:06:15  ·  Planned end 10:30  ·  Projected end 10:31  ·  1:15 behind",
     75},
    // Intro and Talk on time, then Closing, the last event, two minutes into its overtime.
    {"the last event in overtime",
     "Count Down",
     0,
     {{Op::ticks, 300}, {Op::next}, {Op::ticks, 600}, {Op::next}, {Op::ticks, 900}, {Op::overtime, 120}},
     "10:32:00  ·  Planned end 10:30  ·  Projected end 10:32  ·  2:00 behind",
     120},
};

TEST_F(Standing, TheStatusLineForATableOfRuns) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clock.set_time_of_day(ten);
    // Each row on a store without past runs (those of the rows before): no likely end is shown.
    store->deleteAll();
    Settings settings;
    settings.selected_mode = row.mode;
    TimerScreenOne& t = open(three_events, settings, row.start);
    for (const Step& step : row.steps) {
      switch (step.op) {
        case Op::ticks: count_ticks(step.n); break;
        case Op::overtime: overtime_ticks(step.n); break;
        case Op::next: t.next_event(t.increment); break;
        case Op::previous: t.next_event(t.decrement); break;
        case Op::plus: t.add_one_minute(); break;
        case Op::minus: t.subtract_one_minute(); break;
        case Op::add_menu:
          t.add_option->set(step.n);
          t.add_time();
          break;
        case Op::pause: t.pause_event(); break;
        case Op::wait: clock.advance(seconds(step.n)); break;
      }
    }
    interp().update();
    EXPECT_EQ(status_shown(t), row.status);
    ASSERT_TRUE(t.standing());
    EXPECT_EQ(t.standing()->behind, row.behind);
    EXPECT_EQ(t.standing()->projected_end - t.standing()->planned_end, seconds(row.behind));
    timer.reset();
  }
}

// The paused time counts while the run stands paused; the line, written on ticks and changes,
// shows it once the count resumes.
TEST_F(Standing, APauseMakesTheShowLater) {
  TimerScreenOne& t = open(three_events);
  count_ticks(100);
  t.pause_event();
  clock.advance(seconds(45));
  EXPECT_EQ(t.standing()->behind, 45);
  EXPECT_EQ(t.standing()->projected_end, ten + seconds(1800 + 45));
  t.add_one_minute();  // a change while paused writes the line again
  EXPECT_EQ(status_shown(t), "10:02:25  ·  Planned end 10:30  ·  Projected end 10:31  ·  1:45 behind");
}

// The line stands above the button bar in the NEXT line's colours, in a font no larger than
// half the title's, and its widest text fits the window.
TEST_F(Standing, TheLineStandsAboveTheBarAndFits) {
  TimerScreenOne& t = open(three_events);
  interp().update();
  tk::Interp& in = interp();
  EXPECT_EQ(pack_options(in, t.status_label->path()), "-side bottom -fill x -expand 0 -padx 3 -pady 2");
  std::vector<std::string> order = in.split_list(in.call({"pack", "slaves", t.timer_one->path()}));
  auto at = [&](const std::string& path) { return std::find(order.begin(), order.end(), path) - order.begin(); };
  EXPECT_EQ(at(t.status_label->path()), at(t.button_bar->path()) + 1);  // packed after it: above it
  EXPECT_EQ(t.status_label->cget("-background"), "yellow");
  EXPECT_EQ(t.status_label->cget("-foreground"), "navy");
  EXPECT_EQ(in.call({"font", "actual", t.status_label->cget("-font"), "-family"}),
            in.call({"font", "actual", t.next_label->cget("-font"), "-family"}));
  EXPECT_GT(t.status_font_size, 0);
  EXPECT_LE(t.status_font_size, t.title_font_size / 2);
  const std::string widest = "0:00:00  ·  Planned end 00:00  ·  Projected end 00:00  ·  9:59:59 behind";
  EXPECT_LE(std::stoi(in.call({"font", "measure", t.status_label->cget("-font"), widest})),
            std::stoi(in.call({"winfo", "width", t.timer_one->path()})));
}

// Tk fires the ticks here, on the system's own clock: the line is written by the count's own
// chain, once a second, with the time of day of each tick, and nothing else is armed for it.
TEST_F(Standing, TheLineIsWrittenOnTheTicksThatTkFires) {
  clock.use_real_time();
  auto seconds_of_day = [](const std::string& text) {
    return std::stoi(text.substr(0, 2)) * 3600 + std::stoi(text.substr(3, 2)) * 60 + std::stoi(text.substr(6, 2));
  };
  auto seconds_of_day_now = [&] {
    return seconds_of_day(runtimer::time_of_day_text(std::chrono::system_clock::now()));
  };
  const int opened = seconds_of_day_now();
  TimerScreenOne& t = open(three_events);
  ShownTimes shown(interp(), t.status_text->name());
  // The count's one chain, however long the machine takes for its ticks.
  EXPECT_EQ(shown.watch_until([&] { return shown.changes().size() >= 2; }, std::chrono::seconds(30)), 1u);
  ASSERT_GE(shown.changes().size(), 2u) << ::testing::PrintToString(shown.texts());
  // Each line has the time of day of its own tick: from the opening to now, a later second each.
  const int now = seconds_of_day_now();
  int last = -1;
  for (const std::string& text : shown.texts()) {
    const int at = (seconds_of_day(text) - opened + 86400) % 86400;
    EXPECT_GT(at, last) << text;
    EXPECT_LE(at, (now - opened + 86400) % 86400) << text;
    last = at;
    EXPECT_NE(text.find("on time"), std::string::npos) << text;
  }
}

// Real keys through the X server: + twice while paused, NEXT, PREVIOUS. No real tick comes
// between a key and the check (the run stands paused, or a key has just started the count).
TEST_F(Standing, TheKeysMoveTheLine) {
  TimerScreenOne& t = open(three_events);
  count_ticks(100);
  t.pause_event();
  clock.advance(seconds(60));
  press_keys_in_control_window({"plus", "plus"});
  EXPECT_EQ(status_shown(t), "10:02:40  ·  Planned end 10:30  ·  Projected end 10:33  ·  3:00 behind");
  // Intro left with 100 s used of its planned 5:00, a minute after the count stopped.
  press_keys_in_control_window({"Right"});
  EXPECT_EQ(t.index, 1);
  EXPECT_EQ(status_shown(t), "10:02:40  ·  Planned end 10:30  ·  Projected end 10:27  ·  2:20 ahead");
  // Intro again from its 5:00: the minutes added to it went with its first run.
  press_keys_in_control_window({"Left"});
  EXPECT_EQ(t.index, 0);
  EXPECT_EQ(status_shown(t), "10:02:40  ·  Planned end 10:30  ·  Projected end 10:32  ·  2:40 behind");
}

// The status line and the P window answer one question with one figure: after + + they both say
// two minutes behind, and once Return accepts P's plan the projected end has moved by exactly
// the minutes the plan took. Real keys through the X server, the run paused so that no real
// tick comes between a key and the check.
TEST_F(Standing, TheStatusLineAndThePlanAgree) {
  TimerScreenOne& t = open(three_events);
  count_ticks(100);
  t.pause_event();
  press_keys_in_control_window({"plus", "plus"});
  EXPECT_EQ(status_shown(t), "10:01:40  ·  Planned end 10:30  ·  Projected end 10:32  ·  2:00 behind");
  const tk::WallTime projected = t.standing()->projected_end;

  press_keys_in_control_window({"p"});
  ASSERT_TRUE(pump_until([&] { return t.catch_up_window && t.catch_up_window->is_open(); }));
  const std::vector<std::string> lines = t.catch_up_window->lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Behind by 2:00. To end on time, shorten:");
  EXPECT_EQ(t.behind_seconds(), t.standing()->behind);
  int minutes_cut = 0;
  for (std::size_t k = 1; k < 3; ++k) minutes_cut += static_cast<int>(t.schedule[k][3].integer());

  ASSERT_EQ(run_program({"xdotool", "key", "--delay", "30", "Return"}), 0);
  ASSERT_TRUE(pump_until([&] { return !t.catch_up_window->is_open(); }));
  for (std::size_t k = 1; k < 3; ++k) minutes_cut -= static_cast<int>(t.schedule[k][3].integer());
  EXPECT_EQ(minutes_cut, 2);
  EXPECT_EQ(t.standing()->projected_end, projected - minutes(minutes_cut));
  EXPECT_EQ(status_shown(t), "10:01:40  ·  Planned end 10:30  ·  Projected end 10:30  ·  on time");
  EXPECT_EQ(t.behind_seconds(), 0);
}

// Read between two ticks, the figure is the one the last tick showed: the seconds used move at
// the ticks, so the time of day is taken as of the tick too. A resume puts the ticks off the
// whole seconds of the run's start, where reading it "now" gave a second more late in a second.
TEST_F(Standing, ThePlanReadsTheStatusLinesFigureBetweenTwoTicks) {
  TimerScreenOne& t = open(three_events);
  count_ticks(100);
  t.pause_event();
  clock.advance(milliseconds(300));
  t.pause_event();  // the count goes on from here, 0.3 s off the run's whole seconds
  count_ticks(1);
  press_keys_in_control_window({"plus", "plus"});
  const std::string shown = status_shown(t);
  // The resume's tick counted its second at once: 1:59 and some 0.3 s behind.
  EXPECT_EQ(shown, "10:01:41  ·  Planned end 10:30  ·  Projected end 10:31  ·  1:59 behind");
  clock.advance(milliseconds(800));  // most of a second on, its tick not yet due
  EXPECT_EQ(t.standing()->behind, 119);
  EXPECT_EQ(t.behind_seconds(), 119);
  press_keys_in_control_window({"p"});
  ASSERT_TRUE(pump_until([&] { return t.catch_up_window && t.catch_up_window->is_open(); }));
  ASSERT_FALSE(t.catch_up_window->lines().empty());
  EXPECT_EQ(t.catch_up_window->lines()[0], "Behind by 1:59. To end on time, shorten:");
  EXPECT_EQ(status_shown(t), shown);
}

// Turned on, the presentation window shows the time of day and ahead/behind below its labels;
// without it nothing is added there (TimerLook.PresentationWindow checks the rest).
TEST_F(Standing, TheClockOnThePresentationWindow) {
  TimerScreenOne& t = open(three_events);
  tk::Interp& in = interp();
  const std::string window = t.screentwo->timer_two->path();
  EXPECT_EQ(in.split_list(in.call({"pack", "slaves", window})).size(), 3u);
  EXPECT_FALSE(t.presentation_status_label);
  count_ticks(200);
  clock.advance(seconds(30));  // half a minute lost between two ticks: behind from the next one
  count_ticks(1);
  t.show_clock_on_presentation();
  interp().update();
  ASSERT_TRUE(t.presentation_status_label);
  EXPECT_EQ(t.presentation_status_label->cget("-text"), "10:03:51  ·  0:30 behind");
  EXPECT_EQ(pack_options(in, t.presentation_status_label->path()), "-side bottom -fill x -expand 0 -padx 3 -pady 2");
  EXPECT_EQ(in.split_list(in.call({"pack", "slaves", window})).back(), t.presentation_status_label->path());
  EXPECT_EQ(t.presentation_status_label->cget("-background"), "yellow");
  EXPECT_LE(t.presentation_status_font_size, t.title_font_size / 2);
  t.next_event(t.increment);  // Intro left 1:39 early, half a minute lost: 1:09 ahead
  EXPECT_EQ(t.presentation_status_label->cget("-text"), "10:03:51  ·  1:09 ahead");
  t.show_clock_on_presentation();  // a second call adds nothing
  EXPECT_EQ(in.split_list(in.call({"pack", "slaves", window})).size(), 4u);
}

}  // namespace
}  // namespace kelvo::test
