// The control window's keys pressed through the X server.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

class Keys : public RunTimerTest {};

// Typed at the window that has the X focus, leaving the application's focus widget as it is.
void type_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> argv{"xdotool", "key", "--delay", "30"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  ASSERT_EQ(run_program(argv), 0);
  take_x_events();
}

// The control window has the X focus and this widget its keyboard focus.
void focus_widget(const tk::Widget& widget) {
  focus_control_window();
  interp().call({"focus", widget.path()});
  ASSERT_TRUE(pump_until([&] { return interp().call({"focus"}) == widget.path(); }));
}

bool posted(const tk::Widget& menu) { return interp().call({"winfo", "ismapped", menu.path()}) == "1"; }

bool count_tick_pending(const TimerScreenOne& t) {
  std::vector<std::string> pending = interp().split_list(interp().call({"after", "info"}));
  return std::find(pending.begin(), pending.end(), t.count_down_run) != pending.end();
}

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

TEST_F(Keys, SpaceOnTheFocusedPauseButtonPausesOnce) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  focus_widget(*t.pause_button);
  type_keys({"space"});
  EXPECT_TRUE(t.pause_value);
  EXPECT_EQ(t.pause_button->cget("-text"), "RESUME");
  // The pause gave the focus back to the window, where space resumes.
  type_keys({"space"});
  EXPECT_FALSE(t.pause_value);
  EXPECT_EQ(t.pause_button->cget("-text"), "PAUSE");
}

TEST_F(Keys, TheAddMenuWorksFromTheKeyboardAndLeavesTheCountRunning) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  const int given = t.time_given;
  focus_widget(*t.add_button);
  type_keys({"space"});
  ASSERT_TRUE(pump_until([&] { return posted(*t.add_menu); })) << "space did not open the add menu";
  EXPECT_FALSE(t.pause_value);
  // Escape closes the menu and nothing else.
  type_keys({"Escape"});
  ASSERT_TRUE(pump_until([&] { return !posted(*t.add_menu); }));
  EXPECT_TRUE(t.timer_exists);
  EXPECT_FALSE(t.pause_value);

  focus_widget(*t.add_button);
  // The menu's entries from the top: 30, 25, 20, 15, 10, 5 minutes.
  type_keys({"space"});
  ASSERT_TRUE(pump_until([&] { return posted(*t.add_menu); }));
  type_keys({"Down", "Down", "Return"});
  ASSERT_TRUE(pump_until([&] { return !posted(*t.add_menu); }));
  EXPECT_EQ(t.time_given, given + 25 * 60);
  EXPECT_FALSE(t.pause_value);
  EXPECT_EQ(t.pause_button->cget("-text"), "PAUSE");
  EXPECT_TRUE(count_tick_pending(t)) << "the count stopped";
  EXPECT_TRUE(t.timer_exists);
}

TEST_F(Keys, TheSubtractButtonIsInTheTabOrderAndItsMenuWorksFromTheKeyboard) {
  TimerScreenOne& t = open({{"A", 10}, {"B", 5}});
  focus_widget(*t.timer_one);
  // From the window: PAUSE, NEXT, ADD TIME +, then the subtract button (PREVIOUS is disabled).
  type_keys({"Tab", "Tab", "Tab", "Tab"});
  ASSERT_EQ(interp().call({"focus"}), t.subtract_button->path());
  const int given = t.time_given;
  type_keys({"space"});
  ASSERT_TRUE(t.subtract_menu);
  ASSERT_TRUE(pump_until([&] { return posted(*t.subtract_menu); })) << "space did not open the subtract menu";
  EXPECT_FALSE(t.pause_value);
  // 09:59 or less left offers 9, 7, 5, 3, 1; space posts the menu on its first entry.
  ASSERT_EQ(menu_labels(*t.subtract_menu), (std::vector<std::string>{"9", "7", "5", "3", "1"}));
  type_keys({"Down", "Return"});
  ASSERT_TRUE(pump_until([&] { return !posted(*t.subtract_menu); }));
  EXPECT_EQ(t.time_given, given - 7 * 60);
  EXPECT_FALSE(t.pause_value);
  EXPECT_TRUE(count_tick_pending(t));
}

// Navy behind yellow: paused, the time is drawn halfway between them on both windows.
TEST_F(Keys, PausedShowsOnBothWindowsUntilTheCountResumes) {
  TimerScreenOne& t = open({{"A", 5}, {"B", 5}});
  t.show_paused = true;
  const std::string dimmed = "#7f7f40";
  press_keys_in_control_window({"space"});
  ASSERT_TRUE(t.pause_value);
  EXPECT_EQ(t.time_label->cget("-foreground"), dimmed);
  EXPECT_EQ(t.screentwo->time_label->cget("-foreground"), dimmed);
  EXPECT_EQ(t.screentwo->time_label->cget("-background"), "navy");
  press_keys_in_control_window({"space"});
  ASSERT_FALSE(t.pause_value);
  EXPECT_EQ(t.time_label->cget("-foreground"), "yellow");
  EXPECT_EQ(t.screentwo->time_label->cget("-foreground"), "yellow");

  // A pause left by moving on ends with it.
  press_keys_in_control_window({"space", "Right"});
  EXPECT_FALSE(t.pause_value);
  EXPECT_EQ(t.screentwo->time_label->cget("-foreground"), "yellow");
}

}  // namespace
}  // namespace kelvo::test
