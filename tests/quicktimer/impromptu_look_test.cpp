// What the operator and the audience see of the impromptu timer, read back from Tk in each
// state and compared with the values written out here: one table for the control window, one
// for the presentation window.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/quicktimer/impromptu_support.h"
#include "tests/support/widget_look.h"

namespace kelvo::test {
namespace {

// Font sizes by the width of the X screen the time label is on (see Screen). ctest also runs
// these tests on a 1440 pixel wide screen.
const Screen screens[] = {
    {3360, 330, 80, 1440, 900},  // the default test screen: two monitors side by side
    {1440, 300, 70, 1920, 1080},
};

const Screen& this_screen() { return test::this_screen(screens); }

struct Row {
  const char* name;
  TimerState state;
  std::string sign = "None";
  std::string flash = "No";
  std::string extend = "enable";
  bool at_switch = false;  // time-up: the moment of the switch, before any overtime tick of its own
};

const Row rows[] = {
    {"entry", TimerState::entry},
    {"running", TimerState::running},
    {"paused", TimerState::paused},
    {"time-up", TimerState::overtime, "None", "No", "enable", true},
    {"time-up with sign, flashing", TimerState::overtime, "+", "Yes", "enable", true},
    {"overtime", TimerState::overtime},
    {"overtime with sign", TimerState::overtime, "+"},
    {"overtime flashing", TimerState::overtime, "None", "Yes"},
    {"overtime with sign, presentation disabled", TimerState::overtime, "+", "No", "disable"},
    {"running, presentation disabled", TimerState::running, "None", "No", "disable"},
};

const std::string time_pack = "-side top -fill both -expand 1 -padx 3 -pady 2";

struct Expected {
  std::vector<std::string> order;  // "title", "time": packed, top to bottom
  LabelLook title, time;
};

// Navy theme, yellow time colour, Helvetica for the time-up text "TIME UP". Entry has two
// minutes dialled; running and paused started two minutes and counted three seconds; overtime
// started one minute, counted out, and two overtime ticks on.
Expected expected_for(const Row& row, const Screen& screen) {
  Expected e;
  // The title label is made without colours and stays unpacked until time-up: Tk's own.
  e.title = {"", "Helvetica", 0, "normal", "#d9d9d9", "#000000", "raised", 3, ""};
  // Bold as the family's name asks, also where X11 knows no family of that name.
  e.time = {"", "Arial Bold", screen.time_size, "bold", "navy", "yellow", "raised", 3, time_pack};
  e.order = {"time"};
  switch (row.state) {
    case TimerState::entry: e.time.text = "02:00"; break;
    case TimerState::running:
    case TimerState::paused: e.time.text = "01:57"; break;
    case TimerState::overtime:
      e.order = {"title", "time"};
      e.title = {"TIME UP", "Helvetica", screen.title_size,
                 "normal",  "red",       "white",
                 "raised",  3,           "-side top -fill x -expand 0 -padx 3 -pady 2"};
      // Flashing turns the text red on the first overtime tick, white on the next, red again.
      if (row.flash == "Yes") e.title.foreground = "red";
      e.time.text = (row.sign == "None" ? "" : row.sign) + (row.at_switch ? "00:00" : "00:02");
      e.time.size = row.sign == "None" ? screen.time_size : screen.time_size - 15;
      e.time.background = "black";
      e.time.foreground = "red";
      break;
  }
  return e;
}

class ImpromptuLook : public ImpromptuTest {
 protected:
  std::unique_ptr<ImpromptuScreenOne> bring_row_to(const Row& row, const Screen& screen) {
    ImpromptuSettings settings;
    settings.time_up_sign = row.sign;
    settings.flash_time_up = row.flash;
    settings.extend_screen = row.extend;
    settings.main_display(screen.given_width, screen.given_height);
    auto one = open(settings);
    if (row.at_switch) {
      start(*one, 1);
      count_down_ticks(*one, 60);  // 00:59 ... 00:01, then the tick that switches to time-up
    } else {
      bring_to(*one, row.state);
    }
    interp().update();
    return one;
  }
};

std::vector<std::string> label_order(const tk::Widget& window, const tk::Label& title, const tk::Label& time,
                                     const std::string& keys_hint = {}) {
  std::vector<std::string> names;
  for (const std::string& child : pack_order(interp(), window.path())) {
    names.push_back(child == title.path()  ? "title"
                    : child == time.path() ? "time"
                    : child == keys_hint   ? "keys"
                                           : child);
  }
  return names;
}

TEST_F(ImpromptuLook, ControlWindow) {
  const Screen& screen = this_screen();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto one = bring_row_to(row, screen);
    const Expected e = expected_for(row, screen);
    EXPECT_EQ(look_of(one->title_label), e.title);
    EXPECT_EQ(look_of(one->time_label), e.time);
    // The control window names the keys of the entry below the time until the count starts.
    std::vector<std::string> order = e.order;
    if (row.state == TimerState::entry) order.insert(order.begin(), "keys");
    EXPECT_EQ(label_order(one->impromptu_one, one->title_label, one->time_label, one->keys_hint.path()), order);
    if (row.state == TimerState::entry) {
      EXPECT_EQ(one->keys_hint.cget("-text"),
                "Up/Down set minutes · T counts to a time of day · space starts · Esc closes");
      EXPECT_EQ(pack_options(interp(), one->keys_hint.path()), "-side bottom -fill x -expand 0 -padx 0 -pady 0 6");
    }

    EXPECT_EQ(one->impromptu_one.title(), "Impromptu");
    EXPECT_FALSE(one->impromptu_one.overrideredirect());
    EXPECT_TRUE(pump_until([&] { return one->impromptu_one.attribute("-zoomed") == "1"; })) << "not zoomed";
    one->impromptu_one.attributes("-zoomed", 0);
    const std::string given = std::to_string(screen.given_width) + "x" + std::to_string(screen.given_height) + "+0+0";
    EXPECT_TRUE(pump_until([&] { return one->impromptu_one.geometry() == given; }))
        << one->impromptu_one.geometry() << " instead of " << given;
  }
}

TEST_F(ImpromptuLook, PresentationWindow) {
  const Screen& screen = this_screen();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto one = bring_row_to(row, screen);
    const Expected e = expected_for(row, screen);
    ImpromptuScreenTwo& two = *one->screentwo;
    EXPECT_EQ(look_of(two.title_label), e.title);
    EXPECT_EQ(look_of(two.time_label), e.time);
    EXPECT_EQ(label_order(two.impromptu_two, two.title_label, two.time_label), e.order);

    // Borderless, as large as the main display, just right of it; withdrawn when disabled.
    EXPECT_EQ(two.impromptu_two.title(), "Impromptu");
    EXPECT_TRUE(two.impromptu_two.overrideredirect());
    EXPECT_EQ(two.impromptu_two.attribute("-zoomed"), "0");
    if (row.extend == "disable") {
      EXPECT_EQ(two.impromptu_two.state(), "withdrawn");
    } else {
      EXPECT_EQ(two.impromptu_two.state(), "normal");
      EXPECT_EQ(two.impromptu_two.geometry(), std::to_string(screen.given_width) + "x" +
                                                  std::to_string(screen.given_height) + "+" +
                                                  std::to_string(screen.given_width) + "+0");
    }
  }
}

}  // namespace
}  // namespace kelvo::test
