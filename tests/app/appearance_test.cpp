// The look of the main window and what it opens: Light and Dark from the store and from the
// Settings entry, every kind of window in it (the plan to get back on time over a running timer
// too), and the timers keeping their own colours.
#include <gtest/gtest.h>

#include "app/analysis/analysis_panel.h"
#include "app/appearance.h"
#include "app/main_window.h"
#include "app/theme.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::app {
namespace {

using test::interp;
using test::pump_until;

class AppearanceTest : public test::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    store->add("Welcome", 2, "Day one");
    store->add("Talk", 10, "Day one");
  }
  void show_analysis(MainWindow& w) {
    const std::vector<std::string> tabs = interp().split_list(interp().call({w.notebook().path(), "tabs"}));
    w.notebook().select(tk::Widget(interp(), tabs.at(1)));  // Schedules, Analysis, Settings
    interp().update();
  }
  std::string style(const char* name, const char* option) {
    return interp().call({"ttk::style", "lookup", name, option});
  }
  // What a window opened now gets: a classic toplevel with a label, an entry and a list.
  std::vector<std::string> new_window_colours() {
    tk::Toplevel later(interp());
    std::vector<std::string> colours{later.cget("-background")};
    for (const char* kind : {"label", "entry", "listbox"}) {
      const std::string path = later.path() + "." + kind;
      interp().call({kind, path});
      colours.push_back(interp().call({path, "cget", "-background"}));
      colours.push_back(interp().call({path, "cget", "-foreground"}));
    }
    later.destroy();
    return colours;
  }
  std::vector<std::string> expected_colours(const Palette& p) {
    return {p.background, p.background, p.text, p.field, p.text, p.field, p.text};
  }
};

TEST_F(AppearanceTest, EveryWindowShowsTheStoredLook) {
  struct Case {
    const char* stored;
    const Palette& palette;
    const char* theme;
  };
  const Case cases[] = {
      // Nothing stored: System, and with no desktop portal on the test's bus that is light.
      {nullptr, light_palette(), "kelvo-light"},
      {"Dark", dark_palette(), "kelvo-dark"},
      {"Light", light_palette(), "kelvo-light"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored != nullptr ? c.stored : "nothing stored");
    window.reset();
    if (c.stored != nullptr) store_appearance(*store, c.stored);
    MainWindow& w = open();
    EXPECT_EQ(interp().call({"ttk::style", "theme", "use"}), c.theme);
    EXPECT_EQ(w.window1().cget("-background"), c.palette.background);
    EXPECT_EQ(style("TButton", "-background"), c.palette.raised);
    EXPECT_EQ(style("Treeview", "-fieldbackground"), c.palette.field);
    EXPECT_EQ(style(hint_style, "-foreground"), c.palette.hint);
    EXPECT_EQ(w.appearance_panel().shown(), c.stored != nullptr ? c.stored : "System");
    // Dialogs, the catch-up window and the impromptu entry are classic toplevels made later.
    EXPECT_EQ(new_window_colours(), expected_colours(c.palette));
    // The Analysis chart draws on the look's field colour.
    show_analysis(w);
    ASSERT_NE(w.analysis_panel(), nullptr);
    EXPECT_EQ(interp().call({w.analysis_panel()->chart_canvas(), "cget", "-background"}), c.palette.field);
    w.new_schedule();  // a form dialog
    ASSERT_NE(w.dialog(), nullptr);
    EXPECT_EQ(w.dialog()->window().cget("-background"), c.palette.background);
    w.dialog()->cancel();
    ASSERT_TRUE(pump_until([&] { return w.dialog() == nullptr; }));
  }
}

TEST_F(AppearanceTest, TheSettingsEntryShowsAndKeepsTheLookAndTheTimersKeepTheirColours) {
  store_appearance(*store, "Light");
  MainWindow& w = open();
  w.settings_panel().edit("selected_theme", "#102030");
  w.settings_panel().edit("timer_foreground", "#f0e0d0");
  ASSERT_EQ(w.settings_panel().save(), "");
  w.run();
  TimerScreenOne* timer = w.timer();
  ASSERT_NE(timer, nullptr);
  interp().update();
  const std::string timer_background = timer->time_label->cget("-background");
  const std::string timer_foreground = timer->time_label->cget("-foreground");
  const std::string title_background = timer->title_label->cget("-background");
  ASSERT_EQ(timer_background, "#102030");
  ASSERT_NE(timer->screentwo, nullptr);
  // The plan to get back on time, over the control window (P), open while the look changes.
  timer->propose_catch_up();
  ASSERT_NE(timer->catch_up_window, nullptr);
  tk::Toplevel& catch_up = timer->catch_up_window->window();
  std::string catch_up_line;
  for (const std::string& frame : interp().split_list(interp().call({"winfo", "children", catch_up.path()}))) {
    for (const std::string& child : interp().split_list(interp().call({"winfo", "children", frame}))) {
      if (catch_up_line.empty() && interp().call({"winfo", "class", child}) == "Label") catch_up_line = child;
    }
  }
  ASSERT_FALSE(catch_up_line.empty());
  show_analysis(w);
  ASSERT_NE(w.analysis_panel(), nullptr);
  const std::string chart = w.analysis_panel()->chart_canvas();

  for (const auto& [choice, palette] : {std::pair<const char*, const Palette&>{"Dark", dark_palette()},
                                        {"Light", light_palette()},
                                        {"Dark", dark_palette()}}) {
    SCOPED_TRACE(choice);
    w.appearance_panel().choose(choice);
    interp().update();
    EXPECT_EQ(stored_appearance(*store), choice);
    EXPECT_EQ(w.window1().cget("-background"), palette.background);
    EXPECT_EQ(style("TButton", "-background"), palette.raised);
    EXPECT_EQ(interp().call({chart, "cget", "-background"}), palette.field);
    EXPECT_EQ(new_window_colours(), expected_colours(palette));
    EXPECT_EQ(catch_up.cget("-background"), palette.background);
    EXPECT_EQ(interp().call({catch_up_line, "cget", "-background"}), palette.background);
    EXPECT_EQ(interp().call({catch_up_line, "cget", "-foreground"}), palette.text);
    // The timer's windows keep the colours chosen for them.
    EXPECT_EQ(timer->time_label->cget("-background"), timer_background);
    EXPECT_EQ(timer->time_label->cget("-foreground"), timer_foreground);
    EXPECT_EQ(timer->title_label->cget("-background"), title_background);
    EXPECT_EQ(timer->screentwo->time_label->cget("-background"), timer_background);
  }
  timer->timer_destroy();
  ASSERT_TRUE(pump_until([&] { return w.run_enabled() && w.timer() == nullptr; }));
  // The next start shows the look chosen last.
  window.reset();
  open();
  EXPECT_EQ(interp().call({"ttk::style", "theme", "use"}), "kelvo-dark");
}

}  // namespace
}  // namespace kelvo::app
