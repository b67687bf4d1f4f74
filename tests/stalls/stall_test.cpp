// The event loop blocked for 3.5 s while a timer runs: the count makes one jump to the value of
// the clock, the alert sound starts at most once, and the ticks then come a second apart again.
// Tk fires every tick here at its own time; only the approach to the moment of interest is
// made with ticks run directly.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/alert_sound.h"
#include "quicktimer/impromptu_screen_one.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/stalls/shown_texts.h"
#include "tests/support/recording_host.h"
#include "tests/support/store_files.h"
#include "tests/support/tk_environment.h"

namespace kelvo::test {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

double seconds_between(steady_clock::time_point from, steady_clock::time_point to) {
  return duration<double>(to - from).count();
}

// Blocks the event loop from inside one of its own callbacks, as a slow handler would: from
// 0.3 s before a whole second of the chain anchored at origin, so that it wakes up well inside a
// second: the jump's write and the next tick's stand apart, whatever the
// moment the test got here. `before` runs as the stall begins, `after` as it ends.
void stall_the_loop_before_a_second_of(steady_clock::time_point origin, milliseconds stall,
                                       const std::function<void()>& before, const std::function<void()>& after) {
  const steady_clock::time_point now = steady_clock::now();
  steady_clock::time_point start = origin + std::chrono::ceil<std::chrono::seconds>(now - origin) - 300ms;
  while (start < now + 20ms) start += 1s;
  interp().after(static_cast<int>(std::chrono::duration_cast<milliseconds>(start - now).count()),
                 [stall, before, after] {
                   before();
                   std::this_thread::sleep_for(stall);
                   after();
                 });
}

// What a timer shows `elapsed` seconds after a tick of its chain showed `from`: counting down
// (or up) to the allowance, then the overtime from 0.
struct Clock {
  bool counting_up;
  int allowance;  // seconds
  bool in_overtime;
  int expected(int from, int elapsed) const {
    if (in_overtime) return from + elapsed;
    int left = counting_up ? allowance - from : from;  // ticks until time-up
    if (elapsed < left) return counting_up ? from + elapsed : from - elapsed;
    return elapsed - left;
  }
};

struct Case {
  const char* what;
  std::string mode;
  int ticks_before;  // run directly after the first, so that the stall meets the moment of interest
  bool overtime_before;
  std::string first_text;  // shown when the stall starts
  bool overtime_after;     // the jump lands in the overtime
};

// Whole seconds from `from` to `to`, rounded down.
int whole_seconds(steady_clock::time_point from, steady_clock::time_point to) {
  return static_cast<int>(std::chrono::floor<seconds>(to - from).count());
}

// The checks every case shares, from the first write on; `woke` is when the stall ended, `chain`
// the deadline of the chain that runs on after the writes. Each holds however busy the machine:
// the values against the seconds that really passed, the chain's deadline on its own seconds.
void expect_one_jump_then_seconds(const std::vector<Shown>& texts, std::size_t stalled_at,
                                  steady_clock::time_point origin, int origin_value, const Clock& clock,
                                  milliseconds stall, steady_clock::time_point woke, steady_clock::time_point chain) {
  // Tk's timers keep to the system clock, which may be slewed by a millisecond or so.
  constexpr milliseconds clock_skew{5};
  ASSERT_GE(texts.size(), stalled_at + 3) << "too few ticks after the stall";
  const Shown& jump = texts[stalled_at];
  // Nothing was shown during the stall, and the next write came only once it was over.
  EXPECT_GE(seconds_between(texts[stalled_at - 1].at, jump.at), duration<double>(stall).count() - 0.05);
  EXPECT_GE(jump.at, woke);
  // The value is the clock's: every second since the chain's origin counted, those that had
  // passed when the loop woke up at least, and none still to come when it was written.
  const int earliest = whole_seconds(origin, woke);
  const int latest = whole_seconds(origin, jump.at + clock_skew);
  int jumped_to = earliest;
  while (jumped_to < latest && seconds_of(jump.text) != clock.expected(origin_value, jumped_to)) ++jumped_to;
  EXPECT_EQ(seconds_of(jump.text), clock.expected(origin_value, jumped_to))
      << jump.text << ", seconds " << earliest << " to " << latest << " after the origin";
  // One write at the wake-up, not a burst: each write after it is a later second of the chain
  // (the next one, unless the machine woke that tick late too), written no sooner than it came.
  int last = jumped_to;
  for (std::size_t i = stalled_at + 1; i <= stalled_at + 2; ++i) {
    const int due = whole_seconds(origin, texts[i].at + clock_skew);
    int second = last + 1;
    while (second < due && seconds_of(texts[i].text) != clock.expected(origin_value, second)) ++second;
    EXPECT_EQ(seconds_of(texts[i].text), clock.expected(origin_value, second)) << texts[i].text;
    EXPECT_LE(second, due) << texts[i].text << " came before its second";
    last = second;
  }
  // No drift from the stall: the chain's next tick is still due on a whole second of the origin.
  EXPECT_EQ((chain - origin) % seconds(1), steady_clock::duration::zero());
}

TEST_F(RunTimerTest, AStalledLoopMakesOneJumpToTheClocksValue) {
  clock.use_real_time();
  const milliseconds stall = 3500ms;
  const Case cases[] = {
      {"count-down inside the alert window", "Count Down", 52, false, "00:08", false},
      {"count-up inside the alert window", "Count Up", 52, false, "00:52", false},
      {"count-down running out during the stall", "Count Down", 58, false, "00:02", true},
      {"count-up running out during the stall", "Count Up", 58, false, "00:58", true},
      {"the overtime", "Count Down", 60, true, "+00:00", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings settings;
    settings.selected_mode = c.mode;
    settings.enable_sound = "Tick Tock";
    settings.sound_begins_int = 10;
    settings.flash_time_up = "Yes";
    settings.time_up_sign = "+";
    // The variable is replaced by each construction: traced once the timer is open.
    TimerScreenOne& t = open({{"Intro", 1}}, settings);
    ShownTexts texts(*TimerScreenOne::time_str);
    // Without turning the event loop: the chain's own tick must not come in between.
    for (int i = 0; i < c.ticks_before; ++i) {
      t.timer_one->after_cancel(c.mode == "Count Down" ? t.count_down_run : t.count_up_run);
      c.mode == "Count Down" ? t.count_down() : t.count_up();
    }
    ASSERT_FALSE(texts.texts.empty());
    ASSERT_EQ(texts.texts.back().text, c.first_text);
    // The second the last text shown stands for, by the chain that runs on: the first tick, or
    // time-up, when the direct ticks took less than a second; a whole second of the chain after it
    // when a busy machine made them take longer.
    const steady_clock::time_point origin =
        (c.overtime_before ? t.time_up_chain : t.count_chain).deadline() - std::chrono::seconds(1);
    Clock clock{c.mode != "Count Down", 60, c.overtime_before};

    ASSERT_TRUE(pump_until([] { return platform::sounds_playing() == 0; }));
    std::optional<std::size_t> stalled_at;
    std::size_t plays = 0;
    steady_clock::time_point woke{};
    stall_the_loop_before_a_second_of(
        origin, stall,
        [&] {
          stalled_at = texts.texts.size();
          plays = platform::plays_started();
        },
        [&] { woke = steady_clock::now(); });
    ASSERT_TRUE(pump_until([&] { return stalled_at && texts.texts.size() > *stalled_at; }, 30s));
    // The jump's sound, if any: one start however many seconds it stood for.
    EXPECT_LE(platform::plays_started() - plays, 1u);
    ASSERT_TRUE(pump_until([&] { return texts.texts.size() >= *stalled_at + 3; }, 30s));
    // The direct ticks added their steps; the chain's own seconds run from its origin.
    const steady_clock::time_point chain = (c.overtime_after ? t.time_up_chain : t.count_chain).deadline();
    expect_one_jump_then_seconds(texts.texts, *stalled_at, origin, seconds_of(c.first_text), clock, stall, woke, chain);
    const std::string& jump = texts.texts[*stalled_at].text;
    EXPECT_EQ(jump.front() == '+', c.overtime_after) << jump;
    if (c.overtime_after) {
      // The flash phase follows the real overtime second: hidden (red on red) on even ones.
      const std::string& now_shown = texts.texts.back().text;
      EXPECT_EQ(t.title_label->cget("-foreground"), seconds_of(now_shown) % 2 == 0 ? "red" : "white");
    }

    // The record counts the real seconds too.
    const std::string last = texts.texts.back().text;
    t.timer_destroy();
    std::vector<AnalysisRecord> rows = records();
    ASSERT_EQ(rows.size(), 1u);
    if (last.front() == '+') {
      int extra = seconds_of(last) + 1;  // overtime seconds 0 to the one shown
      EXPECT_EQ(rows[0].time_used, Value(60 + extra));
      EXPECT_EQ(rows[0].extra_time, Value(extra));
    } else {
      int used = c.mode == "Count Down" ? 61 - seconds_of(last) : seconds_of(last) + 1;
      EXPECT_EQ(rows[0].time_used, Value(used));
      EXPECT_EQ(rows[0].extra_time, Value(0));
    }
    store->deleteAll();
    timer.reset();
  }
}

class ImpromptuStall : public TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", (folder.path() / "audio.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 0);
  }
  void TearDown() override {
    platform::close_audio();
    TkTest::TearDown();
    quicktimer::impromptu_exists = false;
  }
  TempFolder folder;
  RecordingHost host;
};

