// The monitors as the main window finds them: a projector plugged in while Kelvo runs is used by
// the next RUN (and IMPROMPTU), sized for it, since the monitors are read as each timer opens;
// with more than two monitors the settings choose the presentation window's by name and size.
#include <chrono>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/settings.h"
#include "platform/monitors.h"
#include "tests/app/app_test_support.h"
#include "tests/layout/own_display.h"
#include "tests/support/tk_environment.h"

namespace kelvo {
namespace {

using test::interp;

const std::string one_monitor = "1920x1080+0+0";

std::string geometry_of(const std::string& path) {
  return interp().call({"winfo", "width", path}) + "x" + interp().call({"winfo", "height", path}) + "+" +
         interp().call({"winfo", "rootx", path}) + "+" + interp().call({"winfo", "rooty", path});
}

bool mapped(const std::string& path) { return interp().call({"winfo", "ismapped", path}) == "1"; }

class MonitorHotPlug : public test::OwnDisplayTest {
 protected:
  std::string monitors() const override { return one_monitor; }
};

TEST_F(MonitorHotPlug, AMonitorAddedAfterTheStartIsUsedByTheNextRun) {
  // An X screen with room to the right of its one monitor, for the projector to come.
  if (!in_its_display()) {
    test::run_in_own_display(one_monitor, "3360x1080");
    return;
  }
  test::MainWindowOnAStore opened;
  KelvoDb& store = opened.open_store();
  store.add("Talk", 10, "Day one");
  app::DisplaySettings settings;
  settings.extend_screen = "enable";
  app::save_settings(store, settings);
  platform::ScreenLayout screens = platform::screen_layout(platform::list_monitors(interp()), 3360, 1080);
  ASSERT_FALSE(screens.right.has_value());
  app::MainWindow& w = opened.open(screens);
  interp().update();
  w.select_event(1);

  // Nothing beside the main monitor: the presentation window stays hidden.
  w.run();
  ASSERT_NE(w.timer(), nullptr);
  const std::string hidden = w.timer()->screentwo->timer_two->path();
  ASSERT_TRUE(test::pump_until([&] { return mapped(w.timer()->timer_one->path()); }));
  test::pump_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(mapped(hidden));
  w.timer()->timer_destroy();
  ASSERT_TRUE(test::pump_until([&] { return w.run_enabled() && w.timer() == nullptr; }));

  // The projector comes, 1440x900 to the right.
  ASSERT_EQ(test::run_program({"xrandr", "--setmonitor", "EXT", "1440/380x900/240+1920+0", "none"}), 0);
  w.run();
  ASSERT_NE(w.timer(), nullptr);
  TimerScreenOne& timer = *w.timer();
  const std::string shown = timer.screentwo->timer_two->path();
  ASSERT_TRUE(test::pump_until([&] { return mapped(shown); }));
  EXPECT_EQ(geometry_of(shown), "1440x900+1920+0");
  // Fonts by each window's own monitor: 1920 pixels wide give 330, 1440 give 300.
  EXPECT_EQ(interp().call({"font", "configure", timer.time_label->cget("-font"), "-size"}), "330");
  EXPECT_EQ(interp().call({"font", "configure", timer.screentwo->time_label->cget("-font"), "-size"}), "300");
  timer.timer_destroy();
  ASSERT_TRUE(test::pump_until([&] { return w.run_enabled() && w.timer() == nullptr; }));

  w.impromptu();
  ASSERT_NE(w.impromptu_timer(), nullptr);
  const std::string impromptu = w.impromptu_timer()->screentwo->impromptu_two.path();
  ASSERT_TRUE(test::pump_until([&] { return mapped(impromptu); }));
  EXPECT_EQ(geometry_of(impromptu), "1440x900+1920+0");
  w.impromptu_timer()->impromptu_destroy();
  ASSERT_TRUE(test::pump_until([&] { return w.run_enabled() && w.impromptu_timer() == nullptr; }));
}

const std::string three_monitors = "1600x900+0+0 1280x1024+1600+0 800x600+0+900";

class MonitorChoice : public test::OwnDisplayTest {
 protected:
  std::string monitors() const override { return three_monitors; }
};

TEST_F(MonitorChoice, WithMoreThanTwoMonitorsTheSettingsNameTheOneForThePresentationWindow) {
  if (!in_its_display()) {
    test::run_in_own_display(three_monitors);
    return;
  }
  test::MainWindowOnAStore opened;
  KelvoDb& store = opened.open_store();
  store.add("Talk", 10, "Day one");
  platform::ScreenLayout screens = platform::screen_layout(platform::list_monitors(interp()), 1, 1);
  app::MainWindow& w = opened.open(screens);
  interp().update();
  app::SettingsPanel& panel = w.settings_panel();
  EXPECT_EQ(panel.choices("extend_screen"),
            (std::vector<std::string>{"enable", "disable", "EXT 1280×1024", "EXT2 800×600"}));
  // By default the one to the right of the main monitor.
  EXPECT_EQ(panel.edited("extend_screen"), "enable");
  w.select_event(1);
  w.run();
  ASSERT_NE(w.timer(), nullptr);
  ASSERT_TRUE(test::pump_until([&] { return mapped(w.timer()->screentwo->timer_two->path()); }));
  EXPECT_EQ(geometry_of(w.timer()->screentwo->timer_two->path()), "1280x1024+1600+0");
  w.timer()->timer_destroy();
  ASSERT_TRUE(test::pump_until([&] { return w.run_enabled() && w.timer() == nullptr; }));

  // The one below, chosen by name and size; the store keeps its name.
  panel.edit("extend_screen", "EXT2 800×600");
  ASSERT_EQ(panel.save(), "");
  EXPECT_EQ(app::load_settings(store, true).extend_screen, "EXT2");
  EXPECT_EQ(panel.edited("extend_screen"), "EXT2 800×600");
  w.run();
  ASSERT_NE(w.timer(), nullptr);
  ASSERT_TRUE(test::pump_until([&] { return mapped(w.timer()->screentwo->timer_two->path()); }));
  EXPECT_EQ(geometry_of(w.timer()->screentwo->timer_two->path()), "800x600+0+900");
  w.timer()->timer_destroy();
  ASSERT_TRUE(test::pump_until([&] { return w.run_enabled() && w.timer() == nullptr; }));

  // The chosen monitor goes: the tab, shown again, offers what is left and keeps the choice by
  // its name; RUN falls back to the display to the right.
  ASSERT_EQ(test::run_program({"xrandr", "--delmonitor", "EXT2"}), 0);
  w.notebook().select(w.schedules_page());
  interp().update();
  w.notebook().select(w.settings_page());
  interp().update();
  EXPECT_EQ(panel.choices("extend_screen"), (std::vector<std::string>{"enable", "disable"}));
  EXPECT_EQ(panel.edited("extend_screen"), "EXT2");
  w.run();
  ASSERT_NE(w.timer(), nullptr);
  ASSERT_TRUE(test::pump_until([&] { return mapped(w.timer()->screentwo->timer_two->path()); }));
  EXPECT_EQ(geometry_of(w.timer()->screentwo->timer_two->path()), "1280x1024+1600+0");
  w.timer()->timer_destroy();
  ASSERT_TRUE(test::pump_until([&] { return w.run_enabled() && w.timer() == nullptr; }));
}

}  // namespace
}  // namespace kelvo
