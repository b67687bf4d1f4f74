// The clock: count-down and count-up ticks, pause and resume, the deadline each tick is armed
// for, and the alert sound's ticks on the real player.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/alert_sound.h"
#include "tests/runtimer/timer_fixture.h"
#include "tk/second_chain.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

class Count : public RunTimerTest {};

std::string shown() { return TimerScreenOne::time_str->get(); }

TEST_F(Count, CountDownShowsOneMinuteToOneSecondThenTimeUpOnTheSixtyFirstTick) {
  TimerScreenOne& t = open({{"Intro", 1}, {"Next", 1}});
  std::vector<std::string> texts{shown()};
  for (int i = 0; i < 59; ++i) {
    count_ticks(1);
    texts.push_back(shown());
  }
  ASSERT_EQ(texts.size(), 60u);
  EXPECT_EQ(texts.front(), "01:00");
  EXPECT_EQ(texts[1], "00:59");
  EXPECT_EQ(texts.back(), "00:01");
  EXPECT_TRUE(t.time_up_run.empty());
  EXPECT_EQ(t.time_used, 60);

  count_ticks(1);  // the 61st
  EXPECT_EQ(t.time_used, 60);
  EXPECT_FALSE(t.time_up_run.empty());
  EXPECT_EQ(TimerScreenOne::event_title->get(), t.time_up_text);
  EXPECT_EQ(shown(), "00:00");  // the overtime has begun
  EXPECT_EQ(pending_callbacks(), 1u);
}

TEST_F(Count, CountUpShowsZeroToFiftyNineSecondsThenTimeUp) {
  Settings settings;
  settings.selected_mode = "Count Up";
  TimerScreenOne& t = open({{"Intro", 1}}, settings);
  std::vector<std::string> texts{shown()};
  for (int i = 0; i < 59; ++i) {
    count_ticks(1);
    texts.push_back(shown());
  }
  EXPECT_EQ(texts.front(), "00:00");
  EXPECT_EQ(texts[1], "00:01");
  EXPECT_EQ(texts.back(), "00:59");
  EXPECT_EQ(t.event_time, 60);  // the target does not move
  count_ticks(1);
  EXPECT_EQ(t.time_used, 60);
  EXPECT_EQ(t.count_up_time, 60);
  EXPECT_FALSE(t.time_up_run.empty());
}

TEST_F(Count, AZeroMinuteEventIsTimeUpAtOnceInEitherMode) {
  for (const char* mode : {"Count Down", "Count Up"}) {
    SCOPED_TRACE(mode);
    Settings settings;
    settings.selected_mode = mode;
    TimerScreenOne& t = open({{"Break", 0}}, settings);
    EXPECT_FALSE(t.time_up_run.empty());
    EXPECT_TRUE(t.count_down_run.empty());
    EXPECT_TRUE(t.count_up_run.empty());
    EXPECT_EQ(t.time_used, 0);
    EXPECT_EQ(shown(), "00:00");
    timer.reset();
  }
}

TEST_F(Count, PauseFreezesTheTextAndResumeShowsTheNextValueAtOnce) {
  TimerScreenOne& t = open({{"Intro", 5}});
  count_ticks(2);
  ASSERT_EQ(shown(), "04:58");
  t.pause_event();
  EXPECT_TRUE(t.pause_value);
  EXPECT_EQ(t.pause_button->cget("-text"), "RESUME");
  count_ticks(3);  // the pending tick fires, finds the pause and arms nothing
  EXPECT_EQ(shown(), "04:58");
  EXPECT_EQ(pending_callbacks(), 0u);

  t.pause_event();
  EXPECT_FALSE(t.pause_value);
  EXPECT_EQ(t.pause_button->cget("-text"), "PAUSE");
  EXPECT_EQ(shown(), "04:57");
  EXPECT_EQ(pending_callbacks(), 1u);
  EXPECT_EQ(t.time_used, 4);
}

TEST_F(Count, PauseAndResumeInOneSecondLeaveOneChain) {
  for (const char* mode : {"Count Down", "Count Up"}) {
    SCOPED_TRACE(mode);
    Settings settings;
    settings.selected_mode = mode;
    TimerScreenOne& t = open({{"Intro", 5}}, settings);
    std::string armed_before_pause = t.selected_mode == "Count Down" ? t.count_down_run : t.count_up_run;
    t.pause_event();
    t.pause_event();
    EXPECT_EQ(pending_callbacks(), 1u);
    EXPECT_THROW(interp().call({"after", "info", armed_before_pause}), tk::TclError);  // cancelled
    // The event loop runs the one chain: one step per tick, not two.
    std::string before = shown();
    count_ticks(1);
    EXPECT_EQ(pending_callbacks(), 1u);
    EXPECT_EQ(t.time_used, 3);
    EXPECT_NE(shown(), before);
    timer.reset();
  }
}

