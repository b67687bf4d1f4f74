// The clock as Tk runs it: no tick is called by hand here. Each change of the time text is
// stamped on the monotonic clock while Tk fires the ticks at their own time, through a count,
// a pause and its resume, and the overtime. Each text is checked against the seconds that
// really passed, so a busy machine that wakes a tick late sees the count jump, never fail.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtimer/timer_fixture.h"
#include "tests/support/shown_times.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

class RealTiming : public RunTimerTest {
 protected:
  void SetUp() override {
    RunTimerTest::SetUp();
    clock.use_real_time();
  }
};

TEST_F(RealTiming, OneTickASecondThroughCountPauseResumeAndOvertime) {
  for (const char* mode : {"Count Down", "Count Up"}) {
    SCOPED_TRACE(mode);
    Settings settings;
    settings.selected_mode = mode;
    const bool down = std::string(mode) == "Count Down";
    const auto before_open = ShownTimes::Clock::now();
    TimerScreenOne& t = open({{"Intro", 1}}, settings);
    // The first text is up at once, inside the construction; the stamps start after it.
    EXPECT_EQ(TimerScreenOne::time_str->get(), down ? "01:00" : "00:00");
    ShownTimes shown(interp(), TimerScreenOne::time_str->name());
    ShownTimes::Clock::time_point origin = origin_of(t.count_chain);
    EXPECT_GE(origin, before_open);  // the chain starts with the count
    auto counted = [&](int from) { return [&, from](int s) { return mm_ss(down ? from - s : from + s); }; };

    // Counting: a new text each second of the chain, from one chain only.
    EXPECT_EQ(shown.watch_until([&] { return shown.changes().size() >= 2; }, 20s), 1u);
    ASSERT_GE(shown.changes().size(), 2u);
    expect_on_the_clock(shown, 0, {origin, counted(down ? 60 : 0)}, "counting");

    // Paused 1.5 s: nothing changes and no chain is left running once the pending tick fired.
    t.pause_event();
    const std::size_t before_pause = shown.changes().size();
    EXPECT_LE(shown.watch(1500ms), 1u);
    EXPECT_EQ(shown.changes().size(), before_pause);
    EXPECT_EQ(interp().pending_after_count(), 0u);

    // Resume: the next value at once, inside the key's handling, then each second of a chain
    // that starts at the resume, not at the old chain's ticks.
    const std::string paused_at = TimerScreenOne::time_str->get();
    const auto before_resume = ShownTimes::Clock::now();
    t.pause_event();
    const auto after_resume = ShownTimes::Clock::now();
    ASSERT_EQ(shown.changes().size(), before_pause + 1);
    const std::string resumed_at = shown.changes().back().text;
    EXPECT_EQ(resumed_at, counted(seconds_of(paused_at))(1));
    origin = origin_of(t.count_chain);
    EXPECT_GE(origin, before_resume);
    EXPECT_LE(origin, after_resume);
    EXPECT_EQ(shown.watch_until([&] { return shown.changes().size() >= before_pause + 3; }, 20s), 1u);
    expect_on_the_clock(shown, before_pause, {origin, counted(seconds_of(resumed_at))}, "after the resume");

    // Two seconds left: the last of the count, then time-up and the overtime, on the same chain.
    const std::size_t before_end = shown.changes().size();
    if (down) {
      t.event_time = 2;
    } else {
      t.event_time = t.count_up_time + 2;
    }
    const auto resumed_origin = origin;
    origin = origin_of(t.count_chain);
    EXPECT_EQ((origin - resumed_origin) % 1s, ShownTimes::Clock::duration::zero());  // no drift
    const std::vector<std::string> end = down ? std::vector<std::string>{"00:02", "00:01", "00:00", "00:01", "00:02"}
                                              : std::vector<std::string>{"00:06", "00:07", "00:00", "00:01", "00:02"};
    EXPECT_EQ(shown.watch_until([&] { return shown.texts().back() == end.back(); }, 20s), 1u);
    ASSERT_EQ(shown.texts().back(), end.back());
    expect_on_the_clock(shown, before_end,
                        {origin, [&](int s) { return s >= 1 && s <= 5 ? end[static_cast<std::size_t>(s) - 1] : ""; }},
                        "into the overtime");
    timer.reset();
  }
}

// Under the fixture's own clock the test runs every tick: Tk holds the one armed after a tick run
// by hand, which stands for a tick on time (the next is a second away on that clock), however
// long the test takes.
TEST_F(RunTimerTest, TicksRunByHandAreTheOnlyTicks) {
  TimerScreenOne& t = open({{"Intro", 5}});
  count_ticks(5);
  EXPECT_EQ(t.count_chain.ms_to_deadline(), 1000);
  ShownTimes shown(interp(), TimerScreenOne::time_str->name());
  EXPECT_EQ(shown.watch(1500ms), 1u);
  EXPECT_TRUE(shown.changes().empty());
  count_ticks(1);
  EXPECT_EQ(shown.texts(), (std::vector<std::string>{"04:54"}));
}

}  // namespace
}  // namespace kelvo::test
