// The main window on small monitors, as the program opens it: it lies inside its monitor, and
// every widget of every tab (sharing on, so its links show) is whole. Whole means: inside its
// parent (winfo geometry against the parent's size), its text no wider than the widget (font
// measure, line by line where the text wraps), a button or a combobox no narrower than it asks,
// the columns of a table inside the table and their headings whole. A page that scrolls may be
// taller than its view, never wider. Each layout runs in a virtual display of its own, under the
// window manager named.
#include <algorithm>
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

namespace kelvo {
namespace {

using test::interp;
using test::number;

struct Room {
  std::string name;
  std::string monitors;  // the first one primary: the window opens there
  std::string wm;
  bool settings_scroll;  // too low for the Settings page: it scrolls, the rest whole in view
};

void PrintTo(const Room& room, std::ostream* out) {
  *out << room.name << " (" << room.monitors << ", " << room.wm << ")";
}

const std::vector<Room>& rooms() {
  static const std::vector<Room> table{
      {"Small1024Openbox", "1024x768+0+0", "openbox", true},
      {"Small1024Metacity", "1024x768+0+0", "metacity", true},
      // The sharing links and their buttons in view, below the settings.
      {"Laptop1366Openbox", "1366x768+0+0", "openbox", false},
      {"Laptop1366Metacity", "1366x768+0+0", "metacity", false},
      // A laptop with a full-HD projector beside it: the window opens on the laptop.
      {"Laptop1366BesideFullHd", "1366x768+0+0 1920x1080+1366+0", "openbox", false},
      {"Square1280Openbox", "1280x1024+0+0", "openbox", false},
      {"Square1280Metacity", "1280x1024+0+0", "metacity", false},
  };
  return table;
}

std::string call(const std::vector<tk::Arg>& words) { return interp().call(words); }

// The font a widget draws its text in: its own, else its style's, else Tk's default.
std::string font_of(const std::string& widget, const std::string& kind) {
  std::string font;
  try {
    font = call({widget, "cget", "-font"});
  } catch (const tk::TclError&) {
    // No -font option: the style's.
  }
  if (font.empty()) font = call({"ttk::style", "lookup", kind, "-font"});
  return font.empty() ? "TkDefaultFont" : font;
}

// The widest line of the text as the widget breaks it: at its newlines, and at wraplength.
int text_width(const std::string& font, const std::string& text, int wrap) {
  int widest = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    widest = std::max(widest, number({"font", "measure", font, line}));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return wrap > 0 ? std::min(widest, wrap) : widest;
}

bool scrolls_vertically(const std::string& widget) {
  // A page inside a canvas: the canvas shows a part of it, a scrollbar the rest.
  return call({"winfo", "class", call({"winfo", "parent", widget})}) == "Canvas";
}

std::vector<std::string> children(const std::string& path) {
  return interp().split_list(call({"winfo", "children", path}));
}

// Every mapped widget below path whole; returns how many were looked at. Where pages may scroll,
// a page inside its canvas may be lower than the canvas.
int expect_whole(const std::string& path, const std::string& what, bool pages_scroll) {
  int seen = 0;
  for (const std::string& widget : children(path)) {
    if (call({"winfo", "ismapped", widget}) != "1") continue;
    if (call({"winfo", "toplevel", widget}) == widget) continue;  // a dialog or menu of its own
    ++seen;
    const std::string kind = call({"winfo", "class", widget});
    const std::string where = what + ": " + kind + " " + widget;
    const int x = number({"winfo", "x", widget});
    const int y = number({"winfo", "y", widget});
    const int width = number({"winfo", "width", widget});
    const int height = number({"winfo", "height", widget});
    const int parent_width = number({"winfo", "width", path});
    const int parent_height = number({"winfo", "height", path});
    EXPECT_GE(x, 0) << where << " cut at the left";
    EXPECT_LE(x + width, parent_width) << where << " cut at the right of its parent, " << parent_width << " wide";
    if (!pages_scroll || !scrolls_vertically(widget)) {
      EXPECT_GE(y, 0) << where << " cut at the top";
      EXPECT_LE(y + height, parent_height) << where << " cut at the bottom of its parent, " << parent_height << " high";
    }
    if (kind == "TButton" || kind == "Button" || kind == "TCheckbutton" || kind == "TCombobox" || kind == "TSpinbox" ||
        kind == "TMenubutton" || kind == "TRadiobutton") {
      EXPECT_GE(width, number({"winfo", "reqwidth", widget})) << where << " narrower than it asks";
      EXPECT_GE(height, number({"winfo", "reqheight", widget})) << where << " lower than it asks";
    }
    if (kind == "TLabel" || kind == "Label" || kind == "TButton" || kind == "Button" || kind == "TCheckbutton") {
      const std::string text = call({widget, "cget", "-text"});
      if (!text.empty() && call({widget, "cget", "-image"}).empty()) {
        int wrap = 0;
        if (kind == "TLabel" || kind == "Label") {
          const std::string wrap_text = call({widget, "cget", "-wraplength"});
          if (!wrap_text.empty()) wrap = number({"winfo", "pixels", widget, wrap_text});
        }
        const int needs = text_width(font_of(widget, kind), text, wrap);
        EXPECT_LE(needs, width) << where << ": \"" << text << "\" needs " << needs << " px, has " << width;
        EXPECT_GE(height, number({"winfo", "reqheight", widget})) << where << ": \"" << text << "\" cut below";
      }
    }
    if (kind == "Treeview") {
      int columns = 0;
      const std::string shown = call({widget, "cget", "-show"});
      std::vector<std::string> shown_columns = interp().split_list(call({widget, "cget", "-displaycolumns"}));
      if (shown_columns == std::vector<std::string>{"#all"}) {
        shown_columns = interp().split_list(call({widget, "cget", "-columns"}));
      }
      if (shown.find("tree") != std::string::npos) shown_columns.insert(shown_columns.begin(), "#0");
      for (const std::string& column : shown_columns) {
        const int column_width = number({widget, "column", column, "-width"});
        columns += column_width;
        if (shown.find("headings") == std::string::npos) continue;
        const std::string heading = call({widget, "heading", column, "-text"});
        EXPECT_LE(number({"font", "measure", "TkHeadingFont", heading}) + 8, column_width)
            << where << ": heading " << heading;
      }
      // Columns beyond the right edge only in a table that scrolls sideways to them.
      if (call({widget, "cget", "-xscrollcommand"}).empty()) {
        EXPECT_LE(columns, width) << where << ": columns beyond the table's right edge";
      } else if (columns > width) {
        const std::vector<std::string> view = interp().split_list(call({widget, "xview"}));
        EXPECT_TRUE(view.size() == 2 && std::stod(view.back()) < 1.0)
            << where << ": the columns beyond its edge cannot be scrolled to";
      }
    }
    seen += expect_whole(widget, what, pages_scroll);
  }
  return seen;
}

class MainWindowWalk : public test::OwnDisplayTest, public ::testing::WithParamInterface<Room> {
 protected:
  std::string monitors() const override { return GetParam().monitors; }
};

TEST_P(MainWindowWalk, EveryWidgetOfEveryTabIsWholeAndTheWindowFitsItsMonitor) {
  const Room& room = GetParam();
  if (!in_its_display()) {
    test::run_in_own_display(room.monitors, {}, room.wm);
    return;
  }
  test::MainWindowOnAStore opened;
  KelvoDb& store = opened.open_store();
  store.add("Welcome", 2, "Day one");
  store.add("Opening keynote: twenty years of conferences", 45, "Day one");
  for (int day = 10; day < 22; ++day) {
    store.add_analysis("2024-05-" + std::to_string(day), "Opening keynote: twenty years of conferences", 45 * 60,
                       45 * 60 + 5999, 5999);
  }
  app::save_settings(store, app::DisplaySettings{});
  tk::Toplevel root(interp());
  const std::string path = root.path();
  platform::ScreenLayout screens = platform::screen_layout(platform::list_monitors(interp()), 1, 1);
  app::MainWindow* window = &opened.open(screens, nullptr, std::move(root));
  // As the program opens it.
  interp().call({"wm", "geometry", path, window->default_geometry()});
  test::settle(path);

  // Inside the primary monitor.
  const platform::Monitor main = screens.main;
  const int left = number({"winfo", "rootx", path});
  const int top = number({"winfo", "rooty", path});
  EXPECT_GE(left, main.x) << room.name;
  EXPECT_GE(top, main.y) << room.name;
  EXPECT_LE(left + number({"winfo", "width", path}), main.x + main.width) << room.name;
  EXPECT_LE(top + number({"winfo", "height", path}), main.y + main.height) << room.name;

  // Sharing on, so that its links and codes show in the Settings tab (another port when this one
  // is taken).
  window->settings_panel();
  ASSERT_NE(window->sharing_panel(), nullptr);
  window->sharing_panel()->choose("This computer only", std::to_string(app::DEFAULT_SHARE_PORT));

  auto walk = [&](const std::string& size) {
    for (const std::string& tab : interp().split_list(call({window->notebook().path(), "tabs"}))) {
      call({window->notebook().path(), "select", tab});
      test::settle(path);
      interp().update();
      const std::string title = call({window->notebook().path(), "tab", tab, "-text"});
      EXPECT_GT(expect_whole(path, room.name + " " + size + ", " + title, room.settings_scroll), 10)
          << title << ": nothing shown";
    }
  };
  walk("as opened");
  // Zoomed to its monitor by the window manager, as a user may: whole again.
  call({"wm", "attributes", path, "-zoomed", 1});
  test::settle(path);
  walk("zoomed");

  // Where the Settings page scrolls, the keyboard's focus brings the widget it moves to into view:
  // the last of the page, then the first.
  if (!room.settings_scroll) return;
  window->notebook().select(window->settings_page());
  test::settle(path);
  std::vector<std::string> inputs;
  std::vector<std::string> below{window->settings_page().path()};
  std::string canvas;
  for (std::size_t i = 0; i < below.size(); ++i) {
    for (const std::string& child : children(below[i])) below.push_back(child);
    const std::string kind = call({"winfo", "class", below[i]});
    if (kind == "Canvas") canvas = below[i];
    if ((kind == "TButton" || kind == "TEntry" || kind == "TCombobox") &&
        call({"winfo", "ismapped", below[i]}) == "1") {
      inputs.push_back(below[i]);
    }
  }
  ASSERT_FALSE(canvas.empty());
  ASSERT_GT(inputs.size(), 2u);
  for (const std::string& input : {inputs.back(), inputs.front()}) {
    call({"focus", "-force", input});
    const int view_top = number({"winfo", "rooty", canvas});
    const int view_bottom = view_top + number({"winfo", "height", canvas});
    EXPECT_TRUE(test::pump_until([&] {
      const int top = number({"winfo", "rooty", input});
      return top >= view_top && top + number({"winfo", "height", input}) <= view_bottom;
    })) << room.name
        << ": " << input << " out of view with the focus on it";
  }
  // The wheel over a caption of the page scrolls it down, and back up.
  std::string caption;
  for (const std::string& widget : below) {
    if (caption.empty() && call({"winfo", "class", widget}) == "TLabel") caption = widget;
  }
  ASSERT_FALSE(caption.empty());
  call({canvas, "yview", "moveto", 0});
  call({"event", "generate", caption, "<ButtonPress-5>", "-x", 2, "-y", 2});
  call({"event", "generate", caption, "<ButtonRelease-5>", "-x", 2, "-y", 2});
  EXPECT_GT(std::stod(call({canvas, "canvasy", 0})), 0.0) << room.name << ": the wheel over " << caption;
  call({"event", "generate", caption, "<ButtonPress-4>", "-x", 2, "-y", 2});
  call({"event", "generate", caption, "<ButtonRelease-4>", "-x", 2, "-y", 2});
  EXPECT_EQ(std::stod(call({canvas, "canvasy", 0})), 0.0) << room.name << ": the wheel over " << caption;
}

INSTANTIATE_TEST_SUITE_P(Rooms, MainWindowWalk, ::testing::ValuesIn(rooms()),
                         [](const ::testing::TestParamInfo<Room>& row) { return row.param.name; });

}  // namespace
}  // namespace kelvo