TEST_F(Count, MovingWhilePausedEndsThePauseAndCountsTheNewEvent) {
  TimerScreenOne& t = open({{"Intro", 5}, {"Talk", 3}});
  t.pause_event();
  t.next_event(t.increment);
  EXPECT_FALSE(t.pause_value);
  EXPECT_EQ(t.pause_button->cget("-text"), "PAUSE");
  EXPECT_EQ(shown(), "03:00");
  EXPECT_FALSE(t.count_down_run.empty());
  EXPECT_EQ(pending_callbacks(), 1u);
  count_ticks(1);
  EXPECT_EQ(shown(), "02:59");
}

TEST_F(Count, EndLoopBeforeAnyTickAndAfterTeardownIsHarmless) {
  TimerScreenOne& t = open({{"Later", 5}}, {}, 1);  // past the end: no chain was ever armed
  EXPECT_TRUE(t.count_down_run.empty());
  t.end_loop();
  t.timer_destroy();
  std::string foreign = interp().after(60000, [] {});
  t.count_down_run = foreign;
  t.end_loop();  // closed: does nothing, so the id is left alone
  EXPECT_NO_THROW(interp().call({"after", "info", foreign}));
}

// Replaces Tcl's after with one that logs each delay, to see what the ticks ask for.
class ArmedDelays {
 public:
  ArmedDelays() {
    interp().call({"rename", "after", "kelvo_test_real_after"});
    interp().call({"proc", "after", "args",
                   "if {[string is integer -strict [lindex $args 0]]} {lappend ::kelvo_test_delays [lindex $args 0]}\n"
                   "uplevel 1 [list kelvo_test_real_after {*}$args]"});
  }
  ~ArmedDelays() {
    interp().call({"rename", "after", ""});
    interp().call({"rename", "kelvo_test_real_after", "after"});
    interp().call({"unset", "-nocomplain", "::kelvo_test_delays"});
  }
  std::vector<int> take() {
    std::vector<int> out;
    if (interp().call({"info", "exists", "::kelvo_test_delays"}) == "1") {
      for (const std::string& d : interp().split_list(interp().call({"set", "::kelvo_test_delays"}))) {
        out.push_back(std::stoi(d));
      }
    }
    interp().call({"set", "::kelvo_test_delays", ""});
    return out;
  }
};

// A monotonic clock that moves by the milliseconds the test gives, with the ticks run by hand.
class FakeClock {
 public:
  FakeClock() {
    tk::SecondChain::set_default_clock([this] { return now; }, true);
  }
  ~FakeClock() { tk::SecondChain::set_default_clock({}); }
  void advance(std::chrono::milliseconds by) { now += by; }

 private:
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + 1000h;
};

TEST_F(Count, EachTickIsArmedForTheNextWholeSecondOfItsChain) {
  FakeClock clock;
  ArmedDelays delays;
  // Under a clock the test moves, Tk holds each tick for a day: only the test runs it.
  const std::vector<int> one_armed{24 * 60 * 60 * 1000};
  const std::vector<int> two_armed{one_armed[0], one_armed[0]};
  Settings settings;
  settings.selected_mode = "Count Up";
  TimerScreenOne& t = open({{"Intro", 1}}, settings);
  EXPECT_EQ(delays.take(), one_armed);
  EXPECT_EQ(t.count_chain.ms_to_deadline(), 1000);  // the first tick ran at once

  clock.advance(1250ms);  // a tick that runs late is followed by a shorter wait
  count_ticks(1);
  EXPECT_EQ(t.count_chain.ms_to_deadline(), 750);
  clock.advance(751ms);
  count_ticks(1);
  EXPECT_EQ(t.count_chain.ms_to_deadline(), 999);
  EXPECT_EQ(delays.take(), two_armed);

  clock.advance(300ms);
  t.pause_event();
  clock.advance(700ms);
  count_ticks(1);  // the pending tick fires during the pause: nothing is armed
  EXPECT_EQ(delays.take(), (std::vector<int>{}));
  clock.advance(450ms);
  t.pause_event();  // resume starts a new chain from now
  EXPECT_EQ(t.count_chain.ms_to_deadline(), 1000);
  clock.advance(1100ms);
  count_ticks(1);
  EXPECT_EQ(t.count_chain.ms_to_deadline(), 900);
  EXPECT_EQ(delays.take(), two_armed);

  t.event_time = t.count_up_time;  // the next tick is time-up: the overtime chain starts there
  clock.advance(900ms);
  count_ticks(1);
  EXPECT_EQ(t.time_up_chain.ms_to_deadline(), 1000);
  clock.advance(1002ms);
  overtime_ticks(1);
  EXPECT_EQ(t.time_up_chain.ms_to_deadline(), 998);
  EXPECT_EQ(delays.take(), two_armed);
}

