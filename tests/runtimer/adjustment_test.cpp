// Adding and taking away whole minutes through the two menus.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/run_state_check.h"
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

namespace kelvo::test {
namespace {

class OneKeyAdjustment : public RunTimerTest {};

TEST_F(OneKeyAdjustment, PlusAndMinusAndTheKeypadsOwnChangeOneMinuteAtOnce) {
  struct Case {
    std::string mode;
    std::string key;
    std::string next_shown;  // the tick after the key, the first tick having shown the start
    int given;               // seconds recorded as given
  };
  const Case cases[] = {
      {"Count Down", "plus", "05:59", 360},  {"Count Down", "KP_Add", "05:59", 360},
      {"Count Down", "minus", "03:59", 240}, {"Count Down", "KP_Subtract", "03:59", 240},
      {"Count Up", "plus", "00:01", 360},    {"Count Up", "minus", "00:01", 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.key);
    Settings settings;
    settings.selected_mode = c.mode;
    TimerScreenOne& t = open({{"Talk", 5}, {"Next", 5}}, settings);
    press_keys_in_control_window({c.key});
    EXPECT_EQ(t.time_given, c.given);
    count_ticks(1);
    EXPECT_EQ(TimerScreenOne::time_str->get(), c.next_shown);
    count_ticks(10);
    t.next_event(t.increment);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].time_given, Value(c.given));
    EXPECT_EQ(records()[0].time_used, Value(12));
    timer->timer_destroy();
    store->delete_analysis(date);
  }
}

// A one-minute event run 60 seconds, then 20 seconds over: a minute added covers the overtime
// and counts the 40 seconds left of it.
TEST_F(OneKeyAdjustment, AMinuteAddedInOvertimeCountsTheRestOfItAgain) {
  struct Case {
    std::string mode;
    std::string shown_at_once;  // count-down: what is left; count-up: what is counted
  };
  for (const Case& c : {Case{"Count Down", "00:40"}, Case{"Count Up", "01:20"}}) {
    SCOPED_TRACE(c.mode);
    Settings settings;
    settings.selected_mode = c.mode;
    TimerScreenOne& t = open({{"Talk", 1}, {"Next", 5}}, settings);
    count_ticks(60);  // the last one starts the overtime, showing 00:00
    overtime_ticks(19);
    ASSERT_EQ(TimerScreenOne::time_str->get(), "00:19");
    ASSERT_EQ(TimerScreenOne::event_title->get(), "TIME IS UP");
    press_keys_in_control_window({"plus"});
    EXPECT_EQ(TimerScreenOne::time_str->get(), c.shown_at_once);
    EXPECT_EQ(TimerScreenOne::event_title->get(), "Talk");
    EXPECT_EQ(t.pause_button->cget("-text"), "PAUSE");
    EXPECT_EQ(state_of(*t.pause_button), "active");
    EXPECT_EQ(t.time_label->cget("-background"), "navy");
    EXPECT_EQ(t.screentwo->time_label->cget("-foreground"), "yellow");
    count_ticks(4);
    t.next_event(t.increment);
    // 60 counted, 20 over and 5 counted again, all within the two minutes given.
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].time_given, Value(120));
    EXPECT_EQ(records()[0].time_used, Value(85));
    EXPECT_EQ(records()[0].extra_time, Value(0));
    timer->timer_destroy();
    store->delete_analysis(date);
  }
}

TEST_F(OneKeyAdjustment, OverAMinuteOverTheAddedMinuteLeavesTheOvertimeRunning) {
  TimerScreenOne& t = open({{"Talk", 1}, {"Next", 5}});
  count_ticks(60);
  overtime_ticks(89);
  ASSERT_EQ(TimerScreenOne::time_str->get(), "01:29");
  press_keys_in_control_window({"KP_Add"});
  overtime_ticks(1);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "00:30");
  EXPECT_EQ(TimerScreenOne::event_title->get(), "TIME IS UP");
  t.next_event(t.increment);
  // 60 counted and 91 over: the minute added takes 60 of them.
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].time_given, Value(120));
  EXPECT_EQ(records()[0].time_used, Value(151));
  EXPECT_EQ(records()[0].extra_time, Value(31));
}

TEST_F(OneKeyAdjustment, AMinuteTakenAwayInOvertimeIsOvertime) {
  TimerScreenOne& t = open({{"Talk", 5}, {"Next", 5}});
  count_ticks(300);
  overtime_ticks(9);
  press_keys_in_control_window({"minus"});
  overtime_ticks(1);
  EXPECT_EQ(TimerScreenOne::time_str->get(), "01:10");
  t.next_event(t.increment);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].time_given, Value(240));
  EXPECT_EQ(records()[0].time_used, Value(311));
  EXPECT_EQ(records()[0].extra_time, Value(71));
}

// Minutes stop at the largest allowance the store takes (35791394 minutes): the + key and the
// add menu give what still fits, and the status line says so for ten counted seconds.
TEST_F(OneKeyAdjustment, AddedMinutesStopAtTheLargestAllowanceWithANoticeOnTheStatusLine) {
  const int most = static_cast<int>(max_allowance_seconds);
  const std::string notice = "No more minutes added: an event is given at most 35791394 minutes.";
  struct Case {
    const char* what;
    int minutes;        // the event's allowance
    const char* added;  // the + key, or an entry of the add menu
    int given;          // seconds given after it
    bool told;
  };
  const Case cases[] = {
      {"+ at the largest allowance", 35791394, "plus", most, true},
      {"+ a minute below it", 35791393, "plus", most, false},
      {"5 from the menu, 3 below it", 35791391, "5", most, true},
      {"5 from the menu, 5 below it", 35791389, "5", most, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimerScreenOne& t = open({{"Talk", c.minutes}, {"Next", 5}});
    if (std::string(c.added) == "plus") {
      press_keys_in_control_window({"plus"});
    } else {
      choose(*t.add_menu, c.added);
    }
    EXPECT_EQ(t.time_given, c.given);
    EXPECT_EQ(t.brief_notice(), c.told ? notice : "");
    EXPECT_EQ(t.status_text->get() == notice, c.told) << t.status_text->get();
    if (c.told) {
      press_keys_in_control_window({"plus"});  // refused again, the time as it was
      EXPECT_EQ(t.time_given, most);
      count_ticks(TimerScreenOne::notice_seconds - 1);
      EXPECT_EQ(t.status_text->get(), notice);
      count_ticks(1);
      EXPECT_EQ(t.brief_notice(), "");
      EXPECT_EQ(t.status_text->get(), t.status_line());
    }
    count_ticks(11);
    t.next_event(t.increment);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].time_given, Value(c.given));
    timer->timer_destroy();
    store->delete_analysis(date);
  }
}

// In overtime too: a minute that would go beyond the largest allowance is not added.
TEST_F(OneKeyAdjustment, AMinuteBeyondTheLargestAllowanceIsNotAddedInOvertime) {
  TimerScreenOne& t = open({{"Talk", 1}, {"Next", 5}});
  count_ticks(60);
  overtime_ticks(5);
  ASSERT_TRUE(t.in_time_up);
  t.time_given = static_cast<int>(max_allowance_seconds);  // as if that many minutes had been added
  press_keys_in_control_window({"plus"});
  EXPECT_TRUE(t.in_time_up);
  EXPECT_EQ(t.time_given, static_cast<int>(max_allowance_seconds));
  EXPECT_EQ(t.status_text->get(), "No more minutes added: an event is given at most 35791394 minutes.");
}

}  // namespace
}  // namespace kelvo::test
