// The main window's filter box and where the keyboard goes, on the real window under the virtual
// X server with a real store file: rows found as one types, whatever the case and the accents,
// over one schedule or all; and after each dialog, driven by keys through the X server, the focus
// where the next key acts, the selected row of the focused list in its own colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "platform/monitors.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::app {
namespace {

using test::interp;
using test::pump_until;
using test::run_program;
using Rows = std::vector<std::vector<std::string>>;  // position, title, minutes, schedule

class FindAndFocus : public test::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    for (const char* title : {"Welcome", "Sermon", "Café and cake", "Été songs", "Closing sermon"}) {
      store->add(title, 5, "Sunday");
    }
    store->add("Sermon notes", 10, "Monday");
    store->add("Cafe talk", 15, "Monday");
    open(test::two_displays()).select_schedule("Sunday");
    interp().update();
  }
  // Keys through the X server, into the window that has the focus once the main window was
  // activated (a dialog opened by an earlier key gets it from the window manager).
  void keys(const std::vector<std::string>& names) {
    ASSERT_EQ(run_program({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Kelvo$", "windowactivate",
                           "--sync", "%1"}),
              0);
    std::vector<std::string> argv{"xdotool", "key", "--delay", "40"};
    argv.insert(argv.end(), names.begin(), names.end());
    ASSERT_EQ(run_program(argv), 0);
    test::pump_for(std::chrono::milliseconds(100));
  }
  // Waits for the dialog with this title, gives it the keyboard and types text, then keys.
  void answer_dialog(const std::string& title, const std::vector<std::string>& typed_and_keys) {
    ASSERT_TRUE(pump_until([&] { return window->dialog() != nullptr; })) << "no dialog " << title;
    ASSERT_EQ(window->dialog()->window().title(), title);
    ASSERT_EQ(run_program({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$",
                           "windowactivate", "--sync", "%1"}),
              0);
    for (const std::string& step : typed_and_keys) {
      if (step.rfind("type:", 0) == 0) {
        ASSERT_EQ(run_program({"xdotool", "type", "--delay", "15", step.substr(5)}), 0);
      } else {
        ASSERT_EQ(run_program({"xdotool", "key", "--delay", "40", step}), 0);
      }
    }
    ASSERT_TRUE(pump_until([&] { return window->dialog() == nullptr; })) << title << " still open";
    test::pump_for(std::chrono::milliseconds(100));
  }
  std::string focus() { return interp().call({"focus"}); }
  std::string selected_title() {
    std::optional<EventRecord> e = window->selected_event();
    return e ? e->title.display() : "(none)";
  }
  std::vector<std::string> titles_of(const std::string& schedule) {
    std::vector<std::string> out;
    for (const EventRecord& e : store->view(schedule)) out.push_back(e.title.display());
    return out;
  }
  std::vector<std::string> shown_columns() {
    return interp().split_list(window->event_table().cget("-displaycolumns"));
  }
};

TEST_F(FindAndFocus, TheFilterFindsAnyPartOfATitleWhateverTheCaseAndTheAccents) {
  struct Case {
    const char* typed;
    bool all_schedules;
    Rows rows;
  };
  const Case cases[] = {
      {"sermon", false, {{"2", "Sermon", "5", "Sunday"}, {"5", "Closing sermon", "5", "Sunday"}}},
      {"SERM", false, {{"2", "Sermon", "5", "Sunday"}, {"5", "Closing sermon", "5", "Sunday"}}},
      {"cafe", false, {{"3", "Café and cake", "5", "Sunday"}}},
      {"ÉTÉ", false, {{"4", "Été songs", "5", "Sunday"}}},
      {"ete", false, {{"4", "Été songs", "5", "Sunday"}}},
      {" and ", false, {{"3", "Café and cake", "5", "Sunday"}}},
      {"tea", false, {}},
      {"",
       false,
       {{"1", "Welcome", "5", "Sunday"},
        {"2", "Sermon", "5", "Sunday"},
        {"3", "Café and cake", "5", "Sunday"},
        {"4", "Été songs", "5", "Sunday"},
        {"5", "Closing sermon", "5", "Sunday"}}},
      // Over every schedule, in the order of the schedule list; each at its place in its schedule.
      {"sermon",
       true,
       {{"1", "Sermon notes", "10", "Monday"}, {"2", "Sermon", "5", "Sunday"}, {"5", "Closing sermon", "5", "Sunday"}}},
      {"CAFÉ", true, {{"2", "Cafe talk", "15", "Monday"}, {"3", "Café and cake", "5", "Sunday"}}},
      {"tea", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.all_schedules ? " in all schedules" : " in Sunday"));
    window->filter_all_schedules(c.all_schedules);
    window->filter(c.typed);
    interp().update();
    EXPECT_EQ(window->event_rows(), c.rows);
    const bool schedule_shown = shown_columns().size() == 5;
    EXPECT_EQ(schedule_shown, c.all_schedules && *c.typed != '\0');
    EXPECT_EQ(selected_title(), c.rows.empty() ? "(none)" : c.rows.front()[1]);
    window->filter("");
    window->filter_all_schedules(false);
    EXPECT_EQ(window->current_schedule(), c.rows.empty() || !c.all_schedules ? "Sunday" : c.rows.front()[3]);
    window->select_schedule("Sunday");
    interp().update();  // the list's selection event, before the next filter
  }
}