TEST_F(Count, TheAlertSoundStartsOnTheLastTicksOfTheAllowance) {
  struct Case {
    const char* what;
    std::string mode, sound;
    int sound_begins;
    std::vector<std::string> texts_with_sound;  // first and last, and how many between
    std::size_t plays;
  };
  const Case cases[] = {
      {"last ten seconds, count-down", "Count Down", "Tick Tock", 10, {"00:10", "00:01"}, 10},
      {"last ten seconds, count-up", "Count Up", "Bubble Gum", 10, {"00:50", "00:59"}, 10},
      {"longer than the allowance", "Count Down", "Clock Chime", 90, {"01:00", "00:01"}, 60},
      {"from zero seconds: never", "Count Down", "Ticking Clock", 0, {}, 0},
      {"no sound", "Count Down", "None", 10, {}, 0},
      {"a name of no sound", "Count Down", "tick tock", 10, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings settings;
    settings.selected_mode = c.mode;
    settings.enable_sound = c.sound;
    settings.sound_begins_int = c.sound_begins;
    std::size_t before = platform::plays_started();
    open({{"Intro", 1}}, settings);
    std::vector<std::string> with_sound;
    if (platform::plays_started() > before) with_sound.push_back(shown());
    for (int i = 0; i < 59; ++i) {
      // Ticks here come faster than a sound lasts: let each end first, as a second apart they would
      // not all overlap (the disk driver plays faster than real time).
      ASSERT_TRUE(poll_until([] { return platform::sounds_playing() == 0; }));
      std::size_t plays = platform::plays_started();
      count_ticks(1);
      if (platform::plays_started() > plays) with_sound.push_back(shown());
    }
    EXPECT_EQ(platform::plays_started() - before, c.plays);
    if (c.plays > 0) {
      ASSERT_FALSE(with_sound.empty());
      EXPECT_EQ(with_sound.front(), c.texts_with_sound.front());
      EXPECT_EQ(with_sound.back(), c.texts_with_sound.back());
    }
    EXPECT_EQ(with_sound.size(), c.plays);
    timer.reset();
  }
}

TEST_F(Count, EachSoundNamePlaysItsFile) {
  for (const char* sound : {"Bubble Gum", "Clock Chime", "Tick Tock", "Ticking Clock"}) {
    SCOPED_TRACE(sound);
    Settings settings;
    settings.enable_sound = sound;
    TimerScreenOne& t = open({{"Intro", 5}}, settings);
    std::size_t before = platform::plays_started();
    t.play_sound();
    EXPECT_EQ(platform::plays_started(), before + 1);
    timer.reset();
  }
}

class Stages : public RunTimerTest {};

// Three minutes with the warning at 120 seconds left and the danger at 30 (count-up: that long
// before the target): each colour comes on the tick that reaches its seconds.
TEST_F(Stages, EachStagesColourComesOnTheTickWhoseSecondsLeftReachIt) {
  struct Case {
    std::string mode;
    std::string last_plain, first_warning, last_warning, first_danger;
  };
  const Case cases[] = {
      {"Count Down", "02:01", "02:00", "00:31", "00:30"},
      {"Count Up", "00:59", "01:00", "02:29", "02:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Settings settings;
    settings.selected_mode = c.mode;
    TimerScreenOne& t = open({{"Talk", 3}, {"Next", 1}}, settings);
    platform::timer_look::Stages stages;
    stages.warning_at = 120;
    stages.danger_at = 30;
    t.show_stages(stages);
    auto colours = [&] {
      return std::vector<std::string>{t.time_label->cget("-foreground"), t.screentwo->time_label->cget("-foreground"),
                                      placed_bar_colour(*t.timer_one), placed_bar_colour(*t.screentwo->timer_two)};
    };
    auto tick_to = [&](const std::string& text) {
      for (int i = 0; i < 200 && TimerScreenOne::time_str->get() != text; ++i) count_ticks(1);
      ASSERT_EQ(TimerScreenOne::time_str->get(), text);
    };
    const std::vector<std::string> plain(4, "yellow"), warning(4, "orange"), danger(4, "red");
    tick_to(c.last_plain);
    EXPECT_EQ(colours(), plain);
    count_ticks(1);
    ASSERT_EQ(TimerScreenOne::time_str->get(), c.first_warning);
    EXPECT_EQ(colours(), warning);
    // A third of the three minutes used: the bar is a third of the window wide.
    EXPECT_NEAR(placed_bar_width(*t.screentwo->timer_two), 1.0 / 3, 0.01);
    tick_to(c.last_warning);
    EXPECT_EQ(colours(), warning);
    count_ticks(1);
    ASSERT_EQ(TimerScreenOne::time_str->get(), c.first_danger);
    EXPECT_EQ(colours(), danger);
    timer->timer_destroy();
  }
}

TEST_F(Stages, OffTheTimeKeepsItsColourAndNoBarIsShown) {
  TimerScreenOne& t = open({{"Talk", 1}, {"Next", 1}});
  t.show_stages({});
  count_ticks(55);
  ASSERT_EQ(TimerScreenOne::time_str->get(), "00:05");
  EXPECT_EQ(t.time_label->cget("-foreground"), "yellow");
  EXPECT_EQ(interp().call({"place", "slaves", t.timer_one->path()}), "");
  EXPECT_EQ(interp().call({"place", "slaves", t.screentwo->timer_two->path()}), "");
}

}  // namespace
}  // namespace kelvo::test
