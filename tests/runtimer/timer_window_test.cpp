// The control and presentation windows as construction leaves them, and event sequencing.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/display_rules.h"
#include "platform/window_manager.h"
#include "tests/runtimer/timer_fixture.h"

namespace kelvo::test {
namespace {

class TimerWindow : public RunTimerTest {};

// Lists the direct children of the root window that are their own toplevel. Tests compare the list
// before and after to see whether a timer left a window behind.
std::vector<std::string> toplevels() {
  std::vector<std::string> out;
  for (const std::string& child : interp().split_list(interp().call({"winfo", "children", "."}))) {
    if (interp().call({"winfo", "toplevel", child}) == child) out.push_back(child);
  }
  return out;
}

// A plain TEST, since the rule is called directly and needs no window. The cases stand on both
// sides of the lower boundaries, so a wrong comparison shows: 1525 gives 330 and 80 but 1524 gives
// 300 and 70, and 1250 gives 300 and 70 but 1249 gives 250 and 60.
TEST(FontSizeRule, SizesChangeAtTheScreenWidthBoundaries) {
  struct Case {
    int width;
    bool keep_full_hd;
    int time_size, title_size;
  };
  const Case cases[] = {
      // Above full HD the top row grows with the width: 330 and 80 × width / 1920, rounded down.
      {3840, false, 660, 160},  // 4K: twice full HD
      {3360, false, 577, 140},  // 577.5 and 140
      {2560, false, 440, 106},  // 106.67
      {1921, false, 330, 80},   // 330.17 and 80.04: the first pixel above full HD
      // Kept at full-HD size: the table's top row on any wider screen.
      {3840, true, 330, 80},
      {1921, true, 330, 80},
      // Up to full HD the table, whether kept or not.
      {1920, false, 330, 80},
      {1920, true, 330, 80},
      {1525, false, 330, 80},  // narrowest screen with the largest sizes
      {1524, false, 300, 70},
      {1524, true, 300, 70},
      {1250, false, 300, 70},  // narrowest with the middle sizes
      {1249, false, 250, 60},
      {0, false, 250, 60},
  };
  for (const Case& c : cases) {
    FontSizes sizes = font_sizes_for_screen_width(c.width, c.keep_full_hd);
    EXPECT_EQ(sizes.time_font_size, c.time_size) << c.width << (c.keep_full_hd ? " kept" : "");
    EXPECT_EQ(sizes.title_font_size, c.title_size) << c.width << (c.keep_full_hd ? " kept" : "");
  }
}

// The mode decides two things that must agree: which labels are packed, in the same order on both
// windows, and which fonts get a size. A label that is left out still exists, with its font and
// variable connected.
TEST_F(TimerWindow, EachLabelModePacksItsLabelsOnBothWindowsAndSizesOnlyTheirFonts) {
  struct Case {
    std::string mode;
    std::vector<std::string> packed;
    bool title_sized, next_sized;
  };
  const Case cases[] = {
      {"Title, Time, Next", {"title", "time", "next"}, true, true},
      {"Title and Time", {"title", "time"}, true, false},
      {"Time and Next", {"time", "next"}, false, true},
      {"Time Only - Fullscreen", {"time"}, false, false},
      {"time only - fullscreen", {"time"}, false, false},  // modes compare exactly: unknown, so time alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Settings settings;
    settings.selected_labels = c.mode;
    TimerScreenOne& t = open({{"Intro", 5}, {"Talk", 10}}, settings);
    TimerScreenTwo& two = *t.screentwo;
    EXPECT_EQ(packed(*t.timer_one, *t.title_label, *t.time_label, *t.next_label), c.packed);
    EXPECT_EQ(packed(*two.timer_two, *two.title_label, *two.time_label, *two.next_label), c.packed);
    EXPECT_EQ(t.time_label_font->size(), t.time_font_size);
    // The title and next fonts share one size, title_font_size. In "Title and Time" the title font
    // has that size and the next font stays at 0, which shows that it was not sized.
    EXPECT_EQ(t.title_label_font->size(), c.title_sized ? t.title_font_size : 0);
    EXPECT_EQ(t.next_label_font->size(), c.next_sized ? t.title_font_size : 0);
    // Both windows draw with the same three fonts and texts.
    EXPECT_EQ(two.time_label->cget("-font"), t.time_label_font->name());
    EXPECT_EQ(two.title_label->cget("-font"), t.title_label_font->name());
    EXPECT_EQ(two.next_label->cget("-font"), t.next_label_font->name());
    // The variables are static members of TimerScreenOne, so labels on both windows name the same
    // Tcl variable and one assignment changes both texts.
    EXPECT_EQ(two.time_label->cget("-textvariable"), TimerScreenOne::time_str->name());
    EXPECT_EQ(two.title_label->cget("-textvariable"), TimerScreenOne::event_title->name());
    EXPECT_EQ(two.next_label->cget("-textvariable"), TimerScreenOne::next_title->name());
    // Without this, the next open would build its timer while this one still exists, and both
    // would write to the same static variables.
    timer.reset();
  }
}

// The horizontal offset equals the configured width of the main display, so a width of 1440 puts
// the window at +1440+0. The sizes come from the settings, not from the screen the test runs on.
TEST_F(TimerWindow, ThePresentationWindowIsBorderlessOnTheDisplayRightOfTheMainOne) {
  struct Case {
    int width, height;
    std::string geometry;
  };
  const Case cases[] = {{1440, 900, "1440x900+1440+0"}, {1920, 1080, "1920x1080+1920+0"}};
  for (const Case& c : cases) {
    Settings settings;
    settings.screen_width = c.width;
    settings.screen_height = c.height;
    TimerScreenOne& t = open({{"Intro", 5}}, settings);
    tk::Toplevel& two = *t.screentwo->timer_two;
    // Tk applies geometry and mapping in its event loop, so the window's state is read only after
    // an update.
    interp().update();
    EXPECT_EQ(two.geometry(), c.geometry);
    EXPECT_TRUE(two.overrideredirect());
    EXPECT_EQ(two.title(), "Timer");
    EXPECT_EQ(two.state(), "normal");
    timer.reset();
  }
}

TEST_F(TimerWindow, TheControlWindowIsZoomedAndTitledTimer) {
  TimerScreenOne& t = open({{"Intro", 5}});
  EXPECT_EQ(t.timer_one->title(), "Timer");
  // Zooming is carried out by the window manager at some later moment, so the test polls instead
  // of checking once.
  EXPECT_TRUE(pump_until([&] { return platform::is_zoomed(*t.timer_one); }));
}

// Disabling the extended screen hides the second window but does not remove it: its labels must
// still exist and take the colours and fonts, because the timer goes on updating them after a
// move.
TEST_F(TimerWindow, ADisabledExtendedScreenLeavesThePresentationWindowWithdrawnButFollowing) {
  Settings settings;
  settings.extend_screen = "disable";
  TimerScreenOne& t = open({{"Intro", 5}, {"Talk", 10}}, settings);
  TimerScreenTwo& two = *t.screentwo;
  interp().update();
  ASSERT_TRUE(two.timer_two->exists());
  EXPECT_EQ(two.timer_two->state(), "withdrawn");
  t.next_event(t.increment);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Talk");
  EXPECT_EQ(two.time_label->cget("-background"), t.selected_theme);
  EXPECT_EQ(two.title_label->cget("-foreground"), t.selected_theme);
  // The size is changed on the control window's font object and read through the font name the
  // hidden window's label uses, which proves that the font is shared and not copied.
  t.time_label_font->size(40);
  EXPECT_EQ(interp().call({"font", "actual", two.time_label->cget("-font"), "-size"}), "40");
}

TEST_F(TimerWindow, TheButtonBarHoldsItsButtonsInOrderWithTheirCaptions) {
  TimerScreenOne& t = open({{"Intro", 5}, {"Talk", 10}});
  std::vector<std::string> captions;
  for (const std::string& button : interp().split_list(interp().call({"pack", "slaves", t.button_bar->path()}))) {
    // The subtract button takes its caption from a variable, so its text is read there; the other
    // buttons are asked for their -text.
    captions.push_back(button == t.subtract_button->path() ? t.subtract_text->get()
                                                           : interp().call({button, "cget", "-text"}));
  }
  EXPECT_EQ(captions,
            (std::vector<std::string>{"PAUSE", "<< PREVIOUS", "NEXT >>", "ADD TIME +", "SUBTRACT TIME -", "CLOSE"}));
  EXPECT_EQ(interp().call({"pack", "info", t.button_bar->path()}).find("-side bottom") != std::string::npos, true);
  // The bar is packed at the bottom, where a menu opening downwards would have little room.
  EXPECT_EQ(t.add_button->cget("-direction"), "above");
}

TEST_F(TimerWindow, TheAddMenuOffersThirtyDownToFiveMinutesWithNoneChosen) {
  TimerScreenOne& t = open({{"Intro", 5}});
  EXPECT_EQ(t.add_button->cget("-menu"), t.add_menu->path());
  EXPECT_EQ(menu_labels(*t.add_menu), (std::vector<std::string>{"30", "25", "20", "15", "10", "5"}));
  // Each entry writes its own label as the value into the one shared variable, so choosing "15"
  // sets add_option to 15.
  for (int i = 0; i < t.add_menu->entry_count(); ++i) {
    EXPECT_EQ(t.add_menu->entry_cget(i, "-value"), t.add_menu->entry_cget(i, "-label"));
    EXPECT_EQ(t.add_menu->entry_cget(i, "-variable"), t.add_option->name());
  }
  // Zero is the value of no entry, so none appears chosen.
  EXPECT_EQ(t.add_option->get(), 0);
}

TEST_F(TimerWindow, TheSubtractMenuStartsWithOneTwoThreeUnderItsCaption) {
  TimerScreenOne& t = open({{"Intro", 5}});
  EXPECT_EQ(t.subtract_button->cget("-textvariable"), t.subtract_text->name());
  EXPECT_EQ(t.subtract_text->get(), "SUBTRACT TIME -");
  EXPECT_EQ(menu_labels(t.subtract_button->menu()), (std::vector<std::string>{"1", "2", "3"}));
  // A binding on the widget itself runs before Tk's class binding, which posts the menu, so it can
  // act before the entries are seen.
  EXPECT_TRUE(key_bound(*t.subtract_button, "<Button-1>"));
}

// Start 2 of four events must select C, its three minutes and D as the next title. An index
// counted from 1, or the row's id 3 taken for its position, would show another event.
TEST_F(TimerWindow, TheFirstEventShownIsTheOneAtElementZeroOfTheSelectedRow) {
  TimerScreenOne& t = open({{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}}, {}, 2);
  EXPECT_EQ(t.index, 2);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "C");
  EXPECT_EQ(TimerScreenOne::time_str->get(), "03:00");
  EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: D");
  // The whole row is kept, not just its position: here {2, 3, "C", 3, "talks"}.
  EXPECT_EQ(t.start_event, schedule_of({{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}})[2]);
  EXPECT_EQ(t.time_used, 1);  // the first tick ran at once
}

// Key and button must agree at both ends of the schedule, because a key left bound there would ask
// for an event that does not exist. An enabled button has the state "active" here, not Tk's
// "normal", so the states are compared with that word.
TEST_F(TimerWindow, NavigationFollowsThePositionInTheSchedule) {
  struct Case {
    const char* where;
    std::vector<Entry> events;
    int start;
    bool left, right;
    std::string previous_state, next_state, next_text;
  };
  const std::vector<Entry> three{{"A", 1}, {"B", 2}, {"C", 3}};
  const Case cases[] = {
      {"only entry", {{"A", 1}}, 0, false, false, "disabled", "disabled", "NEXT: NONE"},
      {"first of several", three, 0, false, true, "disabled", "active", "NEXT: B"},
      {"in between", three, 1, true, true, "active", "active", "NEXT: C"},
      {"last of several", three, 2, true, false, "active", "disabled", "NEXT: NONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    TimerScreenOne& t = open(c.events, {}, c.start);
    EXPECT_EQ(key_bound(*t.timer_one, "<Left>"), c.left);
    EXPECT_EQ(key_bound(*t.timer_one, "<Right>"), c.right);
    EXPECT_EQ(state_of(*t.previous_button), c.previous_state);
    EXPECT_EQ(state_of(*t.next_button), c.next_state);
    EXPECT_EQ(TimerScreenOne::next_title->get(), c.next_text);
    EXPECT_EQ(state_of(*t.pause_button), "active");
    timer.reset();
  }
}

TEST_F(TimerWindow, NextAndPreviousButtonsMoveOneEventAndSwapTheNavigation) {
  TimerScreenOne& t = open({{"A", 1}, {"B", 2}});
  // Runs the button's command as a click would, without needing the pointer or the focus.
  t.next_button->invoke();
  EXPECT_EQ(t.index, 1);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "B");
  EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: NONE");
  EXPECT_EQ(state_of(*t.previous_button), "active");
  EXPECT_EQ(state_of(*t.next_button), "disabled");
  EXPECT_TRUE(key_bound(*t.timer_one, "<Left>"));
  EXPECT_FALSE(key_bound(*t.timer_one, "<Right>"));
  t.previous_button->invoke();
  EXPECT_EQ(t.index, 0);
  EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: B");
  // Each move has to cancel the tick of the event it leaves. After two moves, a higher count would
  // mean that an old chain is still counting beside the new one.
  EXPECT_EQ(pending_callbacks(), 1u);  // only the new event's tick
}

// The allowance may be an integer, a text or a real, as long as it amounts to a whole number of
// minutes. There is no hours field, so 120 gives "120:00".
TEST_F(TimerWindow, TheAllowanceIsShownInMinutesAndSecondsOnLoading) {
  struct Case {
    Value minutes;
    std::string shown;
  };
  const Case cases[] = {
      {5, "05:00"},     {120, "120:00"},  // minutes are not limited to two digits
      {" 7 ", "07:00"},                   // text spelling a whole number
      {"+2", "02:00"},  {3.0, "03:00"},   // a real without fraction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes.repr());
    TimerScreenOne& t = open({{"Intro", c.minutes}});
    EXPECT_EQ(TimerScreenOne::time_str->get(), c.shown);
    // For 5 minutes time_given is 300 and event_time already 299, while the label still reads
    // "05:00": the display shows the time from before the first second was taken off.
    EXPECT_EQ(t.time_given, t.event_time + 1);  // the first tick counted one second
    timer.reset();
  }
}

// The refused values include a fraction, an empty text, no value at all and "1e3", which is
// rejected as text although it could be read as 1000. The real 3.0 is accepted in the test above,
// so it is the fraction in 2.5 that matters, not the type.
TEST_F(TimerWindow, AnAllowanceThatIsNoWholeNumberStopsTheMoveNamingTitleAndValue) {
  const Value cases[] = {"abc", 2.5, "", Value(), "5 min", "1e3"};
  for (const Value& bad : cases) {
    SCOPED_TRACE(bad.repr());
    // The bad allowance belongs to the second event, so the timer opens normally and only the move
    // fails.
    TimerScreenOne& t = open({{"Intro", 5}, {"Keynote", bad}});
    try {
      // Called directly and not through the button, so that the exception arrives in this test's
      // catch.
      t.next_event(t.increment);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      std::string message = e.what();
      EXPECT_NE(message.find("\"Keynote\""), std::string::npos) << message;
      EXPECT_NE(message.find(bad.repr()), std::string::npos) << message;
    }
    EXPECT_EQ(pending_callbacks(), 0u);  // the previous event's tick is cancelled, nothing counts
    timer.reset();
  }
}

// When a constructor throws, the object's destructor does not run, so whatever was made up to that
// point has to be undone during construction itself. The window list and the callback count show
// that nothing remains.
TEST_F(TimerWindow, AFirstEventThatCannotBeLoadedLeavesNoWindowBehind) {
  std::vector<std::string> before = toplevels();
  EXPECT_THROW(open({{"Keynote", "soon"}}), std::invalid_argument);
  EXPECT_EQ(toplevels(), before);
  EXPECT_EQ(pending_callbacks(), 0u);
}

// Unlike a start past the end, which is accepted, a negative one is an error. The unchanged window
// list shows that the refused timer left none behind.
TEST_F(TimerWindow, ANegativeStartIsRefusedBeforeAnyWindowExists) {
  std::vector<std::string> before = toplevels();
  try {
    open_entries({-1}, schedule_of({{"A", 1}}));
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("must not be negative"), std::string::npos) << e.what();
  }
  EXPECT_EQ(toplevels(), before);
}