TEST_F(FindAndFocus, ChangesAmongTheRowsFoundKeepTheFilterAndReachTheFile) {
  window->filter_all_schedules(true);
  window->filter("cafe");
  window->select_event(store->view("Monday").back().id);  // Cafe talk
  window->edit_event();
  ASSERT_NE(window->dialog(), nullptr);
  window->dialog()->set_value(0, "Café chat");
  window->dialog()->ok();
  pump_until([&] { return window->dialog() == nullptr; });
  EXPECT_EQ(titles_of("Monday"), (std::vector<std::string>{"Sermon notes", "Café chat"}));
  EXPECT_EQ(window->event_rows(), (Rows{{"2", "Café chat", "15", "Monday"}, {"3", "Café and cake", "5", "Sunday"}}));
  EXPECT_EQ(selected_title(), "Café chat");
  // Deleted from among the rows found: the rest stay found.
  window->delete_event();
  EXPECT_EQ(titles_of("Monday"), (std::vector<std::string>{"Sermon notes"}));
  EXPECT_EQ(window->event_rows(), (Rows{{"3", "Café and cake", "5", "Sunday"}}));

  // In one schedule: an event added that the filter finds joins the rows found; one it would
  // hide clears the filter, so that it shows, selected.
  window->filter_all_schedules(false);
  window->select_schedule("Sunday");
  window->filter("cake");
  window->add_event();
  ASSERT_NE(window->dialog(), nullptr);
  window->dialog()->set_value(0, "Cakes again");
  window->dialog()->ok();
  pump_until([&] { return window->dialog() == nullptr; });
  EXPECT_EQ(window->filter_text(), "cake");
  EXPECT_EQ(window->event_rows(), (Rows{{"3", "Café and cake", "5", "Sunday"}, {"6", "Cakes again", "5", "Sunday"}}));
  EXPECT_EQ(selected_title(), "Cakes again");
  window->add_event();
  ASSERT_NE(window->dialog(), nullptr);
  window->dialog()->set_value(0, "Blessing");
  window->dialog()->ok();
  pump_until([&] { return window->dialog() == nullptr; });
  EXPECT_EQ(window->filter_text(), "");
  EXPECT_EQ(window->event_rows().size(), 7u);
  EXPECT_EQ(selected_title(), "Blessing");
}

TEST_F(FindAndFocus, AScheduleChosenInTheListWhileSearchingAllIsFilteredAlone) {
  window->filter_all_schedules(true);
  window->filter("sermon");
  EXPECT_EQ(window->event_rows().size(), 3u);
  window->schedule_list().select("s0");  // Monday, as a click or the arrow keys choose it
  interp().update();
  EXPECT_EQ(window->current_schedule(), "Monday");
  EXPECT_EQ(window->event_rows(), (Rows{{"1", "Sermon notes", "10", "Monday"}}));
  EXPECT_EQ(shown_columns().size(), 4u);
  window->filter("notes");  // the next key stays in Monday
  EXPECT_EQ(window->event_rows(), (Rows{{"1", "Sermon notes", "10", "Monday"}}));
  EXPECT_EQ(shown_columns().size(), 4u);
}

