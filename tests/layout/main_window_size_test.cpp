// The main window's sizes: at the size it opens with, the "Past runs" texts, the column headers
// and the settings rows are shown whole; at its smallest size every button is still shown.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/settings.h"
#include "platform/monitors.h"
#include "tests/app/app_test_support.h"
#include "tests/layout/own_display.h"
#include "tests/support/tk_environment.h"

namespace kelvo {
namespace {

using test::descendants;
using test::interp;
using test::number;

// Width, height and position of the only monitor. The fixture and run_in_own_display both take it
// from here; the 1920 and 1080 given to screen_layout in the test have to agree with it.
const std::string one_monitor = "1920x1080+0+0";

// The canvas above the widget whose content scrolls, its scrollbar shown: "" when there is none.
std::string scrolled_by(const std::string& widget) {
  for (std::string up = interp().call({"winfo", "parent", widget}); !up.empty();
       up = interp().call({"winfo", "parent", up})) {
    if (interp().call({"winfo", "class", up}) != "Canvas") continue;
    const std::string command = interp().call({up, "cget", "-yscrollcommand"});
    const std::string bar = command.substr(0, command.find(' '));
    if (!bar.empty() && interp().call({"winfo", "ismapped", bar}) == "1") return up;
  }
  return {};
}

// Every widget of the page shown lies inside it, none cut at its right or bottom edge (the bottom
// of a page that scrolls, its scrollbar shown, lies below).
void expect_inside(const std::string& page, const std::vector<std::string>& classes, const std::string& what) {
  const int right = number({"winfo", "rootx", page}) + number({"winfo", "width", page});
  const int bottom = number({"winfo", "rooty", page}) + number({"winfo", "height", page});
  int seen = 0;
  for (const std::string& widget : descendants(page)) {
    if (interp().call({"winfo", "ismapped", widget}) != "1") continue;
    std::string kind = interp().call({"winfo", "class", widget});
    if (!classes.empty() && std::find(classes.begin(), classes.end(), kind) == classes.end()) continue;
    ++seen;
    EXPECT_LE(number({"winfo", "rootx", widget}) + number({"winfo", "width", widget}), right)
        << what << ": " << kind << " " << widget << " cut at the right";
    if (scrolled_by(widget).empty()) {
      EXPECT_LE(number({"winfo", "rooty", widget}) + number({"winfo", "height", widget}), bottom)
          << what << ": " << kind << " " << widget << " cut at the bottom";
    }
    if (kind == "TButton" || kind == "Button") {
      EXPECT_GE(number({"winfo", "width", widget}), number({"winfo", "reqwidth", widget})) << what << ": " << widget;
    }
  }
  EXPECT_GT(seen, 0) << what << ": nothing shown";
}

class MainWindowSize : public test::OwnDisplayTest {
 protected:
  std::string monitors() const override { return one_monitor; }
};

TEST_F(MainWindowSize, NothingIsCutOffAtTheDefaultSizeAndEveryButtonShowsAtTheSmallest) {
  if (!in_its_display()) {
    test::run_in_own_display(one_monitor);
    return;
  }
  test::MainWindowOnAStore opened;
  KelvoDb& store = opened.open_store();
  store.add("Welcome", 2, "Day one");
  store.add("Opening keynote", 45, "Day one");
  // The longest "Past runs" text: over in every run, by more than an hour and a half.
  for (int day = 10; day < 22; ++day) {
    store.add_analysis("2024-05-" + std::to_string(day), "Opening keynote", 45 * 60, 45 * 60 + 5999, 5999);
  }
  app::save_settings(store, app::DisplaySettings{});
  platform::ScreenLayout screens = platform::screen_layout(platform::list_monitors(interp()), 1920, 1080);
  tk::Toplevel root(interp());
  const std::string path = root.path();
  app::MainWindow* window = &opened.open(screens, nullptr, std::move(root));
  interp().call({"wm", "geometry", path, window->default_geometry()});
  test::settle(path);

  // The events table: every heading and every text of the columns shown, whole.
  std::string table;
  for (const std::string& widget : descendants(path)) {
    if (interp().call({"winfo", "class", widget}) == "Treeview" &&
        interp().call({widget, "cget", "-show"}) == "headings") {
      table = widget;
    }
  }
  ASSERT_FALSE(table.empty());
  int columns_width = 0;
  for (const std::string& column : interp().split_list(interp().call({table, "cget", "-displaycolumns"}))) {
    const int width = number({table, "column", column, "-width"});
    columns_width += width;
    std::string heading = interp().call({table, "heading", column, "-text"});
    EXPECT_LE(number({"font", "measure", "TkHeadingFont", heading}) + 8, width) << "heading " << heading;
    for (const std::string& item : interp().split_list(interp().call({table, "children", ""}))) {
      std::string shown = interp().call({table, "set", item, column});
      EXPECT_LE(number({"font", "measure", "TkDefaultFont", shown}) + 8, width) << column << ": " << shown;
    }
  }
  EXPECT_LE(columns_width, number({"winfo", "width", table})) << "columns beyond the table's right edge";
  EXPECT_NE(window->event_history_texts()[1].find("ran over 12 of 12 times"), std::string::npos);
  expect_inside(path, {}, "schedules at the default size");

  window->settings_panel();
  window->notebook().select(window->settings_page());
  test::settle(path);
  interp().update();
  expect_inside(window->settings_page().path(), {}, "settings at the default size");

  // The smallest size the window manager lets the window take.
  std::vector<std::string> smallest = interp().split_list(interp().call({"wm", "minsize", path}));
  interp().call({"wm", "geometry", path, smallest[0] + "x" + smallest[1]});
  test::settle(path);
  EXPECT_EQ(interp().call({"winfo", "width", path}), smallest[0]);
  const std::vector<std::string> buttons{"TButton", "Button", "TMenubutton", "TCombobox", "TEntry", "TSpinbox"};
  expect_inside(path, buttons, "settings at the smallest size");
  window->notebook().select(window->schedules_page());
  test::settle(path);
  interp().update();
  expect_inside(path, buttons, "schedules at the smallest size");
}

}  // namespace
}  // namespace kelvo
