// The impromptu clock as Tk runs it: no tick is called by hand here. Each change of the time
// text is stamped on the monotonic clock while Tk fires the ticks at their own time, through
// the countdown, a pause and its resume, and the overtime.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/quicktimer/impromptu_support.h"
#include "tests/support/shown_times.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

class ImpromptuRealTiming : public ImpromptuTest {
 protected:
  void SetUp() override {
    ImpromptuTest::SetUp();
    clock.use_real_time();
  }
};

TEST_F(ImpromptuRealTiming, OneTickASecondThroughCountPauseResumeAndOvertime) {
  auto one = open();
  ShownTimes shown(interp(), ImpromptuScreenOne::time_str->name());
  const auto started = ShownTimes::Clock::now();
  start(*one, 1);  // Up, then space

  // Counting: 01:00 at once, then a new text each second, one chain only.
  EXPECT_EQ(shown.watch(2400ms), 1u);
  ASSERT_EQ(shown.texts(), (std::vector<std::string>{"01:00", "00:59", "00:58"}));
  EXPECT_LE(ms_between(started, shown.changes()[0].at), 100);  // dialled, and the start shows it again
  expect_seconds_apart(shown.gaps_ms(), "counting");

  // Paused 1.5 s: nothing changes, and no chain is left once the pending tick fired.
  ASSERT_EQ(fire(one->impromptu_one, "<space>"), 1);
  const std::size_t before_pause = shown.changes().size();
  EXPECT_LE(shown.watch(1500ms), 1u);
  EXPECT_EQ(shown.changes().size(), before_pause);
  EXPECT_EQ(pending_ticks(), 0u);

  // Resume: the next value at once, then a second after the resume, not after the old chain's ticks.
  const auto resumed = ShownTimes::Clock::now();
  ASSERT_EQ(fire(one->impromptu_one, "<space>"), 1);
  EXPECT_EQ(shown.watch(2400ms), 1u);
  ASSERT_EQ(shown.changes().size(), before_pause + 3) << ::testing::PrintToString(shown.texts());
  EXPECT_EQ(shown.changes()[before_pause].text, "00:57");
  EXPECT_LE(ms_between(resumed, shown.changes()[before_pause].at), 100);
  expect_seconds_apart(shown.gaps_ms(before_pause + 1), "after the resume");

  // Two seconds left: the last of the count, then time-up and the overtime at the same pace.
  const std::size_t before_end = shown.changes().size();
  one->event_time_in_secs = 2;
  EXPECT_EQ(shown.watch(5000ms), 1u);
  const std::vector<std::string> texts = shown.texts();
  EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<long>(before_end), texts.end()),
            (std::vector<std::string>{"00:02", "00:01", "00:00", "00:01", "00:02"}));
  expect_seconds_apart(shown.gaps_ms(before_end), "into the overtime");
}

// The fixture's hand-run ticks stand for ticks on time: the one Tk fires next is a second away.
TEST_F(ImpromptuRealTiming, TicksRunByHandLeaveTheNextRealTickASecondAway) {
  auto one = open();
  start(*one, 5);
  count_down_ticks(*one, 5);
  ShownTimes shown(interp(), ImpromptuScreenOne::time_str->name());
  EXPECT_EQ(shown.watch(1700ms), 1u);
  EXPECT_EQ(shown.texts(), (std::vector<std::string>{"04:54"}));
}

}  // namespace
}  // namespace kelvo::test
