// Both timers on real monitor layouts. Each layout of the table runs in a virtual display of its
// own: the test starts scripts/headless.sh with the layout's monitors and runs itself there. In
// that display it opens each timer in each label mode, brings it to counting, time-up and the
// overtime behind a sign, and reads the real windows back: the presentation window fills its
// monitor, the control window stays on the main one, every text shown fits its window (the
// schedule timer's status line at its widest), no label is squeezed below its line and every
// button of the bar is shown at its height.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo_db/kelvo_db.h"
#include "platform/monitors.h"
#include "quicktimer/impromptu_screen_one.h"
#include "runtimer/timer_screen_one.h"
#include "tests/layout/own_display.h"
#include "tests/support/stepped_clock.h"
#include "tests/support/store_files.h"
#include "tests/support/tk_environment.h"
#include "tk/toplevel.h"

namespace kelvo {
namespace {

using test::interp;
using test::number;

struct Layout {
  std::string name;
  std::string monitors;  // for headless.sh: "WxH+X+Y ...", the first one primary
  std::string extend_screen;
  MonitorArea main;
  std::optional<MonitorArea> presentation;  // none: the window stays hidden
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name << " (" << layout.monitors << ")"; }

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> table{
      // A laptop's full-HD panel and a smaller projector to its right.
      {"FullHdLaptopSmallerProjectorRight",
       "1920x1080+0+0 1440x900+1920+0",
       "enable",
       {0, 0, 1920, 1080},
       MonitorArea{1920, 0, 1440, 900}},
      // A small laptop panel, a full-HD projector to its right: Tk's screen width is 3286.
      {"SmallLaptopFullHdProjectorRight",
       "1366x768+0+0 1920x1080+1366+0",
       "enable",
       {0, 0, 1366, 768},
       MonitorArea{1366, 0, 1920, 1080}},
      // The projector to the left of the main monitor, which does not start at the origin.
      {"ProjectorLeftOfTheMain",
       "1280x800+1024+0 1024x768+0+0",
       "enable",
       {1024, 0, 1280, 800},
       MonitorArea{0, 0, 1024, 768}},
      // What the timers were first made for: two monitors of one size side by side.
      {"TwoFullHdSideBySide",
       "1920x1080+0+0 1920x1080+1920+0",
       "enable",
       {0, 0, 1920, 1080},
       MonitorArea{1920, 0, 1920, 1080}},
      // A full-HD laptop and a 4K projector to its right.
      {"FullHdLaptopFourKProjectorRight",
       "1920x1080+0+0 3840x2160+1920+0",
       "enable",
       {0, 0, 1920, 1080},
       MonitorArea{1920, 0, 3840, 2160}},
      // One monitor: no place for the presentation window.
      {"OneMonitor", "1920x1080+0+0", "enable", {0, 0, 1920, 1080}, std::nullopt},
      // Three monitors: the one to the right wins over one listed before it, below the main one.
      {"ThreeMonitorsTheRightOne",
       "1600x900+0+0 800x600+0+900 1280x1024+1600+0",
       "enable",
       {0, 0, 1600, 900},
       MonitorArea{1600, 0, 1280, 1024}},
      // Three monitors, the settings naming the one below.
      {"ThreeMonitorsChosenByName",
       "1600x900+0+0 1280x1024+1600+0 800x600+0+900",
       "EXT2",
       {0, 0, 1600, 900},
       MonitorArea{0, 900, 800, 600}},
      // Short, wide monitors: the height, not the width, limits the time.
      {"ShortWideMonitors",
       "1920x600+0+0 1280x600+1920+0",
       "enable",
       {0, 0, 1920, 600},
       MonitorArea{1920, 0, 1280, 600}},
      // The smallest monitors the timers must serve.
      {"SmallestMonitors", "800x600+0+0 800x600+800+0", "enable", {0, 0, 800, 600}, MonitorArea{800, 0, 800, 600}},
  };
  return table;
}

// A host that knows the monitors: what the main window does, read from RandR as a timer opens.
class LayoutHost final : public HostWindow {
 public:
  explicit LayoutHost(std::string extend_screen) : window_(interp()), extend_screen_(std::move(extend_screen)) {}
  void destroy_window1(const tk::Event*) override {}
  void run_button_state(std::string_view) override {}
  tk::Toplevel& window1() override { return window_; }
  std::optional<TimerMonitors> timer_monitors() override { return platform::timer_monitors(interp(), extend_screen_); }

