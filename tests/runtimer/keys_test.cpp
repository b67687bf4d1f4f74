// The control window's keys pressed through the X server.
#include <gtest/gtest.h>

#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

class Keys : public RunTimerTest {};

TEST_F(Keys, ArrowsSpaceQuitKeysAndEscapeWorkTheTimer) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}, {"C", 5}});
  press_keys_in_control_window({"Right"});
  EXPECT_EQ(t.index, 1);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "B");
  press_keys_in_control_window({"Left"});
  EXPECT_EQ(t.index, 0);
  press_keys_in_control_window({"Left"});  // unbound at the first event
  EXPECT_EQ(t.index, 0);

  press_keys_in_control_window({"space"});
  EXPECT_TRUE(t.pause_value);
  EXPECT_EQ(t.pause_button->cget("-text"), "RESUME");
  press_keys_in_control_window({"space"});
  EXPECT_FALSE(t.pause_value);

  // The quit keys go to the host and leave the timer running.
  press_keys_in_control_window({"ctrl+q", "alt+q"});
  ASSERT_EQ(host->count("destroy_window1"), 2u);
  EXPECT_EQ(host->calls()[0].value, "q");
  EXPECT_TRUE(t.timer_exists);

  press_keys_in_control_window({"Escape"});
  EXPECT_FALSE(t.timer_exists);
  EXPECT_EQ(host->count("run_button_state"), 1u);
}

}  // namespace
}  // namespace kelvo::test
