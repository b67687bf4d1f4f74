// The clock as Tk runs it: no tick is called by hand here. Each change of the time text is
// stamped on the monotonic clock while Tk fires the ticks at their own time, through a count,
// a pause and its resume, and the overtime.
#include <chrono>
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
    TimerScreenOne& t = open({{"Intro", 1}}, settings);
    // The first text is up at once, inside the construction; the stamps start after it.
    EXPECT_EQ(TimerScreenOne::time_str->get(), down ? "01:00" : "00:00");
    ShownTimes shown(interp(), TimerScreenOne::time_str->name());
    const auto opened = ShownTimes::Clock::now();

    // Counting: a new text each second, one chain only.
    EXPECT_EQ(shown.watch(2400ms), 1u);
    ASSERT_EQ(shown.changes().size(), 2u) << ::testing::PrintToString(shown.texts());
    EXPECT_EQ(shown.texts().front(), down ? "00:59" : "00:01");
    EXPECT_GE(ms_between(opened, shown.changes()[0].at), 850);
    EXPECT_LE(ms_between(opened, shown.changes()[0].at), 1600);
    expect_seconds_apart(shown.gaps_ms(), "counting");

    // Paused 1.5 s: nothing changes and no chain is left running once the pending tick fired.
    t.pause_event();
    const std::size_t before_pause = shown.changes().size();
    EXPECT_LE(shown.watch(1500ms), 1u);
    EXPECT_EQ(shown.changes().size(), before_pause);
    EXPECT_EQ(interp().pending_after_count(), 0u);

    // Resume: the next value at once, then a second after the resume, not after the old chain's ticks.
    const auto resumed = ShownTimes::Clock::now();
    t.pause_event();
    EXPECT_EQ(shown.watch(2400ms), 1u);
    ASSERT_EQ(shown.changes().size(), before_pause + 3) << ::testing::PrintToString(shown.texts());
    EXPECT_LE(ms_between(resumed, shown.changes()[before_pause].at), 100);
    expect_seconds_apart(shown.gaps_ms(before_pause + 1), "after the resume");

    // Two seconds left: the last of the count, then time-up and the overtime at the same pace.
    const std::size_t before_end = shown.changes().size();
    if (down) {
      t.event_time = 2;
    } else {
      t.event_time = t.count_up_time + 2;
    }
    EXPECT_EQ(shown.watch(5000ms), 1u);
    const std::vector<std::string> texts = shown.texts();
    std::vector<std::string> end(texts.begin() + static_cast<long>(before_end), texts.end());
    EXPECT_EQ(end, (down ? std::vector<std::string>{"00:02", "00:01", "00:00", "00:01", "00:02"}
                         : std::vector<std::string>{"00:06", "00:07", "00:00", "00:01", "00:02"}));
    expect_seconds_apart(shown.gaps_ms(before_end), "into the overtime");
    timer.reset();
  }
}

// The fixture's hand-run ticks stand for ticks on time: the one Tk fires next is a second away.
TEST_F(RealTiming, TicksRunByHandLeaveTheNextRealTickASecondAway) {
  open({{"Intro", 5}});
  count_ticks(5);
  ShownTimes shown(interp(), TimerScreenOne::time_str->name());
  EXPECT_EQ(shown.watch(1700ms), 1u);
  EXPECT_EQ(shown.texts(), (std::vector<std::string>{"04:54"}));
}

}  // namespace
}  // namespace kelvo::test
