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
// moment the test got here. `before` runs as the stall begins.
void stall_the_loop_before_a_second_of(steady_clock::time_point origin, milliseconds stall,
                                       const std::function<void()>& before) {
  const steady_clock::time_point now = steady_clock::now();
  steady_clock::time_point start = origin + std::chrono::ceil<std::chrono::seconds>(now - origin) - 300ms;
  while (start < now + 20ms) start += 1s;
  interp().after(static_cast<int>(std::chrono::duration_cast<milliseconds>(start - now).count()), [stall, before] {
    before();
    std::this_thread::sleep_for(stall);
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

// The checks every case shares, from the first write on.
void expect_one_jump_then_seconds(const std::vector<Shown>& texts, std::size_t stalled_at,
                                  steady_clock::time_point origin, int origin_value, const Clock& clock,
                                  milliseconds stall) {
  ASSERT_GE(texts.size(), stalled_at + 3) << "too few ticks after the stall";
  const Shown& jump = texts[stalled_at];
  // Nothing was shown during the stall, and the next write came only once it was over.
  EXPECT_GE(seconds_between(texts[stalled_at - 1].at, jump.at), duration<double>(stall).count() - 0.05);
  // One write at the wake-up, not a burst within milliseconds: the next comes at the chain's
  // next whole second (no drift from the stall), and the one after a second later.
  const double gap = seconds_between(jump.at, texts[stalled_at + 1].at);
  EXPECT_GT(gap, 0.1);
  EXPECT_LT(gap, 1.25);
  const double since_origin = seconds_between(origin, texts[stalled_at + 1].at);
  EXPECT_NEAR(since_origin, std::round(since_origin), 0.25);
  EXPECT_NEAR(seconds_between(texts[stalled_at + 1].at, texts[stalled_at + 2].at), 1.0, 0.25);
  // The value is the clock's: every second since the chain's origin counted.
  int elapsed = static_cast<int>(seconds_between(origin, jump.at));
  EXPECT_EQ(seconds_of(jump.text), clock.expected(origin_value, elapsed)) << jump.text;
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
    const steady_clock::time_point opened = steady_clock::now();
    // Without turning the event loop: the chain's own tick must not come in between.
    for (int i = 0; i < c.ticks_before; ++i) {
      t.timer_one->after_cancel(c.mode == "Count Down" ? t.count_down_run : t.count_up_run);
      c.mode == "Count Down" ? t.count_down() : t.count_up();
    }
    ASSERT_FALSE(texts.texts.empty());
    ASSERT_EQ(texts.texts.back().text, c.first_text);
    // Direct ticks keep the chain's deadlines: its origin is the first tick, or time-up.
    const steady_clock::time_point origin = c.overtime_before ? texts.texts.back().at : opened;
    ASSERT_LT(seconds_between(origin, steady_clock::now()), 0.9) << "the machine is too slow for this case";
    Clock clock{c.mode != "Count Down", 60, c.overtime_before};

    ASSERT_TRUE(pump_until([] { return platform::sounds_playing() == 0; }));
    std::optional<std::size_t> stalled_at;
    std::size_t plays = 0;
    stall_the_loop_before_a_second_of(origin, stall, [&] {
      stalled_at = texts.texts.size();
      plays = platform::plays_started();
    });
    ASSERT_TRUE(pump_until([&] { return stalled_at && texts.texts.size() > *stalled_at; }, 8s));
    // The jump's sound, if any: one start however many seconds it stood for.
    EXPECT_LE(platform::plays_started() - plays, 1u);
    ASSERT_TRUE(pump_until([&] { return texts.texts.size() >= *stalled_at + 3; }, 4s));
    // The direct ticks added their steps; the chain's own seconds run from its origin.
    expect_one_jump_then_seconds(texts.texts, *stalled_at, origin, seconds_of(c.first_text), clock, stall);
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
    one.next_event();  // shows 01:00 and starts the chain
    const steady_clock::time_point opened = steady_clock::now();
    for (int i = 0; i < c.ticks_before; ++i) one.count_down();  // without turning the event loop
    ASSERT_EQ(texts.texts.back().text, c.first_text);
    const steady_clock::time_point origin = c.overtime_before ? texts.texts.back().at : opened;
    ASSERT_LT(seconds_between(origin, steady_clock::now()), 0.9) << "the machine is too slow for this case";
    Clock clock{false, 60, c.overtime_before};

    ASSERT_TRUE(pump_until([] { return platform::sounds_playing() == 0; }));
    std::optional<std::size_t> stalled_at;
    std::size_t plays = 0;
    stall_the_loop_before_a_second_of(origin, stall, [&] {
      stalled_at = texts.texts.size();
      plays = platform::plays_started();
    });
    ASSERT_TRUE(pump_until([&] { return stalled_at && texts.texts.size() > *stalled_at; }, 8s));
    EXPECT_LE(platform::plays_started() - plays, 1u);
    ASSERT_TRUE(pump_until([&] { return texts.texts.size() >= *stalled_at + 3; }, 4s));
    expect_one_jump_then_seconds(texts.texts, *stalled_at, origin, seconds_of(c.first_text), clock, stall);
    if (c.overtime_after) {
      EXPECT_EQ(one.title_label.cget("-foreground"), seconds_of(texts.texts.back().text) % 2 == 0 ? "red" : "white");
    }
    one.impromptu_destroy();
  }
}

}  // namespace
}  // namespace kelvo::test