TEST_F(ImpromptuStall, AStalledLoopMakesOneJumpToTheClocksValue) {
  const milliseconds stall = 3500ms;
  struct ImpromptuCase {
    const char* what;
    int ticks_before;
    std::string first_text;
    bool overtime_before;
    bool overtime_after;
  };
  const ImpromptuCase cases[] = {
      {"inside the alert window", 52, "00:08", false, false},
      {"running out during the stall", 58, "00:02", false, true},
      {"the overtime", 60, "00:00", true, true},
  };
  for (const ImpromptuCase& c : cases) {
    SCOPED_TRACE(c.what);
    ImpromptuScreenOne one(1920, 1080, "navy", "Helvetica", "Count Down", "TIME UP", "yellow", "Yes", "None",
                           "Tick Tock", 10, "enable", host);
    ShownTexts texts(*ImpromptuScreenOne::time_str);
    one.increment();
    one.next_event();                                           // shows 01:00 and starts the chain
    for (int i = 0; i < c.ticks_before; ++i) one.count_down();  // without turning the event loop
    ASSERT_EQ(texts.texts.back().text, c.first_text);
    // The second the last text shown stands for (as in the schedule timer's case above).
    const steady_clock::time_point origin =
        (c.overtime_before ? one.overtime_chain() : one.counting_chain()).deadline() - std::chrono::seconds(1);
    Clock clock{false, 60, c.overtime_before};

    ASSERT_TRUE(pump_until([] { return platform::sounds_playing() == 0; }));
    std::optional<std::size_t> stalled_at;
    std::size_t plays = 0;
    steady_clock::time_point woke{};
    stall_the_loop_before_a_second_of(
        origin, stall,
        [&] {
          stalled_at = texts.texts.size();
          plays = platform::plays_started();
        },
        [&] { woke = steady_clock::now(); });
    ASSERT_TRUE(pump_until([&] { return stalled_at && texts.texts.size() > *stalled_at; }, 30s));
    EXPECT_LE(platform::plays_started() - plays, 1u);
    ASSERT_TRUE(pump_until([&] { return texts.texts.size() >= *stalled_at + 3; }, 30s));
    const steady_clock::time_point chain = (c.overtime_after ? one.overtime_chain() : one.counting_chain()).deadline();
    expect_one_jump_then_seconds(texts.texts, *stalled_at, origin, seconds_of(c.first_text), clock, stall, woke, chain);
    if (c.overtime_after) {
      EXPECT_EQ(one.title_label.cget("-foreground"), seconds_of(texts.texts.back().text) % 2 == 0 ? "red" : "white");
    }
    one.impromptu_destroy();
  }
}

}  // namespace
}  // namespace kelvo::test
