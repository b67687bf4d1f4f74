// The main window on a HiDPI screen: tk scaling from the main monitor's millimetres or from
// Xft.dpi, and the tree rows, buttons and check boxes as large in millimetres as at 96 dpi.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "platform/monitors.h"
#include "platform/screen_scaling.h"
#include "tests/app/app_test_support.h"
#include "tests/layout/own_display.h"
#include "tests/support/tk_environment.h"

namespace kelvo {
namespace {

using platform::ScreenResolution;
using test::descendants;
using test::interp;
using test::number;

TEST(ScreenScaling, XftDpiWhereSetElseTheMonitorAboveOneAndAHalfPixelsAPoint) {
  struct Case {
    const char* why;
    ScreenResolution resolution;
    double current;  // Tk's own, from the X screen's millimetres
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"a 96-dpi monitor keeps Tk's own", {0, 96}, 1.39, std::nullopt},
      {"108 dpi is 1.5 pixels a point: not yet HiDPI", {0, 108}, 1.39, std::nullopt},
      {"a 14-inch 2880x1800 laptop", {0, 242.6}, 1.39, 242.6 / 72},
      {"192 dpi", {0, 192}, 1.0, 192.0 / 72},
      {"Xft.dpi set by the desktop wins over the monitor", {144, 192}, 1.39, 2.0},
      {"Xft.dpi 96 on a HiDPI monitor: the desktop's choice", {96, 192}, 2.67, 96.0 / 72},
      {"no millimetres known: Tk's own", {0, 0}, 1.39, std::nullopt},
      {"never below 1.0: a tiny Xft.dpi", {40, 0}, 1.39, 1.0},
      {"never below 1.0: Tk's own from a bogus screen size", {0, 0}, 0.4, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<double> scaling = platform::scaling_for(c.resolution, c.current);
    ASSERT_EQ(scaling.has_value(), c.expected.has_value());
    if (scaling) EXPECT_NEAR(*scaling, *c.expected, 1e-9);
  }
}

// The heights of what the main window shows, in pixels.
struct Heights {
  int row = 0;
  int button = 0;
  int check_box = 0;
  int number_column = 0;  // a width: the tree's columns are set in pixels
  int margin = 0;         // from the window's left edge to the schedule list
  int window_width = 0;   // as the window asks for: twice as wide, not more
};

class HiDpiScreen : public test::OwnDisplayTest {
 protected:
  std::string monitors() const override { return "2880x1800+0+0"; }
  void close() override { opened.close(); }

  // Opens the main window as the program does at this scaling and measures it.
  Heights measure() {
    opened.close();
    KelvoDb& store = opened.open_store();
    if (store.view("Day one").empty()) store.add("Welcome", 2, "Day one");
    platform::ScreenLayout screens = platform::screen_layout(platform::list_monitors(interp()), 2880, 1800);
    tk::Toplevel root(interp());
    const std::string path = root.path();
    app::MainWindow* window = &opened.open(screens, nullptr, std::move(root));
    interp().call({"wm", "geometry", path, window->default_geometry()});
    test::settle(path);
    Heights heights;
    app::Treeview& table = window->event_table();
    const std::vector<std::string> rows = table.items();
    EXPECT_FALSE(rows.empty());
    if (!rows.empty()) {
      const std::vector<std::string> box = interp().split_list(interp().call({table.path(), "bbox", rows.front()}));
      if (box.size() == 4) heights.row = std::stoi(box[3]);
    }
    heights.number_column = number({table.path(), "column", "position", "-width"});
    heights.window_width = number({"winfo", "reqwidth", path});
    heights.margin = number({"winfo", "rootx", window->schedule_list().path()}) - number({"winfo", "rootx", path});
    for (const std::string& widget : descendants(path)) {
      const std::string kind = interp().call({"winfo", "class", widget});
      if (kind == "TButton" && heights.button == 0) heights.button = number({"winfo", "height", widget});
      if (kind == "TCheckbutton" && heights.check_box == 0) heights.check_box = number({"winfo", "height", widget});
    }
    return heights;
  }

  test::MainWindowOnAStore opened;
};

TEST_F(HiDpiScreen, AMonitorOf192DpiDrawsRowsButtonsCheckBoxesColumnsAndMarginsTwiceAsLarge) {
  if (!in_its_display()) {
    setenv("KELVO_DPI", "192", 1);  // the monitor's millimetres say 192 dpi
    test::run_in_own_display(monitors());
    unsetenv("KELVO_DPI");
    return;
  }
  const ScreenResolution seen = platform::screen_resolution(interp());
  EXPECT_NEAR(seen.monitor_dpi, 192, 1);
  EXPECT_EQ(seen.xft_dpi, 0);

  platform::set_scaling(interp(), 96.0 / 72);  // as on a 96-dpi monitor
  const Heights at_96 = measure();
  EXPECT_NEAR(platform::apply_screen_scaling(interp()), 192.0 / 72, 0.02);
  const Heights at_192 = measure();
  EXPECT_GE(at_192.row, 1.8 * at_96.row) << at_96.row << " then " << at_192.row;
  EXPECT_GE(at_192.button, 1.8 * at_96.button) << at_96.button << " then " << at_192.button;
  EXPECT_GE(at_192.check_box, 1.8 * at_96.check_box) << at_96.check_box << " then " << at_192.check_box;
  EXPECT_GE(at_192.number_column, 1.8 * at_96.number_column) << at_96.number_column << " then " << at_192.number_column;
  EXPECT_GE(at_192.margin, 1.8 * at_96.margin) << at_96.margin << " then " << at_192.margin;
  EXPECT_LE(at_192.window_width, 2.2 * at_96.window_width) << at_96.window_width << " then " << at_192.window_width;
  EXPECT_GT(at_96.row, 0);
  EXPECT_GT(at_96.button, 0);
  EXPECT_GT(at_96.check_box, 0);
  EXPECT_GT(at_96.margin, 0);
}

class XftDpiScreen : public test::OwnDisplayTest {
 protected:
  std::string monitors() const override { return "1920x1080+0+0"; }
};

TEST_F(XftDpiScreen, XftDpiAmongTheXResourcesSetsTheScalingOnA96DpiMonitor) {
  if (!in_its_display()) {
    test::run_in_own_display(monitors());
    return;
  }
  const double before = std::stod(interp().call({"tk", "scaling"}));
  EXPECT_NEAR(platform::screen_resolution(interp()).monitor_dpi, 96, 1);
  // Nothing set and a 96-dpi monitor: Tk's own scaling stays.
  EXPECT_DOUBLE_EQ(platform::apply_screen_scaling(interp()), before);
  test::TempDir folder;
  const std::string resources = (folder.path() / "resources").string();
  test::write_bytes(resources, "Xft.dpi: 144\nXft.antialias: 1\n");
  ASSERT_EQ(test::run_program({"xrdb", "-merge", resources}), 0);
  EXPECT_EQ(platform::screen_resolution(interp()).xft_dpi, 144);
  EXPECT_NEAR(platform::apply_screen_scaling(interp()), 2.0, 1e-9);
  EXPECT_NEAR(std::stod(interp().call({"tk", "scaling"})), 2.0, 0.01);  // Tk keeps it as a screen size
  platform::set_scaling(interp(), before);
}

}  // namespace
}  // namespace kelvo