TEST_F(FindAndFocus, CtrlFTypesIntoTheBoxAndEscapeClearsItAndGoesBackToTheTable) {
  window->event_table().focus();
  keys({"ctrl+f"});
  EXPECT_EQ(focus(), window->filter_box().path());
  ASSERT_EQ(run_program({"xdotool", "type", "--delay", "30", "SERMON"}), 0);
  test::pump_for(std::chrono::milliseconds(100));
  EXPECT_EQ(window->filter_text(), "SERMON");
  EXPECT_EQ(window->event_rows(), (Rows{{"2", "Sermon", "5", "Sunday"}, {"5", "Closing sermon", "5", "Sunday"}}));
  // Tab to the toggle, space turns it on: Monday's sermon joins.
  keys({"Tab", "space"});
  EXPECT_EQ(window->event_rows(), (Rows{{"1", "Sermon notes", "10", "Monday"},
                                        {"2", "Sermon", "5", "Sunday"},
                                        {"5", "Closing sermon", "5", "Sunday"}}));
  keys({"shift+Tab", "End", "BackSpace", "BackSpace"});  // "SERM" finds the same
  EXPECT_EQ(window->event_rows().size(), 3u);
  // Return goes to the rows found, the selection kept; Up selects Monday's; Escape there clears
  // the box and shows the schedule of the row selected.
  keys({"Return"});
  EXPECT_EQ(focus(), window->event_table().path());
  EXPECT_EQ(selected_title(), "Sermon");
  keys({"Up", "Escape"});
  EXPECT_EQ(window->filter_text(), "");
  EXPECT_EQ(focus(), window->event_table().path());
  EXPECT_EQ(window->current_schedule(), "Monday");
  EXPECT_EQ(window->event_rows().size(), 2u);
  EXPECT_EQ(selected_title(), "Sermon notes");
  // Within one schedule now (the toggle off): the first row found is selected; Escape in the
  // box clears it and gives the table the keyboard.
  keys({"ctrl+f", "Tab", "space"});
  keys({"ctrl+f"});
  ASSERT_EQ(run_program({"xdotool", "type", "--delay", "30", "talk"}), 0);
  test::pump_for(std::chrono::milliseconds(100));
  EXPECT_EQ(window->event_rows(), (Rows{{"2", "Cafe talk", "15", "Monday"}}));
  EXPECT_EQ(selected_title(), "Cafe talk");
  keys({"Escape"});
  EXPECT_EQ(window->filter_text(), "");
  EXPECT_EQ(focus(), window->event_table().path());
  EXPECT_EQ(window->event_rows().size(), 2u);
  EXPECT_EQ(selected_title(), "Cafe talk");
}

TEST_F(FindAndFocus, AfterEachDialogTheFocusIsWhereTheNextKeyActs) {
  // Ctrl+N: the new schedule's events table, its first event selected, so Ins adds at once.
  window->schedule_list().focus();
  keys({"ctrl+n"});
  answer_dialog("New schedule", {"type:Tuesday", "Tab", "type:Opening", "Return"});
  EXPECT_EQ(window->current_schedule(), "Tuesday");
  EXPECT_EQ(focus(), window->event_table().path());
  EXPECT_EQ(selected_title(), "Opening");
  keys({"Insert"});
  answer_dialog("Add event", {"type:Prayer", "Return"});
  EXPECT_EQ(titles_of("Tuesday"), (std::vector<std::string>{"Opening", "Prayer"}));
  EXPECT_EQ(focus(), window->event_table().path());
  EXPECT_EQ(selected_title(), "Prayer");
  // Return edits the selected event; the table keeps the keyboard.
  keys({"Return"});
  answer_dialog("Edit event", {"type:Prayers", "Return"});
  EXPECT_EQ(titles_of("Tuesday"), (std::vector<std::string>{"Opening", "Prayers"}));
  EXPECT_EQ(focus(), window->event_table().path());
  EXPECT_EQ(selected_title(), "Prayers");
  // Ctrl+M moves it; the table, on what is left of the schedule.
  keys({"ctrl+m"});
  answer_dialog("Move event", {"type:Monday", "Return"});
  EXPECT_EQ(titles_of("Monday"), (std::vector<std::string>{"Sermon notes", "Cafe talk", "Prayers"}));
  EXPECT_EQ(focus(), window->event_table().path());
  // Del deletes (the question answered yes); the table again.
  keys({"Delete"});
  EXPECT_EQ(titles_of("Tuesday"), std::vector<std::string>{});  // its last event: the schedule went too
  EXPECT_EQ(focus(), window->event_table().path());
  // F2 on the schedule list renames; the list keeps the keyboard, on the new name.
  window->select_schedule("Monday");
  window->schedule_list().focus();
  keys({"F2"});
  answer_dialog("Rename schedule", {"type:Weekday", "Return"});
  EXPECT_EQ(window->schedule_names(), (std::vector<std::string>{"Sunday", "Weekday"}));
  EXPECT_EQ(focus(), window->schedule_list().path());
  // Escape on a dialog changes nothing and gives the focus back where it was.
  keys({"ctrl+n"});
  answer_dialog("New schedule", {"Escape"});
  EXPECT_EQ(focus(), window->schedule_list().path());
  keys({"Delete"});
  EXPECT_EQ(window->schedule_names(), (std::vector<std::string>{"Sunday"}));
  EXPECT_EQ(focus(), window->schedule_list().path());
}

