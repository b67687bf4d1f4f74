// The impromptu clock as Tk runs it: no tick is called by hand here. Each change of the time
// text is stamped on the monotonic clock while Tk fires the ticks at their own time, through
// the countdown, a pause and its resume, and the overtime. Each text is checked against the
// seconds that really passed, so a busy machine that wakes a tick late sees the count jump, never fail.
#include <chrono>
#include <cstdio>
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
  const auto before_start = ShownTimes::Clock::now();
  start(*one, 1);  // Up, then space
  auto counted = [](int from) { return [from](int s) { return mm_ss(from - s); }; };

  // Counting: 01:00 at once (dialled, and the start shows it again), then a new text each
  // second of the chain, from one chain only.
  ASSERT_EQ(shown.texts(), (std::vector<std::string>{"01:00"}));
  ShownTimes::Clock::time_point origin = origin_of(one->counting_chain());
  EXPECT_GE(origin, before_start);  // the chain starts with the count
  EXPECT_EQ(shown.watch_until([&] { return shown.changes().size() >= 3; }, 20s), 1u);
  ASSERT_GE(shown.changes().size(), 3u);
  expect_on_the_clock(shown, 1, {origin, counted(60)}, "counting");

  // Paused 1.5 s: nothing changes, and no chain is left once the pending tick fired.
  const std::string paused_at = ImpromptuScreenOne::time_str->get();
  ASSERT_EQ(fire(one->impromptu_one, "<space>"), 1);
  const std::size_t before_pause = shown.changes().size();
  EXPECT_LE(shown.watch(1500ms), 1u);
  EXPECT_EQ(shown.changes().size(), before_pause);
  EXPECT_EQ(pending_ticks(), 0u);

  // Resume: the next value at once, inside the key's handling, then each second of a chain that
  // starts at the resume, not at the old chain's ticks.
  const auto before_resume = ShownTimes::Clock::now();
  ASSERT_EQ(fire(one->impromptu_one, "<space>"), 1);
  const auto after_resume = ShownTimes::Clock::now();
  ASSERT_EQ(shown.changes().size(), before_pause + 1);
  const std::string resumed_at = shown.changes().back().text;
  EXPECT_EQ(resumed_at, mm_ss(seconds_of(paused_at) - 1));
  origin = origin_of(one->counting_chain());
  EXPECT_GE(origin, before_resume);
  EXPECT_LE(origin, after_resume);
  EXPECT_EQ(shown.watch_until([&] { return shown.changes().size() >= before_pause + 3; }, 20s), 1u);
  expect_on_the_clock(shown, before_pause, {origin, counted(seconds_of(resumed_at))}, "after the resume");

  // Two seconds left: the last of the count, then time-up and the overtime, on the same chain.
  const std::size_t before_end = shown.changes().size();
  one->event_time_in_secs = 2;
  const auto resumed_origin = origin;
  origin = origin_of(one->counting_chain());
  EXPECT_EQ((origin - resumed_origin) % 1s, ShownTimes::Clock::duration::zero());  // no drift
  const std::vector<std::string> end{"00:02", "00:01", "00:00", "00:01", "00:02"};
  EXPECT_EQ(shown.watch_until([&] { return shown.texts().back() == end.back(); }, 20s), 1u);
  ASSERT_EQ(shown.texts().back(), end.back());
  expect_on_the_clock(shown, before_end,
                      {origin, [&](int s) { return s >= 1 && s <= 5 ? end[static_cast<std::size_t>(s) - 1] : ""; }},
                      "into the overtime");
}

// Under the fixture's own clock the test runs every tick: Tk holds the one armed after a tick run
// by hand, which stands for a tick on time (the next is a second away on that clock), however
// long the test takes.
TEST_F(ImpromptuTest, TicksRunByHandAreTheOnlyTicks) {
  auto one = open();
  start(*one, 5);
  count_down_ticks(*one, 5);
  EXPECT_EQ(one->counting_chain().ms_to_deadline(), 1000);
  ShownTimes shown(interp(), ImpromptuScreenOne::time_str->name());
  EXPECT_EQ(shown.watch(1500ms), 1u);
  EXPECT_TRUE(shown.changes().empty());
  count_down_ticks(*one, 1);
  EXPECT_EQ(shown.texts(), (std::vector<std::string>{"04:54"}));
}

}  // namespace
}  // namespace kelvo::test
