// The main window within the work area of its monitor: with a panel along the bottom of a
// 1024x768 monitor (a dock window that keeps 40 pixels for itself, as desktop panels do), the
// window manager's work area leaves the panel out, and the window opens above the panel, under
// each window manager.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/settings.h"
#include "platform/monitors.h"
#include "tests/app/app_test_support.h"
#include "tests/layout/own_display.h"
#include "tests/support/tk_environment.h"
#include "tk/toplevel.h"

namespace kelvo {
namespace {

using test::interp;
using test::number;

const std::string small_monitor = "1024x768+0+0";
constexpr int panel_height = 40;

class WorkArea : public test::OwnDisplayTest, public ::testing::WithParamInterface<std::string> {
 protected:
  std::string monitors() const override { return small_monitor; }
};

TEST_P(WorkArea, TheMainWindowOpensAboveAPanelAtTheBottomOfItsMonitor) {
  if (!in_its_display()) {
    test::run_in_own_display(small_monitor, {}, GetParam());
    return;
  }
  // The panel: a dock along the bottom edge that asks for its strip (left, right, top, bottom,
  // then the bottom strip's first and last x).
  tk::Toplevel panel(interp());
  interp().call({"wm", "title", panel.path(), "kelvo-test-panel"});
  interp().call({"wm", "attributes", panel.path(), "-type", "dock"});
  interp().call({"wm", "geometry", panel.path(), "1024x" + std::to_string(panel_height) + "+0+728"});
  test::settle(panel.path());
  // On the window the window manager manages, found by its title.
  const std::string strut =
      "xprop -name kelvo-test-panel -f _NET_WM_STRUT_PARTIAL 32c -set _NET_WM_STRUT_PARTIAL '0, 0, 0, " +
      std::to_string(panel_height) + ", 0, 0, 0, 0, 0, 0, 0, 1023'";
  ASSERT_EQ(std::system(strut.c_str()), 0) << strut;

  const platform::ScreenLayout screens = platform::screen_layout(platform::list_monitors(interp()), 1, 1);
  MonitorArea area{};
  EXPECT_TRUE(test::pump_until(
      [&] {
        area = platform::work_area(interp(), screens.main);
        return area.height == 768 - panel_height;
      },
      std::chrono::milliseconds(10000)))
      << "the work area stayed " << area.width << "x" << area.height;
  EXPECT_EQ(area.x, 0);
  EXPECT_EQ(area.y, 0);
  EXPECT_EQ(area.width, 1024);

  test::MainWindowOnAStore opened;
  KelvoDb& store = opened.open_store();
  store.add("Welcome", 2, "Day one");
  app::save_settings(store, app::DisplaySettings{});
  tk::Toplevel root(interp());
  const std::string path = root.path();
  app::MainWindow* window = &opened.open(screens, nullptr, std::move(root));
  interp().call({"wm", "geometry", path, window->default_geometry()});
  test::settle(path);
  // The window itself above the panel.
  EXPECT_GE(number({"winfo", "rooty", path}), 0);
  EXPECT_LE(number({"winfo", "rooty", path}) + number({"winfo", "height", path}), 768 - panel_height);
  // The Settings tab, grown to show its page where it can, stays above the panel too.
  window->settings_panel();
  window->notebook().select(window->settings_page());
  test::settle(path);
  interp().update();
  EXPECT_LE(number({"winfo", "rooty", path}) + number({"winfo", "height", path}), 768 - panel_height);
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WorkArea, ::testing::Values("openbox", "metacity"),
                         [](const ::testing::TestParamInfo<std::string>& row) { return row.param; });

}  // namespace
}  // namespace kelvo
