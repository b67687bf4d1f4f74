// The arithmetic of one count-down tick that both timers share: how many of the seconds a tick
// stands for are counted, whether the allowance runs out among them, and what is shown.
#include <gtest/gtest.h>

#include "platform/timer_look.h"

namespace kelvo::test {
namespace {

TEST(CountDownStep, CountsUpToTheAllowanceAndShowsTheFirstSecondOfTheTick) {
  struct Case {
    const char* why;
    int left;
    int seconds;
    int counted;
    bool runs_out;
    int shown;
  };
  const Case cases[] = {
      {"an on-time tick", 10, 1, 1, false, 10},
      {"the last second of the allowance", 1, 1, 1, false, 1},
      {"nothing left: the tick is all overtime", 0, 1, 0, true, 0},
      {"a late tick within the allowance shows its last second", 10, 4, 4, false, 7},
      {"a late tick that ends exactly with the allowance", 4, 4, 4, false, 1},
      {"a late tick past the allowance counts what was left", 3, 5, 3, true, 0},
      {"a target already passed (count-up after a subtraction)", -20, 1, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto step = timer_look::count_down_step(c.left, c.seconds);
    EXPECT_EQ(step.counted, c.counted);
    EXPECT_EQ(step.runs_out, c.runs_out);
    if (!c.runs_out) EXPECT_EQ(step.shown, c.shown);
  }
}

}  // namespace
}  // namespace kelvo::test