 private:
  tk::Toplevel window_;
  std::string extend_screen_;
};

MonitorArea geometry_of(const std::string& path) {
  return {number({"winfo", "rootx", path}), number({"winfo", "rooty", path}), number({"winfo", "width", path}),
          number({"winfo", "height", path})};
}

std::string text(const MonitorArea& a) {
  return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
         std::to_string(a.y);
}

// Every label the window shows: its text fits the window's width, its height holds a line.
void expect_labels_fit(const std::string& window, const std::string& what) {
  const int width = number({"winfo", "width", window});
  for (const std::string& child : interp().split_list(interp().call({"pack", "slaves", window}))) {
    if (interp().call({"winfo", "class", child}) != "Label") continue;
    const std::string shown = interp().call({child, "cget", "-text"});
    const std::string font = interp().call({child, "cget", "-font"});
    const int text_width = number({"font", "measure", font, shown});
    EXPECT_LE(text_width, width) << what << ": \"" << shown << "\" is " << text_width << " px wide in " << window
                                 << " of " << width;
    const int line = number({"font", "metrics", font, "-linespace"});
    EXPECT_GE(number({"winfo", "height", child}), line) << what << ": \"" << shown << "\" squeezed below its line";
  }
}

// The message to the speaker: one banner placed across the bottom of the window, a line high,
// its text (cut with "…") inside the window's width.
void expect_banner_fits(const std::string& window, const std::string& what, const std::string& lowest = "") {
  const int width = number({"winfo", "width", window});
  // Above the window's lowest lines (the buttons, the status line), which stay in view.
  const int height = lowest.empty() ? number({"winfo", "height", window}) : number({"winfo", "y", lowest});
  int banners = 0;
  // Placed in the window, or in a line of it that it covers.
  for (const std::string& child : interp().split_list(interp().call({"winfo", "children", window}))) {
    if (interp().call({"winfo", "manager", child}) != "place") continue;
    if (interp().call({"winfo", "class", child}) != "Label") continue;
    ++banners;
    const std::string shown = interp().call({child, "cget", "-text"});
    const std::string font = interp().call({child, "cget", "-font"});
    const int text_width = number({"font", "measure", font, shown});
    const int pad = number({child, "cget", "-padx"});
    EXPECT_LE(text_width + 2 * pad, width) << what << ": message " << text_width << " px wide in " << width;
    EXPECT_EQ(shown.substr(shown.size() - 3), "…") << what << ": the long message is not cut";
    EXPECT_EQ(number({"winfo", "width", child}), width) << what << ": message not across the window";
    EXPECT_EQ(number({"winfo", "x", child}), 0) << what;
    EXPECT_EQ(number({"winfo", "y", child}) + number({"winfo", "height", child}), height)
        << what << ": not at the bottom";
    EXPECT_GE(number({"winfo", "height", child}), number({"font", "metrics", font, "-linespace"}))
        << what << ": message squeezed below its line";
  }
  EXPECT_EQ(banners, 1) << what;
}

// The banner over the line above the one it stands on (the NEXT line), wholly: not a pixel of it
// shows above or below the banner. A line below the banner (the impromptu key hint) stays whole.
void expect_banner_covers(const std::string& window, const std::string& line, const std::string& what) {
  if (interp().call({"winfo", "ismapped", line}) != "1") return;
  const int top = number({"winfo", "y", line});
  const int bottom = top + number({"winfo", "height", line});
  int banners = 0;
  for (const std::string& child : interp().split_list(interp().call({"winfo", "children", window}))) {
    if (interp().call({"winfo", "manager", child}) != "place" || interp().call({"winfo", "class", child}) != "Label") {
      continue;
    }
    ++banners;
    const int y = number({"winfo", "y", child});
    EXPECT_LE(y, top) << what << ": " << y - top << " px of the line show above the message";
    EXPECT_GE(y + number({"winfo", "height", child}), bottom) << what << ": the line shows below the message";
  }
  EXPECT_EQ(banners, 1) << what;
}

void expect_banner_leaves_whole(const std::string& window, const std::string& line, const std::string& what) {
  ASSERT_EQ(interp().call({"winfo", "ismapped", line}), "1") << what;
  for (const std::string& child : interp().split_list(interp().call({"winfo", "children", window}))) {
    if (interp().call({"winfo", "manager", child}) != "place" || interp().call({"winfo", "class", child}) != "Label") {
      continue;
    }
    EXPECT_LE(number({"winfo", "y", child}) + number({"winfo", "height", child}), number({"winfo", "y", line}))
        << what << ": the message covers the line";
  }
}

// The control window lies on the main monitor, and every button of its bar is shown whole.
void expect_control_window_on(const std::string& window, const std::string& bar, const MonitorArea& main,
                              const std::string& what) {
  auto inside = [&] {
    MonitorArea a = geometry_of(window);
    return a.x >= main.x && a.y >= main.y && a.x + a.width <= main.x + main.width &&
           a.y + a.height <= main.y + main.height;
  };
  // A loaded machine's window manager may take its time to zoom the window.
  test::pump_until(inside, std::chrono::milliseconds(5000));
  MonitorArea at = geometry_of(window);
  EXPECT_GE(at.x, main.x) << what << ": control window " << text(at) << " on " << text(main);
  EXPECT_GE(at.y, main.y) << what << ": control window " << text(at) << " on " << text(main);
  EXPECT_LE(at.x + at.width, main.x + main.width) << what << ": control window " << text(at) << " on " << text(main);
  EXPECT_LE(at.y + at.height, main.y + main.height) << what << ": control window " << text(at) << " on " << text(main);
  if (bar.empty()) return;
  EXPECT_LE(number({"winfo", "y", bar}) + number({"winfo", "height", bar}), at.height) << what << ": bar below";
  for (const std::string& button : interp().split_list(interp().call({"winfo", "children", bar}))) {
    if (interp().call({"winfo", "manager", button}) != "pack") continue;  // the add menu, not in the bar
    EXPECT_EQ(interp().call({"winfo", "ismapped", button}), "1") << what << ": " << button << " not shown";
    EXPECT_EQ(number({"winfo", "height", button}), number({"winfo", "reqheight", button}))
        << what << ": " << button << " squeezed";
    EXPECT_LE(number({"winfo", "x", button}) + number({"winfo", "width", button}), number({"winfo", "width", bar}))
        << what << ": " << button << " cut off at the right";
    EXPECT_LE(number({"winfo", "x", bar}) + number({"winfo", "width", bar}), at.width) << what << ": bar too wide";
  }
}

void expect_presentation_window(const std::string& window, const std::optional<MonitorArea>& monitor,
                                const std::string& what) {
  if (!monitor) {
    EXPECT_EQ(interp().call({"winfo", "ismapped", window}), "0") << what << ": shown with no monitor for it";
    return;
  }
  test::settle(window);
  EXPECT_EQ(text(geometry_of(window)), text(*monitor)) << what;
  expect_labels_fit(window, what + ", presentation window");
}

const std::string long_title =
    "Opening keynote: what twenty years of running conferences taught us about schedules, speakers "
    "and the clocks in front of them";
const std::string long_next = "Panel discussion with every speaker of the morning and the audience's questions";
const std::string long_time_up = "TIME IS UP: PLEASE BRING THIS TALK TO ITS END NOW";
// 10,000 characters of Tcl syntax, braces and right-to-left text.
const std::string long_message = [] {
  std::string text = "\u05e1\u05d9\u05d5\u05dd ";
  while (text.size() < 10000) text += "Wrap up [exit] $x {b} \\ ";
  return text;
}();

// No message: nothing placed in the window (the look as without messages).
void expect_nothing_placed(const std::string& window, const std::string& what) {
  EXPECT_EQ(interp().call({"place", "slaves", window}), "") << what;
}

// The schedule timer's status line at its widest: more than an hour behind, wide digits.
const std::string widest_status = "88:88:88  ·  Planned end 88:88  ·  Projected end 88:88  ·  8:88:88 behind";

// The status line shown whole, in its widest text, above the bar.
void show_widest_status(TimerScreenOne& timer, const std::string& what) {
  timer.status_text->set(widest_status);
  if (timer.presentation_status_text) timer.presentation_status_text->set("88:88:88  ·  8:88:88 behind");
  // Laid out and drawn, without running a tick that came due meanwhile.
  interp().call({"update", "idletasks"});
  EXPECT_EQ(interp().call({"winfo", "ismapped", timer.status_label->path()}), "1") << what << ": no status line";
}

class MonitorLayout : public test::OwnDisplayTest, public ::testing::WithParamInterface<Layout> {
 protected:
  std::string monitors() const override { return GetParam().monitors; }
};

TEST_P(MonitorLayout, TheScheduleTimerFitsEveryMonitor) {
  if (!in_its_display()) {
    test::run_in_own_display(GetParam().monitors);
    return;
  }
  const Layout& layout = GetParam();
  // The test runs each tick itself: on a busy machine a tick Tk fired would count a second more.
  test::SteppedClock clock;
  test::TempDir folder;
  KelvoDb store((folder.path() / "kelvodb.db").string());
  LayoutHost host(layout.extend_screen);
  std::vector<ScheduleEntry> schedule{{0, 1, long_title, 45, "day"}, {1, 2, long_next, 5, "day"}};
  for (const std::string labels : {"Title, Time, Next", "Title and Time", "Time and Next", "Time Only - Fullscreen"}) {
    for (const std::string sign : {"None", "+"}) {
      std::string what = layout.name + ", " + labels + ", sign " + sign;
      auto timer = std::make_unique<TimerScreenOne>(schedule[0], schedule, 1920, 1080, "black", "Helvetica", labels,
                                                    "Count Down", long_time_up, "white", "No", sign, "None", 10,
                                                    "enable", "2024-05-17", store, host);
      // With the overtime's sign, the clock on the presentation window too.
      if (sign != "None") timer->show_clock_on_presentation();
      const std::string control = timer->timer_one->path();
      const std::string bar = timer->button_bar->path();
      const std::string status = timer->status_label->path();
      const std::string presentation = timer->screentwo->timer_two->path();
      const std::string clock_line = timer->presentation_status_label ? timer->presentation_status_label->path() : "";
      test::settle(control);
      interp().update();
      show_widest_status(*timer, what + ", counting");
      expect_control_window_on(control, bar, layout.main, what + ", counting");
      if (layout.presentation && layout.presentation->width == layout.main.width &&
          layout.presentation->height == layout.main.height && layout.main.width >= 1920) {
        // Full-HD monitors of one size, where the rule's sizes fit both windows: one set of fonts
        // for both, at the rule's sizes.
        EXPECT_EQ(timer->screentwo->time_label->cget("-font"), timer->time_label->cget("-font")) << what;
        EXPECT_EQ(timer->screentwo->title_label->cget("-font"), timer->title_label->cget("-font")) << what;
        EXPECT_EQ(timer->time_font_size, 330) << what;
        EXPECT_EQ(timer->time_up_font_size, sign == "None" ? 330 : 315) << what;
      }
      expect_labels_fit(control, what + ", counting");
      expect_presentation_window(presentation, layout.presentation, what + ", counting");
      expect_nothing_placed(presentation, what + ", counting");

      // A long message on both windows, kept from here to the overtime.
      timer->message->show(long_message);
      interp().update();
      expect_banner_fits(control, what + ", message", status);
      expect_banner_covers(control, timer->next_label->path(), what + ", message over NEXT");
      if (layout.presentation) {
        expect_banner_fits(presentation, what + ", message, presentation", clock_line);
        expect_banner_covers(presentation, timer->screentwo->next_label->path(),
                             what + ", message over NEXT, presentation");
      }

      // An hour added: the time takes a third digit of minutes.
      timer->add_option->set(30);
      timer->add_time();
      timer->add_time();
      timer->timer_one->after_cancel(timer->count_down_run);
      timer->count_down();
      interp().update();
      EXPECT_EQ(TimerScreenOne::time_str->get(), "104:59") << what;
      show_widest_status(*timer, what + ", counting past 100 minutes");
      expect_labels_fit(control, what + ", counting past 100 minutes");
      if (layout.presentation) expect_labels_fit(presentation, what + ", counting past 100 minutes, presentation");

      // Time-up, then three seconds of overtime ("+00:03").
      timer->timer_one->after_cancel(timer->count_down_run);
      timer->event_time = 0;
      timer->count_down();
      for (int i = 0; i < 3; ++i) {
        timer->timer_one->after_cancel(timer->time_up_run);
        timer->time_up();
      }
      interp().update();
      std::string state = sign == "None" ? ", time-up" : ", overtime behind the sign";
      EXPECT_EQ(TimerScreenOne::time_str->get(), (sign == "None" ? "" : sign) + "00:03") << what;
      show_widest_status(*timer, what + state);
      expect_control_window_on(control, bar, layout.main, what + state);
      expect_labels_fit(control, what + state);
      expect_presentation_window(presentation, layout.presentation, what + state);
      expect_banner_fits(control, what + state + ", message", status);
      expect_banner_covers(control, timer->next_label->path(), what + state + ", message over NEXT");
      if (layout.presentation) {
        expect_banner_fits(presentation, what + state + ", message, presentation", clock_line);
        expect_banner_covers(presentation, timer->screentwo->next_label->path(),
                             what + state + ", message over NEXT, presentation");
      }
      timer->timer_destroy();
      interp().update();
    }
  }
}

TEST_P(MonitorLayout, TheImpromptuTimerFitsEveryMonitor) {
  if (!in_its_display()) {
    test::run_in_own_display(GetParam().monitors);
    return;
  }
  const Layout& layout = GetParam();
  LayoutHost host(layout.extend_screen);
  for (const std::string sign : {"None", "+"}) {
    std::string what = layout.name + ", impromptu, sign " + sign;
    auto one = std::make_unique<ImpromptuScreenOne>(1920, 1080, "black", "Helvetica", "Count Down", long_time_up,
                                                    "white", "No", sign, "None", 10, "enable", host);
    const std::string control = one->impromptu_one.path();
    const std::string presentation = one->screentwo->impromptu_two.path();
    for (int i = 0; i < 100; ++i) one->increment();
    test::settle(control);
    interp().update();
    // A message while the minutes are dialled stands above the key hint.
    one->message->show(long_message);
    interp().update();
    expect_banner_leaves_whole(control, one->keys_hint.path(), what + ", message while dialling");
    expect_banner_fits(control, what + ", message while dialling", one->keys_hint.path());
    one->message->clear();
    EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "100:00") << what;
    expect_labels_fit(control, what + ", 100 minutes dialled");
    if (layout.presentation) expect_labels_fit(presentation, what + ", 100 minutes dialled, presentation");
    for (int i = 0; i < 55; ++i) one->decrement();
    one->next_event();
    interp().update();
    EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "45:00") << what;
    expect_control_window_on(control, "", layout.main, what + ", counting");
    expect_labels_fit(control, what + ", counting");
    expect_presentation_window(presentation, layout.presentation, what + ", counting");
    expect_nothing_placed(presentation, what + ", counting");
    one->message->show(long_message);
    interp().update();
    expect_banner_fits(control, what + ", message");
    if (layout.presentation) expect_banner_fits(presentation, what + ", message, presentation");

    one->impromptu_one.after_cancel(one->count_run);
    one->event_time_in_secs = 0;
    one->count_down();
    for (int i = 0; i < 3; ++i) {
      one->impromptu_one.after_cancel(one->time_up_run);
      one->time_up();
    }
    interp().update();
    std::string state = sign == "None" ? ", time-up" : ", overtime behind the sign";
    EXPECT_EQ(ImpromptuScreenOne::time_str->get(), (sign == "None" ? "" : sign) + "00:03") << what;
    expect_control_window_on(control, "", layout.main, what + state);
    expect_labels_fit(control, what + state);
    expect_presentation_window(presentation, layout.presentation, what + state);
    expect_banner_fits(control, what + state + ", message");
    if (layout.presentation) expect_banner_fits(presentation, what + state + ", message, presentation");
    one->impromptu_destroy();
    interp().update();
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MonitorLayout, ::testing::ValuesIn(layouts()),
                         [](const ::testing::TestParamInfo<Layout>& row) { return row.param.name; });

}  // namespace
}  // namespace kelvo
