// What the operator and the audience see of the schedule timer, read back from Tk for each
// label mode in each state and compared with the values written out here: one table for the
// control window, one for the presentation window.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window_manager.h"
#include "tests/runtimer/timer_fixture.h"
#include "tests/support/widget_look.h"

namespace kelvo::test {
namespace {

// Font sizes by the width of the X screen the time label is on (see Screen). ctest also runs
// these tests on 1524 and 1249 pixel wide screens.
const Screen screens[] = {
    {3360, 330, 80, 1440, 900},  // the default test screen: two monitors side by side
    {1524, 300, 70, 1920, 1080},
    {1249, 250, 60, 1440, 900},
};

const Screen& this_screen() { return test::this_screen(screens); }

enum class State { counting, paused, time_up, overtime, disabled_presentation };

struct Row {
  const char* name;
  std::string mode;
  State state;
  std::string sign = "None";
  std::string flash = "No";
};

// Each label mode in each state; time-up with and without a sign, flashing or not.
const Row rows[] = {
    {"all three, counting", "Title, Time, Next", State::counting},
    {"all three, paused", "Title, Time, Next", State::paused},
    {"all three, time-up", "Title, Time, Next", State::time_up},
    {"all three, overtime", "Title, Time, Next", State::overtime},
    {"all three, overtime with sign", "Title, Time, Next", State::overtime, "+"},
    {"all three, overtime flashing", "Title, Time, Next", State::overtime, "None", "Yes"},
    {"all three, presentation disabled", "Title, Time, Next", State::disabled_presentation},
    {"title and time, counting", "Title and Time", State::counting},
    {"title and time, paused", "Title and Time", State::paused},
    {"title and time, overtime with sign", "Title and Time", State::overtime, "+"},
    {"time and next, counting", "Time and Next", State::counting},
    {"time and next, paused", "Time and Next", State::paused},
    {"time and next, time-up with sign", "Time and Next", State::time_up, "+"},
    {"time and next, overtime", "Time and Next", State::overtime},
    {"time and next, overtime with sign", "Time and Next", State::overtime, "+"},
    {"time only, counting", "Time Only - Fullscreen", State::counting},
    {"time only, paused", "Time Only - Fullscreen", State::paused},
    {"time only, time-up flashing", "Time Only - Fullscreen", State::time_up, "None", "Yes"},
    {"time only, overtime", "Time Only - Fullscreen", State::overtime},
    {"time only, overtime with sign flashing", "Time Only - Fullscreen", State::overtime, "+", "Yes"},
    {"unknown mode, counting", "time only", State::counting},
};

const std::string text_pack = "-side top -fill both -expand 0 -padx 3 -pady 2";
const std::string time_pack = "-side top -fill both -expand 1 -padx 3 -pady 2";

struct Expected {
  std::vector<std::string> order;  // labels packed, top to bottom
  LabelLook title, time, next;
  std::string pause_text, pause_state, add_state, subtract_state;
};

// The look a row must show: navy theme, yellow time colour, Helvetica for title and next,
// the time-up text "TIME IS UP"; the schedule is Intro (5 minutes, or 0 for time-up at once)
// then Talk, started on Intro and counted two seconds.
Expected expected_for(const Row& row, const Screen& screen) {
  const bool overtime = row.state == State::overtime || row.state == State::time_up;
  const bool all = row.mode == "Title, Time, Next", title_time = row.mode == "Title and Time",
             time_next = row.mode == "Time and Next";
  Expected e;
  const int unsized = 0;
  // Counting: the title and next labels in the time label's colours reversed.
  e.title = {"Intro",  "Helvetica", all || title_time ? screen.title_size : unsized,
             "normal", "yellow",    "navy",
             "raised", 3,           all || title_time ? text_pack : ""};
  e.time = {"04:58", "Arial Bold", screen.time_size, "normal", "navy", "yellow", "raised", 3, time_pack};
  e.next = {"NEXT: Talk", "Helvetica", all || time_next ? screen.title_size : unsized,
            "normal",     "yellow",    "navy",
            "raised",     3,           all || time_next ? text_pack : ""};
  if (all) e.order = {"title", "time", "next"};
  else if (title_time) e.order = {"title", "time"};
  else if (time_next) e.order = {"time", "next"};
  else e.order = {"time"};
  e.pause_text = row.state == State::paused ? "RESUME" : "PAUSE";
  e.pause_state = "active";
  e.add_state = e.subtract_state = "active";
  if (overtime) {
    // 00:00 at the switch; in the overtime two ticks later, 00:02.
    const std::string shown = row.state == State::time_up ? "00:00" : "00:02";
    e.title.text = "TIME IS UP";
    e.title.background = "red";
    // Flashing turns the text red on the first overtime tick, white on the next, red again.
    e.title.foreground = row.flash == "Yes" ? "red" : "white";
    e.time.text = row.sign == "None" ? shown : row.sign + shown;
    e.time.background = "black";
    e.time.foreground = "red";
    e.time.size = row.sign == "None" ? screen.time_size : screen.time_size - 15;
    if (!all && !title_time) {
      // The title comes into view above the time; the next label stays where it was.
      e.title.size = screen.title_size;
      e.title.pack = text_pack;
      e.order.insert(e.order.begin(), "title");
    }
    e.pause_state = e.add_state = e.subtract_state = "disabled";
  }
  return e;
}

class TimerLook : public RunTimerTest {
 protected:
  TimerScreenOne& bring_to(const Row& row, const Screen& screen) {
    Settings settings;
    settings.selected_labels = row.mode;
    settings.time_up_sign = row.sign;
    settings.flash_time_up = row.flash;
    settings.main_display(screen.given_width, screen.given_height);
    if (row.state == State::disabled_presentation) settings.extend_screen = "disable";
    const bool time_up = row.state == State::overtime || row.state == State::time_up;
    const int minutes = time_up ? 0 : 5;  // 0: time-up at once
    TimerScreenOne& t = open({{"Intro", minutes}, {"Talk", 10}}, settings);
    if (row.state == State::overtime) {
      overtime_ticks(2);
    } else if (!time_up) {
      count_ticks(2);
    }
    if (row.state == State::paused) t.pause_event();
    interp().update();
    return t;
  }
};

std::vector<std::string> label_order(const tk::Toplevel& window, const tk::Label& title, const tk::Label& time,
                                     const tk::Label& next) {
  return packed(window, title, time, next);
}

TEST_F(TimerLook, ControlWindow) {
  const Screen& screen = this_screen();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TimerScreenOne& t = bring_to(row, screen);
    const Expected e = expected_for(row, screen);
    tk::Interp& in = interp();

    EXPECT_EQ(look_of(*t.title_label), e.title);
    EXPECT_EQ(look_of(*t.time_label), e.time);
    EXPECT_EQ(look_of(*t.next_label), e.next);
    EXPECT_EQ(label_order(*t.timer_one, *t.title_label, *t.time_label, *t.next_label), e.order);
    // The button bar along the bottom (labels packed again later come after it in the packing
    // order, which leaves them above it all the same).
    EXPECT_EQ(pack_options(in, t.button_bar->path()), "-side bottom -fill none -expand 0 -padx 0 -pady 0");
    EXPECT_EQ(in.call({"winfo", "class", t.button_bar->path()}), "TFrame");
    // The status line above the bar, in the NEXT line's colours whatever the state.
    EXPECT_EQ(pack_options(in, t.status_label->path()), "-side bottom -fill x -expand 0 -padx 3 -pady 2");
    EXPECT_EQ(t.status_label->cget("-background"), "yellow");
    EXPECT_EQ(t.status_label->cget("-foreground"), "navy");
    EXPECT_EQ(t.status_label->cget("-relief"), "raised");

    // The button bar, left to right.
    std::vector<ButtonLook> buttons;
    for (const std::string& b : pack_order(in, t.button_bar->path())) {
      buttons.push_back(button_look_of(in, b));
      EXPECT_EQ(pack_options(in, b), "-side left -fill none -expand 0 -padx 0 -pady 0") << b;
    }
    const std::vector<ButtonLook> expected_buttons{
        {e.pause_text, "", e.pause_state, "TButton"},
        {"<< PREVIOUS", "", "disabled", "TButton"},  // on the first of two events
        {"NEXT >>", "", "active", "TButton"},
        {"ADD TIME +", "", e.add_state, "TMenubutton"},
        {"SUBTRACT TIME -", "0", e.subtract_state, "Menubutton"},  // a classic widget: 0 is its natural width
        {"CLOSE", "12", "normal", "TButton"},
    };
    EXPECT_EQ(buttons, expected_buttons);
    EXPECT_EQ(t.add_button->cget("-direction"), "above");
    EXPECT_EQ(menu_look_of(in, t.add_button->cget("-menu")),
              (MenuLook{"0",
                        {"radiobutton 30", "radiobutton 25", "radiobutton 20", "radiobutton 15", "radiobutton 10",
                         "radiobutton 5"}}));
    EXPECT_EQ(menu_look_of(in, t.subtract_button->cget("-menu")),
              (MenuLook{"0", {"radiobutton 1", "radiobutton 2", "radiobutton 3"}}));

    // The window: titled Timer, managed, zoomed; the size and place it was given show once
    // the zoom is taken off.
    EXPECT_EQ(t.timer_one->title(), "Timer");
    EXPECT_FALSE(t.timer_one->overrideredirect());
    EXPECT_TRUE(pump_until([&] { return t.timer_one->attribute("-zoomed") == "1"; })) << "not zoomed";
    t.timer_one->attributes("-zoomed", 0);
    const std::string given = std::to_string(screen.given_width) + "x" + std::to_string(screen.given_height) + "+0+0";
    EXPECT_TRUE(pump_until([&] { return t.timer_one->geometry() == given; }))
        << t.timer_one->geometry() << " instead of " << given;
    timer.reset();
  }
}

TEST_F(TimerLook, PresentationWindow) {
  const Screen& screen = this_screen();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TimerScreenOne& t = bring_to(row, screen);
    const Expected e = expected_for(row, screen);
    TimerScreenTwo& two = *t.screentwo;

    EXPECT_EQ(look_of(*two.title_label), e.title);
    EXPECT_EQ(look_of(*two.time_label), e.time);
    EXPECT_EQ(look_of(*two.next_label), e.next);
    EXPECT_EQ(label_order(*two.timer_two, *two.title_label, *two.time_label, *two.next_label), e.order);
    EXPECT_EQ(pack_order(interp(), two.timer_two->path()).size(), e.order.size());  // nothing else in it

    // Borderless, as large as the main display, just right of it; withdrawn when disabled.
    EXPECT_EQ(two.timer_two->title(), "Timer");
    EXPECT_TRUE(two.timer_two->overrideredirect());
    if (row.state != State::disabled_presentation) {  // a window never shown has no size yet
      EXPECT_EQ(two.timer_two->geometry(), std::to_string(screen.given_width) + "x" +
                                               std::to_string(screen.given_height) + "+" +
                                               std::to_string(screen.given_width) + "+0");
    }
    EXPECT_EQ(two.timer_two->attribute("-zoomed"), "0");
    EXPECT_EQ(two.timer_two->state(), row.state == State::disabled_presentation ? "withdrawn" : "normal");
    timer.reset();
  }
}

}  // namespace
}  // namespace kelvo::test
