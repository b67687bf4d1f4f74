// The time-up look on both windows, the overtime count, and what time-up withdraws.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

// Most runs here open on an event of zero minutes, so time-up is reached inside open() with no
// tick counted; the last test gets there by counting a one-minute event down. From then on
// overtime_ticks steps the overtime and next_event is the way out of it. The checks read the
// labels, fonts, key bindings and pending callbacks that result. A test with a table opens a new
// run for each row and drops it with timer.reset() before the next.
class TimeUp : public RunTimerTest {};

std::string shown() { return TimerScreenOne::time_str->get(); }

TEST_F(TimeUp, EachLabelModeShowsTheTimeUpLookOnBothWindowsAndMovingOnUndoesIt) {
  struct Case {
    std::string mode;
    std::vector<std::string> counting, time_up;
  };
  // Time-up adds the title where the mode leaves it out but never the next label, so the
  // fullscreen row goes from the time alone to title and time.
  const Case cases[] = {
      {"Title, Time, Next", {"title", "time", "next"}, {"title", "time", "next"}},
      {"Title and Time", {"title", "time"}, {"title", "time"}},
      {"Time and Next", {"time", "next"}, {"title", "time", "next"}},  // the title comes in above the time
      {"Time Only - Fullscreen", {"time"}, {"title", "time"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Settings settings;
    settings.selected_labels = c.mode;
    TimerScreenOne& t = open({{"Break", 0}, {"Talk", 5}}, settings);  // no time at all: time-up at once
    TimerScreenTwo& two = *t.screentwo;
    // References to one window's widgets, so the same checks run on the control window and the
    // presentation window.
    struct Window {
      const tk::Toplevel& top;
      tk::Label &title, &time, &next;
    };
    const Window windows[] = {{*t.timer_one, *t.title_label, *t.time_label, *t.next_label},
                              {*two.timer_two, *two.title_label, *two.time_label, *two.next_label}};

    EXPECT_EQ(TimerScreenOne::event_title->get(), "TIME IS UP");
    EXPECT_EQ(t.title_label_font->size(), t.title_font_size);
    // The default settings put no sign before the overtime, so the time font keeps its full size
    // here; with "+" it would be 15 smaller, as the next test shows.
    EXPECT_EQ(t.time_label_font->size(), t.time_font_size);
    for (const Window& w : windows) {
      EXPECT_EQ(packed(w.top, w.title, w.time, w.next), c.time_up);
      EXPECT_EQ(w.title.cget("-background"), "red");
      EXPECT_EQ(w.title.cget("-foreground"), "white");
      EXPECT_EQ(w.time.cget("-background"), "black");
      EXPECT_EQ(w.time.cget("-foreground"), "red");
      EXPECT_EQ(w.next.cget("-background"), t.timer_foreground);  // the next label keeps its look
    }

    t.next_event(t.increment);
    EXPECT_EQ(TimerScreenOne::event_title->get(), "Talk");
    EXPECT_EQ(t.time_label_font->size(), t.time_font_size);
    for (const Window& w : windows) {
      EXPECT_EQ(packed(w.top, w.title, w.time, w.next), c.counting);
      // Back in the counting look, the title and next labels have the theme colour on the timer
      // foreground, and the time label has the two swapped.
      EXPECT_EQ(w.title.cget("-background"), t.timer_foreground);
      EXPECT_EQ(w.title.cget("-foreground"), t.selected_theme);
      EXPECT_EQ(w.time.cget("-background"), t.selected_theme);
      EXPECT_EQ(w.time.cget("-foreground"), t.timer_foreground);
      EXPECT_EQ(w.next.cget("-background"), t.timer_foreground);
      EXPECT_EQ(w.next.cget("-foreground"), t.selected_theme);
    }
    // The references taken from this run are not used past this point.
    timer.reset();
  }
}

TEST_F(TimeUp, TheOvertimeCountsUpBehindTheSignInASmallerFont) {
  struct Case {
    std::string sign;
    std::vector<std::string> texts;
    int smaller_by;
  };
  const Case cases[] = {
      {"+", {"+00:00", "+00:01", "+00:02"}, 15},
      {"None", {"00:00", "00:01", "00:02"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sign);
    Settings settings;
    settings.time_up_sign = c.sign;
    TimerScreenOne& t = open({{"Break", 0}}, settings);
    std::vector<std::string> texts{shown()};
    for (int i = 0; i < 2; ++i) {
      overtime_ticks(1);
      texts.push_back(shown());
    }
    EXPECT_EQ(texts, c.texts);
    // Opening shows 00:00 and two ticks bring 00:02, so the counter stands at 3, one past the
    // second on display.
    EXPECT_EQ(t.time_up_t, 3);
    EXPECT_EQ(t.time_label_font->size(), t.time_font_size - c.smaller_by);
    // Each overtime tick arms just one successor; a second callback would mean two chains counting
    // at once.
    EXPECT_EQ(pending_callbacks(), 1u);
    timer.reset();
  }
}

TEST_F(TimeUp, AFlashingTitleTurnsRedAndWhiteEachSecondOnBothWindows) {
  struct Case {
    std::string flash;
    std::vector<std::string> colours;  // per overtime tick
  };
  // The first colour is read straight after opening, the other three after one tick each. The
  // background stays red, so a red foreground hides the text for that second.
  const Case cases[] = {
      {"Yes", {"red", "white", "red", "white"}},
      {"No", {"white", "white", "white", "white"}},
      {"yes", {"white", "white", "white", "white"}},  // compared exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flash);
    Settings settings;
    settings.flash_time_up = c.flash;
    TimerScreenOne& t = open({{"Break", 0}}, settings);
    std::vector<std::string> colours{t.title_label->cget("-foreground")};
    EXPECT_EQ(t.screentwo->title_label->cget("-foreground"), colours.back());
    for (int i = 0; i < 3; ++i) {
      overtime_ticks(1);
      colours.push_back(t.title_label->cget("-foreground"));
      EXPECT_EQ(t.screentwo->title_label->cget("-foreground"), colours.back());
    }
    EXPECT_EQ(colours, c.colours);
    EXPECT_EQ(t.title_label->cget("-background"), "red");
    timer.reset();
  }
}

TEST_F(TimeUp, PauseAndAdjustmentAreWithdrawnWhileNavigationStays) {
  // Opens on index 1, the Break in the middle, so there is an event to go to on either side.
  TimerScreenOne& t = open({{"A", 5}, {"Break", 0}, {"C", 5}}, {}, 1);
  EXPECT_FALSE(key_bound(*t.timer_one, "<space>"));
  EXPECT_EQ(state_of(*t.pause_button), "disabled");
  EXPECT_EQ(state_of(*t.add_button), "disabled");
  EXPECT_EQ(state_of(*t.subtract_button), "disabled");
  // Tk still runs a bound script on a disabled widget, so the binding has to be gone as well as
  // the state changed.
  EXPECT_FALSE(key_bound(*t.subtract_button, "<Button-1>"));
  EXPECT_EQ(state_of(*t.previous_button), "active");
  EXPECT_EQ(state_of(*t.next_button), "active");
  EXPECT_TRUE(key_bound(*t.timer_one, "<Left>"));
  EXPECT_TRUE(key_bound(*t.timer_one, "<Right>"));

  ASSERT_FALSE(t.time_up_run.empty());
  t.next_event(t.increment);
  EXPECT_TRUE(key_bound(*t.timer_one, "<space>"));
  EXPECT_EQ(state_of(*t.pause_button), "active");
  EXPECT_EQ(t.pause_button->cget("-text"), "PAUSE");
  EXPECT_EQ(state_of(*t.add_button), "active");
  EXPECT_EQ(state_of(*t.subtract_button), "active");
  EXPECT_TRUE(key_bound(*t.subtract_button, "<Button-1>"));
  // Tcl's "after info" raises an error for an id that is no longer pending, so the throw shows the
  // cancellation.
  EXPECT_THROW(interp().call({"after", "info", t.time_up_run}), tk::TclError);  // the overtime tick is cancelled
  EXPECT_EQ(pending_callbacks(), 1u);
}

TEST_F(TimeUp, TheLastEventStaysInOvertimeUntilClosed) {
  TimerScreenOne& t = open({{"A", 1}});
  count_ticks(60);
  ASSERT_FALSE(t.time_up_run.empty());
  overtime_ticks(100);
  // The 60th tick ends the one-minute event at 00:00, and 100 overtime seconds after it read
  // 01:40.
  EXPECT_EQ(shown(), "01:40");
  EXPECT_EQ(pending_callbacks(), 1u);
}

}  // namespace
}  // namespace kelvo::test
