// Adding and taking away whole minutes through the two menus.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

class Adjustment : public RunTimerTest {};

std::string shown() { return TimerScreenOne::time_str->get(); }

// The entry of the menu with this label, chosen as a click would choose it.
void choose(tk::Menu& menu, const std::string& label) {
  std::vector<std::string> labels = menu_labels(menu);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] == label) {
      menu.invoke(static_cast<int>(i));
      return;
    }
  }
  ADD_FAILURE() << "no entry " << label;
}

TEST_F(Adjustment, TheSubtractMenuOffersStepsOfAQuarterOfTheWholeMinutes) {
  struct Case {
    int whole_minutes;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {0, {"0"}},
      {1, {"0"}},  // half of them is no minute
      {2, {"1"}},
      {3, {"1"}},  // a quarter of them is no minute
      {4, {"4", "3", "2", "1"}},
      {5, {"5", "4", "3", "2", "1"}},
      {8, {"8", "6", "4", "2"}},
      {9, {"9", "7", "5", "3", "1"}},
      {10, {"10", "8", "6", "4", "2"}},
      {15, {"15", "12", "9", "6", "3"}},
      {20, {"20", "15", "10", "5"}},
      {30, {"30", "23", "16", "9", "2"}},
      {60, {"60", "45", "30", "15"}},
  };
  TimerScreenOne& t = open({{"Intro", 90}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whole_minutes);
    t.event_time = c.whole_minutes * 60 + 59;  // the seconds part does not count
    t.pre_subtract_time();
    ASSERT_TRUE(t.subtract_menu);
    EXPECT_EQ(t.subtract_button->cget("-menu"), t.subtract_menu->path());
    EXPECT_EQ(menu_labels(*t.subtract_menu), c.options);
    EXPECT_EQ(t.subract_option->get(), 0);
  }
}

TEST_F(Adjustment, TakingAwayTheWholeMinutesLeavesTheSecondsAndKeepsTheCaption) {
  TimerScreenOne& t = open({{"Intro", 5}});
  t.event_time = 270;
  int given = t.time_given;
  t.pre_subtract_time();
  ASSERT_EQ(menu_labels(*t.subtract_menu), (std::vector<std::string>{"4", "3", "2", "1"}));
  choose(*t.subtract_menu, "4");
  EXPECT_EQ(t.event_time, 30);
  EXPECT_EQ(t.time_given, given - 240);
  EXPECT_EQ(t.subtract_text->get(), "SUBTRACT TIME -");
  count_ticks(1);
  EXPECT_EQ(shown(), "00:30");
}

TEST_F(Adjustment, UnderTwoMinutesOnlyZeroIsOfferedAndChangesNothing) {
  TimerScreenOne& t = open({{"Intro", 5}});
  t.event_time = 100;
  int given = t.time_given;
  t.pre_subtract_time();
  choose(*t.subtract_menu, "0");
  EXPECT_EQ(t.event_time, 100);
  EXPECT_EQ(t.time_given, given);
}

TEST_F(Adjustment, FiveMinutesAddedAfterTwentySecondsShowOnTheNextTick) {
  TimerScreenOne& t = open({{"Intro", 1}});
  count_ticks(40);
  ASSERT_EQ(shown(), "00:20");
  choose(*t.add_menu, "5");
  EXPECT_EQ(t.add_option->get(), 5);
  EXPECT_EQ(shown(), "00:20");  // the tick shows it, not the menu
  count_ticks(1);
  EXPECT_EQ(shown(), "05:19");
  EXPECT_EQ(t.time_given, 60 + 300);
}

TEST_F(Adjustment, InCountUpTheMenuFollowsTheTargetAndALowerTargetEndsTheCount) {
  Settings settings;
  settings.selected_mode = "Count Up";
  TimerScreenOne& t = open({{"Intro", 10}}, settings);
  count_ticks(8 * 60 - 1);
  ASSERT_EQ(shown(), "07:59");
  t.pre_subtract_time();
  EXPECT_EQ(menu_labels(*t.subtract_menu), (std::vector<std::string>{"10", "8", "6", "4", "2"}));
  choose(*t.subtract_menu, "4");
  EXPECT_EQ(t.event_time, 360);
  EXPECT_EQ(t.time_given, 360);
  count_ticks(1);
  EXPECT_FALSE(t.time_up_run.empty());
  EXPECT_EQ(TimerScreenOne::event_title->get(), t.time_up_text);
}

TEST_F(Adjustment, TimeAddedWhilePausedShowsWhenTheCountResumes) {
  TimerScreenOne& t = open({{"Intro", 1}});
  t.pause_event();
  choose(*t.add_menu, "10");
  count_ticks(1);  // the pending tick fires during the pause
  EXPECT_EQ(shown(), "01:00");
  t.pause_event();
  EXPECT_EQ(shown(), "10:59");
}

}  // namespace
}  // namespace kelvo::test