// Start 2 with two events is the first position past the end. The timer opens with empty texts and
// arms no tick, so there is no callback for a test to cancel or count.
TEST_F(TimerWindow, AStartPastTheEndLoadsNothing) {
  TimerScreenOne& t = open({{"A", 1}, {"B", 2}}, {}, 2);
  EXPECT_EQ(t.index, 2);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "");
  EXPECT_EQ(TimerScreenOne::time_str->get(), "");
  EXPECT_EQ(pending_callbacks(), 0u);
  // No navigation is set for a position past the end: both keep the state they were made in.
  EXPECT_EQ(state_of(*t.previous_button), "disabled");
  EXPECT_EQ(state_of(*t.next_button), "disabled");
}

// The titles hold characters that Tcl treats specially: a command in brackets, an unbalanced
// brace, a variable and a trailing backslash. Pasted into a script, "[exit 7]" would end the test
// program instead of being shown.
TEST_F(TimerWindow, TitlesFromTheScheduleAreShownLiterally) {
  TimerScreenOne& t = open({{"[exit 7]", 1}, {"{", 1}, {"$env(HOME) \\", 1}});
  EXPECT_EQ(TimerScreenOne::event_title->get(), "[exit 7]");
  EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: {");
  t.next_event(t.increment);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "{");
  EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: $env(HOME) \\");
  interp().update();  // the labels redraw from the variables
  // Reads the variable by name inside the interpreter, so the check covers the text Tcl holds and
  // not only what the C++ wrapper returns.
  EXPECT_EQ(interp().call({"set", t.title_label->cget("-textvariable")}), "{");
}

// Destroying the object has to do the cleaning up even if nobody closed the timer first. A tick
// left armed would later call into an object that no longer exists.
TEST_F(TimerWindow, ReleasingATimerThatWasNotClosedCancelsItsTickAndDestroysItsWindows) {
  std::vector<std::string> before = toplevels();
  open({{"A", 1}});
  EXPECT_EQ(pending_callbacks(), 1u);
  timer.reset();
  EXPECT_EQ(pending_callbacks(), 0u);
  EXPECT_EQ(toplevels(), before);
}

}  // namespace
}  // namespace kelvo::test