TEST_F(FindAndFocus, TheImpromptuTimerNamesItsKeysUntilTheCountStarts) {
  keys({"F6"});
  ImpromptuScreenOne* timer = window->impromptu_timer();
  ASSERT_NE(timer, nullptr);
  const std::filesystem::path scratch = folder.path() / "xdotool.txt";
  auto hint_shown = [&] {
    interp().update();
    return timer->keys_hint.manager() == "pack" && timer->keys_hint.winfo_ismapped();
  };
  EXPECT_TRUE(pump_until(hint_shown));
  EXPECT_EQ(timer->keys_hint.cget("-text"),
            "Up/Down set minutes · T counts to a time of day · space starts · Esc closes");
  test::press_keys_in_leftmost_window("Impromptu", {"Up", "Up"}, scratch);
  test::pump_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ImpromptuScreenOne::time_str->get(), "02:00");
  EXPECT_TRUE(hint_shown());
  test::press_keys_in_leftmost_window("Impromptu", {"space"}, scratch);
  test::pump_for(std::chrono::milliseconds(100));
  EXPECT_EQ(timer->keys_hint.manager(), "");
  // The presentation window never shows it.
  EXPECT_EQ(interp().call({"winfo", "children", timer->screentwo->impromptu_two.path()}).find(timer->keys_hint.path()),
            std::string::npos);
  test::press_keys_in_leftmost_window("Impromptu", {"Escape"}, scratch);
  EXPECT_TRUE(pump_until([&] { return !quicktimer::impromptu_exists; }));
}

// The colour on the screen at a point of the selected row of the events table, read back from the
// X server.
std::string selected_row_colour(MainWindow& window) {
  interp().update();
  const std::string table = window.event_table().path();
  const std::string row = window.event_table().selection().at(0);
  std::vector<std::string> box = interp().split_list(interp().call({table, "bbox", row}));
  const int x = std::stoi(interp().call({"winfo", "rootx", table})) + std::stoi(box.at(0)) + 3;
  const int y = std::stoi(interp().call({"winfo", "rooty", table})) + std::stoi(box.at(1)) + 2;
  std::string pixel =
      test::program_output({"import", "-window", "root", "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y),
                            "-depth", "8", "txt:-"});
  // "# ImageMagick pixel enumeration: ...", then "0,0: (28,92,184)  #1C5CB8  srgb(...)".
  const std::size_t hash = pixel.find('#', pixel.find('\n'));
  return hash == std::string::npos ? pixel : pixel.substr(hash, 7);
}

TEST_F(FindAndFocus, TheSelectedRowOfTheFocusedListShowsInItsOwnColour) {
  keys({"ctrl+f"});  // the box has the keyboard
  const std::string unfocused = selected_row_colour(*window);
  keys({"Return"});  // the table has it
  EXPECT_EQ(focus(), window->event_table().path());
  const std::string focused = selected_row_colour(*window);
  EXPECT_EQ(focused, "#2F6BD8");    // the light look's accent
  EXPECT_EQ(unfocused, "#D3D9E2");  // its quieter selection
}

}  // namespace
}  // namespace kelvo::app
