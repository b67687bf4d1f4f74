// The main window under the virtual X server with a real store file: what its actions leave
// in the store, the input checks, the settings panel, RUN and the timers' lifetime, and quit.
#include "app/main_window.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <ctime>

#include "app/analysis/analysis_panel.h"
#include "app/input_checks.h"
#include "kelvo_db/event_limits.h"
#include "platform/monitors.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::app {
namespace {

using test::interp;
using test::pump_until;

std::vector<std::string> titles(const std::vector<EventRecord>& events) {
  std::vector<std::string> out;
  for (const EventRecord& e : events) out.push_back(e.title.display());
  return out;
}

class MainWindowTest : public test::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    store->add("Welcome", 2, "Day one");
    store->add("Talk", 10, "Day one");
    store->add("Break", 15, "Day one");
    store->add("Intro", 5, "Day two");
  }
  MainWindow& open() { return MainWindowFixture::open(test::two_displays()); }
};

// Needs the interpreter but neither a store nor a main window.
class RandRScreens : public test::TkTest {};

// The test display has a 1920x1080 primary monitor with a 1440x900 one to its right, on one
// X screen 3360 pixels wide (scripts/headless.sh).
TEST_F(RandRScreens, GiveThePrimaryMonitorAndTheOneToItsRight) {
  platform::ScreenLayout layout = platform::screen_layout(platform::list_monitors(interp()), 1, 1);
  ASSERT_TRUE(layout.from_randr);
  EXPECT_EQ(layout.main, (platform::Monitor{"MAIN", 0, 0, 1920, 1080, true}));
  ASSERT_TRUE(layout.right);
  EXPECT_EQ(layout.right->x, 1920);
  EXPECT_EQ(layout.right->width, 1440);
  EXPECT_EQ(layout.right->height, 900);
  // 1920 + 1440 = 3360: Tk reports the width of both monitors together.
  EXPECT_EQ(interp().call({"winfo", "screenwidth", "."}), "3360");  // why Tk's width will not do
}

TEST_F(MainWindowTest, ShowsEachEventsPastRunsBesideIt) {
  // Talk ran over twice (by 60 and 120 s) and once on time; suggested is the median time used, 11:00.
  store->add_analysis("2026-12-01", "Talk", 600, 660, 60);
  store->add_analysis("2026-12-08", "Talk", 600, 690, 120);
  store->add_analysis("2026-12-15", "Talk", 600, 540, 0);
  store->add_analysis("2026-12-15", "Welcome", 120, 100, 0);
  MainWindow& w = open();
  // Filled in once the table has been painted.
  ASSERT_TRUE(pump_until([&] { return w.event_history_texts()[0] != ""; }));
  // The 01:30 is the median of the two overruns, 60 and 120 s; with the run that was on time
  // counted as 0 it would be 01:00. Suggested minutes are rounded up, so Welcome's 100 s give 2
  // min. Break has no runs and keeps an empty text.
  EXPECT_EQ(w.event_history_texts(),
            (std::vector<std::string>{"on time in its one run; suggested 2 min",
                                      "ran over 2 of 3 times, by 01:30 (median); suggested 11 min", ""}));
  // A run recorded later shows once the table is read again after a timer closed.
  store->add_analysis("2026-12-22", "Break", 900, 960, 60);
  // Stands in for a timer closing: setting the button back to active is what makes the window read
  // the past runs again. Break's 960 s then give 16 min.
  w.run_button_state(tk::ACTIVE);
  ASSERT_TRUE(pump_until([&] { return w.event_history_texts()[2] != ""; }));
  EXPECT_EQ(w.event_history_texts()[2], "ran over 1 of 1 time, by 01:00 (median); suggested 16 min");
}

// The search box is made without its text cursor (the first cursor loads the cursor library and
// the desktop's theme) and gets it once the window is painted; entries made later get it as made.
TEST_F(MainWindowTest, TheSearchBoxHasItsTextCursorOnceTheWindowIsPainted) {
  MainWindow& w = open();
  ASSERT_TRUE(pump_until([&] { return w.past_runs_shown(); }));
  std::vector<std::string> entries;
  std::vector<std::string> parents{w.window1().path()};
  while (!parents.empty()) {
    const std::string parent = parents.back();
    parents.pop_back();
    for (const std::string& child : interp().split_list(interp().call({"winfo", "children", parent}))) {
      if (interp().call({"winfo", "class", child}) == "TEntry") entries.push_back(child);
      parents.push_back(child);
    }
  }
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(interp().call({entries.front(), "cget", "-cursor"}), "xterm");
  interp().call({"ttk::entry", ".later"});
  EXPECT_EQ(interp().call({".later", "cget", "-cursor"}), "xterm");
  interp().call({"destroy", ".later"});
}

// The clock time, to the minute, `seconds` after `start`, as strftime gives it.
std::string clock_after(std::time_t start, int seconds) {
  // Uses local time, as the window's own text does, so the test holds in whatever zone it runs.
  // The format drops the seconds, and "HH:MM" with its terminator takes 6 of the 8 bytes.
  std::time_t at = start + seconds;
  std::tm local{};
  localtime_r(&at, &local);
  char text[8];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

TEST_F(MainWindowTest, ShowsTheLikelyEndByHistoryBelowTheTotal) {
  // Talk, given 10 min: used 660 690 540 (median 660); overrun 60 90 −60, sorted −60 60 90:
  // 20th −60 + 0.4·120 = −12, 80th 60 + 0.6·30 = 78. Welcome: used 100 of 120 (overrun −20).
  store->add_analysis("2026-12-01", "Talk", 600, 660, 60);
  store->add_analysis("2026-12-08", "Talk", 600, 690, 90);
  store->add_analysis("2026-12-15", "Talk", 600, 540, 0);
  store->add_analysis("2026-12-15", "Welcome", 120, 100, 0);
  MainWindow& w = open();
  // Read with the past runs, once the table has been painted.
  ASSERT_TRUE(pump_until([&] { return w.forecast() != ""; }));
  // Likely 100 + 660 + 900 (Break has no history: its 15 min) = 1660 s; range 1620 − 20 − 12 =
  // 1588 to 1620 − 20 + 78 = 1678.
  auto expected = [](std::time_t now, int likely, int low, int high) {
    return "likely " + clock_after(now, likely) + " (" + clock_after(now, low) + "–" + clock_after(now, high) +
           ") by past runs";
  };
  std::time_t now = std::time(nullptr);
  EXPECT_TRUE(w.forecast() == expected(now, 1660, 1588, 1678) || w.forecast() == expected(now - 60, 1660, 1588, 1678))
      << w.forecast();
  EXPECT_EQ(w.forecast_missing(), "No past runs: Break (their planned minutes count)");

  // A run of Break recorded (read again after a timer closed): 960 of 900.
  store->add_analysis("2026-12-22", "Break", 900, 960, 60);
  w.run_button_state(tk::ACTIVE);
  ASSERT_TRUE(pump_until([&] { return w.forecast_missing() == ""; }));
  now = std::time(nullptr);
  EXPECT_TRUE(w.forecast() == expected(now, 1720, 1648, 1738) || w.forecast() == expected(now - 60, 1720, 1648, 1738))
      << w.forecast();
  // Break planned at 20 minutes: the range follows the allowance (1948 to 2038), the likely end
  // the history, and the range widens down to the likely end, which lies below it.
  w.select_event(store->view("Day one")[2].id);
  EXPECT_EQ(fill([&] { w.edit_event(); }, {"Break", "20"}), "");
  now = std::time(nullptr);
  EXPECT_TRUE(w.forecast() == expected(now, 1720, 1720, 2038) || w.forecast() == expected(now - 60, 1720, 1720, 2038))
      << w.forecast();
  // A search shows no forecast; another schedule its own.
  w.search("Talk");
  EXPECT_EQ(w.forecast(), "");
  w.leave_search();
  w.select_schedule("Day two");
  EXPECT_EQ(w.forecast(), "");
  EXPECT_EQ(w.forecast_missing(), "No past runs yet: the likely end shows once its events have run.");
}

TEST_F(MainWindowTest, TheEventDialogSetsTheShortestAnEventMayBeCutToOrFixesIt) {
  MainWindow& w = open();
  const Value talk = store->view("Day one")[1].id;
  const Value welcome = store->view("Day one")[0].id;
  struct Case {
    const char* typed;
    std::string problem;
    EventLimit stored;
  };
  // The cases run in this order on the same event, so a refused input expects the limit left by
  // the case before it: "0" and "soon" both leave the {4, false} that "4" stored. "fixed" is taken
  // in any letter case with blanks around it, and an empty field puts back {1, false}.
  const Case cases[] = {
      {"fixed", "", {1, true}},         {" Fixed ", "", {1, true}},          {"4", "", {4, false}},
      {"0", limit_problem, {4, false}}, {"soon", limit_problem, {4, false}}, {"", "", {1, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    w.select_event(talk);
    EXPECT_EQ(fill([&] { w.edit_event(); }, {"Talk", "10", c.typed}), c.problem);
    // A refused dialog stays open and has to be closed before the next round opens its own.
    if (!c.problem.empty()) cancel_dialog();
    EXPECT_EQ(event_limit(*store, talk), c.stored);
  }
  // The dialog shows the limit set; the other events keep theirs.
  set_event_limit(*store, talk, {3, false});
  w.select_event(talk);
  w.edit_event();
  ASSERT_NE(w.dialog(), nullptr);
  EXPECT_EQ(w.dialog()->value(2), "3");
  cancel_dialog();
  // Welcome was never edited, so it must still have the default limit; this would catch a limit
  // stored for the wrong event.
  EXPECT_EQ(event_limit(*store, welcome), EventLimit{});
}

TEST_F(MainWindowTest, ShowsTheSchedulesAndTheEventsOfTheFirst) {
  MainWindow& w = open();
  EXPECT_EQ(w.window1().title(), "Kelvo");
  EXPECT_EQ(w.schedule_names(), (std::vector<std::string>{"Day one", "Day two"}));
  EXPECT_EQ(w.current_schedule(), "Day one");
  EXPECT_EQ(w.event_rows(),
            (std::vector<std::vector<std::string>>{
                {"1", "Welcome", "2", "Day one"}, {"2", "Talk", "10", "Day one"}, {"3", "Break", "15", "Day one"}}));
  // Just the beginning is compared, since the end time after it depends on the clock: 2 + 10 + 15
  // = 27 minutes.
  EXPECT_EQ(w.summary().rfind("Total 27 min · ends at ", 0), 0u) << w.summary();
  EXPECT_EQ(w.selected_event()->title, Value("Welcome"));
}

TEST_F(MainWindowTest, ScheduleOperationsLandInTheStore) {
  MainWindow& w = open();
  EXPECT_EQ(fill([&] { w.new_schedule(); }, {"Evening", "Choir", "20"}), "");
  EXPECT_EQ(titles(store->view("Evening")), std::vector<std::string>{"Choir"});
  // The minutes typed as text arrive in the store as a number.
  EXPECT_EQ(store->view("Evening")[0].time, Value(20));
  EXPECT_EQ(w.current_schedule(), "Evening");

  w.select_schedule("Day one");
  EXPECT_EQ(fill([&] { w.rename_schedule(); }, {"Monday"}), "");
  // Renaming moves the events over to the new name; nothing may stay behind under the old one.
  EXPECT_TRUE(store->view("Day one").empty());
  EXPECT_EQ(titles(store->view("Monday")), (std::vector<std::string>{"Welcome", "Talk", "Break"}));
  EXPECT_EQ(w.current_schedule(), "Monday");
  // A name in use is refused inside the dialog.
  EXPECT_NE(fill([&] { w.rename_schedule(); }, {"Day two"}), "");
  cancel_dialog();
  EXPECT_EQ(store->view("Monday").size(), 3u);

  // The answer that the notices give to the window's question: with false the deletion must be
  // called off, with true it goes ahead. Both attempts ask, hence two questions below.
  notices.answer = false;
  w.delete_schedule();
  EXPECT_EQ(store->view("Monday").size(), 3u);
  notices.answer = true;
  w.delete_schedule();
  EXPECT_TRUE(store->view("Monday").empty());
  EXPECT_EQ(notices.questions.size(), 2u);
  EXPECT_NE(notices.questions[1].message.find("Monday"), std::string::npos);
  EXPECT_EQ(w.schedule_names(), (std::vector<std::string>{"Day two", "Evening"}));
}

TEST_F(MainWindowTest, EventOperationsLandInTheStore) {
  MainWindow& w = open();
  EXPECT_EQ(fill([&] { w.add_event(); }, {"Lunch", "45"}), "");
  EXPECT_EQ(titles(store->view("Day one")), (std::vector<std::string>{"Welcome", "Talk", "Break", "Lunch"}));
  EXPECT_EQ(w.selected_event()->title, Value("Lunch"));

  w.select_event(2);  // Talk
  EXPECT_EQ(fill([&] { w.edit_event(); }, {"Keynote", "25"}), "");
  // Editing keeps the id, and with it the event's place in the schedule.
  EXPECT_EQ(store->view("Day one")[1], (EventRecord{2, "Keynote", 25, "Day one"}));

  w.select_event(2);
  EXPECT_EQ(fill([&] { w.move_event(); }, {"Day two"}), "");
  // Keynote still has id 2 and Intro has 4, so the event moved in comes first, not last.
  EXPECT_EQ(titles(store->view("Day two")),
            (std::vector<std::string>{"Keynote", "Intro"}));  // in the order of their ids
  // The window stays on the schedule the event was moved out of.
  EXPECT_EQ(w.current_schedule(), "Day one");

  w.select_event(3);  // Break
  w.delete_event();
  EXPECT_EQ(titles(store->view("Day one")), (std::vector<std::string>{"Welcome", "Lunch"}));
  // With Break gone, the selection passes to the row that followed it, so the next key still has
  // an event to act on.
  EXPECT_EQ(w.selected_event()->title, Value("Lunch"));
}

TEST_F(MainWindowTest, SearchFindsWholeTitlesOrMinutesOverAllSchedules) {
  MainWindow& w = open();
  w.search("Intro");
  EXPECT_TRUE(w.searching());
  EXPECT_EQ(w.event_rows(), (std::vector<std::vector<std::string>>{{"1", "Intro", "5", "Day two"}}));
  // Blanks around the text are ignored, and a number is matched against the minutes: 15 finds
  // Break.
  w.search(" 15 ");
  EXPECT_EQ(w.event_rows(), (std::vector<std::vector<std::string>>{{"1", "Break", "15", "Day one"}}));
  w.search("intro");  // exact: the letter case counts
  EXPECT_TRUE(w.event_rows().empty());
  // Leaving a search shows the schedule of the event found.
  w.search("Intro");
  w.leave_search();
  EXPECT_FALSE(w.searching());
  EXPECT_EQ(w.current_schedule(), "Day two");
  EXPECT_EQ(w.selected_event()->title, Value("Intro"));
}

TEST_F(MainWindowTest, BadTitlesAndMinutesAreRefusedInTheDialogAndNothingIsStored) {
  MainWindow& w = open();
  struct Case {
    const char* title;
    const char* minutes;
    const char* says;  // a part of the message
  };
  const Case cases[] = {
      {"", "5", "title"},       // no title
      {"   ", "5", "title"},    // only blanks
      {"Talk", "", "minutes"},  // no minutes
      {"Talk", "-3", "whole number"},
      {"Talk", "2.5", "whole number"},
      {"Talk", "ten", "whole number"},
  };
  const std::vector<EventRecord> before = store->view("Day one");
  for (const Case& c : cases) {
    // Adding and editing must apply the same checks, so each case goes through both. Editing needs
    // a selected event, which the window provides by selecting the first one when it opens.
    for (auto action : {&MainWindow::add_event, &MainWindow::edit_event}) {
      std::string problem = fill([&] { (w.*action)(); }, {c.title, c.minutes});
      EXPECT_NE(problem.find(c.says), std::string::npos) << '"' << c.title << "\" \"" << c.minutes << "\": " << problem;
      EXPECT_NE(w.dialog(), nullptr) << "the dialog stays open to be corrected";
      cancel_dialog();
    }
  }
  EXPECT_NE(fill([&] { w.new_schedule(); }, {"Evening", "", "5"}), "");
  cancel_dialog();
  EXPECT_NE(fill([&] { w.new_schedule(); }, {" ", "Choir", "5"}), "");
  cancel_dialog();
  EXPECT_EQ(store->view("Day one"), before);
  // Still Day one and Day two: the refused new schedules have not left an "Evening" behind.
  EXPECT_EQ(store->load_categories().size(), 2u);
  // Input mistakes are told inside the dialog; the notices are for failures such as a locked
  // store.
  EXPECT_TRUE(notices.errors.empty());
}

TEST_F(MainWindowTest, AStoreFailureWhileEditingIsShownAndLosesNothing) {
  MainWindow& w = open();
  // Read before the lock is taken, because the store could not be relied on to read the file while
  // another connection holds it.
  const std::vector<EventRecord> before = store->view("Day one");
  SQLite::Database other(database, SQLite::OPEN_READWRITE);
  // An exclusive transaction takes the lock at once, without writing anything, so the window's own
  // connection meets a busy file when it tries to store the event.
  other.exec("BEGIN EXCLUSIVE");  // another program holds the file
  std::string problem = fill([&] { w.add_event(); }, {"Lunch", "45"});
  EXPECT_NE(problem, "");
  ASSERT_EQ(notices.errors.size(), 1u);
  EXPECT_NE(notices.errors[0].detail.find("database is locked"), std::string::npos) << notices.errors[0].detail;
  EXPECT_NE(notices.errors[0].detail.find(database), std::string::npos);
  // What was typed is still there to try again.
  ASSERT_NE(w.dialog(), nullptr);
  EXPECT_EQ(w.dialog()->value(0), "Lunch");
  other.exec("ROLLBACK");
  // The same dialog is confirmed again with no field set anew, so what gets stored is what was
  // typed before the failure.
  w.dialog()->ok();
  pump_until([&] { return w.dialog() == nullptr; });
  std::vector<EventRecord> after = store->view("Day one");
  ASSERT_EQ(after.size(), before.size() + 1);
  // The earlier events are unchanged and in their old order, with the new one after them.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
}

TEST_F(MainWindowTest, SettingsRoundTripThroughTheSettingsTable) {
  MainWindow& w = open();
  SettingsPanel& panel = w.settings_panel();
  // Each value is written and read back as the text the panel edits, including an empty message_2,
  // which is allowed where an empty colour or font is not.
  const std::vector<std::pair<std::string, std::string>> edits{{"selected_theme", "#203040"},
                                                               {"timer_foreground", "yellow"},
                                                               {"selected_font", "DejaVu Sans"},
                                                               {"selected_labels", "Title and Time"},
                                                               {"selected_mode", "Count Up"},
                                                               {"time_up_text", "Please stop"},
                                                               {"flash_time_up", "No"},
                                                               {"time_up_sign", "-"},
                                                               {"enable_sound", "Tick Tock"},
                                                               {"sound_begins_int", "20"},
                                                               {"extend_screen", "disable"},
                                                               {"message_1", "Slow down"},
                                                               {"message_2", ""},
                                                               {"flash_message", "Yes"}};
  for (const auto& [name, value] : edits) panel.edit(name, value);
  EXPECT_EQ(panel.save(), "");
  for (const auto& [name, value] : edits) EXPECT_EQ(setting_value(panel.saved(), name), value) << name;
  // One row for each setting name, so settings that were not edited are stored as well.
  EXPECT_EQ(store->view_settings().size(), setting_names().size());

  // A new window reads them back from the table.
  DisplaySettings saved = panel.saved();
  // From here on w and panel refer to a window that is gone; saved is a copy taken beforehand, so
  // it can be compared with what the new window read.
  window.reset();
  MainWindow& again = open();
  for (const auto& [name, value] : edits) EXPECT_EQ(again.settings_panel().edited(name), value) << name;
  EXPECT_EQ(again.run_arguments()->settings, saved);
}

// The Analysis and Settings tabs are filled when first chosen; until then RUN takes the stored settings.
TEST_F(MainWindowTest, TheAnalysisAndSettingsTabsAreFilledWhenFirstChosen) {
  store->add_analysis("2026-12-01", "Talk", 600, 660, 60);
  store->add_analysis("2026-12-08", "Talk", 600, 690, 120);
  DisplaySettings stored;
  stored.selected_mode = "Count Up";
  stored.time_up_text = "Please stop";
  save_settings(*store, stored);
  MainWindow& w = open();
  // The settings tab has not been chosen yet, so these values can only have come from the table.
  EXPECT_EQ(w.run_arguments()->settings, stored);

  const std::string notebook = w.notebook().path();
  const std::vector<std::string> pages = interp().split_list(interp().call({notebook, "tabs"}));
  ASSERT_EQ(pages.size(), 3u);  // Schedules, Analysis, Settings
  // Chooses the tab through the notebook's own command, as a click would; the update after it lets
  // the resulting events run before the panel is looked at.
  interp().call({notebook, "select", pages[1]});
  interp().update();
  ASSERT_NE(w.analysis_panel(), nullptr);
  // The latest date comes first, although it was added last.
  EXPECT_EQ(w.analysis_panel()->dates(), (std::vector<Value>{"2026-12-08", "2026-12-01"}));

  interp().call({notebook, "select", pages[2]});
  interp().update();
  EXPECT_NE(interp().call({"winfo", "children", pages[2]}), "");
  EXPECT_EQ(w.settings_panel().edited("selected_mode"), "Count Up");
  EXPECT_EQ(w.settings_panel().edited("time_up_text"), "Please stop");
}

TEST_F(MainWindowTest, PastRunsFollowADateDeletedInTheAnalysisTab) {
  store->add_analysis("2026-12-01", "Talk", 600, 660, 60);
  store->add_analysis("2026-12-08", "Talk", 600, 690, 120);
  MainWindow& w = open();
  ASSERT_TRUE(pump_until([&] { return w.event_history_texts()[1] != ""; }));
  // The median of 660 and 690 s is 675 s, or 11:15, which rounds up to 12 min.
  EXPECT_EQ(w.event_history_texts()[1], "ran over 2 of 2 times, by 01:30 (median); suggested 12 min");

  const std::string notebook = w.notebook().path();
  const std::vector<std::string> pages = interp().split_list(interp().call({notebook, "tabs"}));
  interp().call({notebook, "select", pages[1]});
  interp().update();
  ASSERT_NE(w.analysis_panel(), nullptr);
  ASSERT_TRUE(w.analysis_panel()->select_date("2026-12-08"));
  // Tk's own question box over the window: its Yes button is pressed once it is there.
  const std::string yes = w.window1().path() + ".__tk__messagebox.yes";
  // Looks for the Yes button and, if it is not there yet, schedules itself again 20 ms later. The
  // lambda refers to itself through the local variable, which therefore has to live until the
  // button has been pressed.
  std::function<void()> answer = [&] {
    if (interp().call({"winfo", "exists", yes}) == "1") {
      interp().call({yes, "invoke"});
    } else {
      interp().after(20, answer);
    }
  };
  // Has to be scheduled before the deletion is started: Tk's question box keeps control in its own
  // event loop until it is answered, so nothing after the next call would run to press the button.
  interp().after(20, answer);
  w.analysis_panel()->delete_selected_date();
  EXPECT_EQ(store->view_analysis("2026-12-08"), std::vector<AnalysisRecord>{});

  interp().call({notebook, "select", pages[0]});
  interp().update();
  // Checked without waiting: coming back to the first tab has to bring the past runs up to date.
  // The remaining run of 660 s gives 11 min.
  EXPECT_EQ(w.event_history_texts()[1], "ran over 1 of 1 time, by 01:00 (median); suggested 11 min");
}

TEST_F(MainWindowTest, BadSettingsAreRefusedAndNothingIsStored) {
  MainWindow& w = open();
  SettingsPanel& panel = w.settings_panel();
  // The first save fills the table, so before is a full set of rows to compare with and not an
  // empty table.
  ASSERT_EQ(panel.save(), "");
  const std::vector<SettingRecord> before = store->view_settings();
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"sound_begins_int", "-1"},         {"sound_begins_int", "ten"}, {"sound_begins_int", ""},
      {"selected_theme", "not-a-colour"}, {"timer_foreground", ""},    {"selected_font", "  "},
  };
  for (const Case& c : cases) {
    // Drops the refused edits of the case before, so that each case has exactly one bad value.
    panel.revert();
    // A good change made along with the bad one: saving is all or nothing, so this one must not
    // reach the table either.
    panel.edit("time_up_text", "Changed too");
    panel.edit(c.name, c.value);
    EXPECT_NE(panel.save(), "") << c.name << " = \"" << c.value << '"';
    EXPECT_EQ(store->view_settings(), before) << c.name;
  }
}

// "Presentation clock", off at first: the presentation window gets its line of
// time of day and ahead/behind only once it is on.
TEST_F(MainWindowTest, TheClockSettingPutsTheClockOnThePresentationWindow) {
  MainWindow& w = open();
  for (const char* choice : {"No", "Yes"}) {
    SCOPED_TRACE(choice);
    w.settings_panel().edit("show_clock", choice);
    ASSERT_EQ(w.settings_panel().save(), "");
    w.run();
    TimerScreenOne* timer = w.timer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->presentation_status_label.has_value(), std::string(choice) == "Yes");
    timer->timer_destroy();
    // The timer is let go of later, from the event loop. Without the wait the second round's run()
    // could come while RUN is still disabled and do nothing.
    ASSERT_TRUE(pump_until([&] { return w.run_enabled() && w.timer() == nullptr; }));
  }
}

// "Keep text at full-HD size on larger screens", off at first: the check box, clicked and saved,
// is stored and handed to the next timer with its monitors.
TEST_F(MainWindowTest, TheFullHdCheckBoxIsStoredAndReachesTheTimers) {
  MainWindow& w = open();
  w.settings_panel();
  std::string box;
  std::vector<std::string> left{w.settings_page().path()};
  while (!left.empty()) {
    std::string widget = left.back();
    left.pop_back();
    for (const std::string& child : interp().split_list(interp().call({"winfo", "children", widget}))) {
      left.push_back(child);
    }
    if (interp().call({"winfo", "class", widget}) == "TCheckbutton" &&
        interp().call({widget, "cget", "-text"}) == "Keep text at full-HD size on larger screens") {
      box = widget;
    }
  }
  ASSERT_FALSE(box.empty());
  for (const char* stored : {"Yes", "No"}) {
    SCOPED_TRACE(stored);
    interp().call({box, "invoke"});
    ASSERT_EQ(w.settings_panel().save(), "");
    EXPECT_EQ(load_settings(*store, true).keep_full_hd_text, stored);
    w.run();
    TimerScreenOne* timer = w.timer();
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->window_monitors.has_value());
    EXPECT_EQ(timer->window_monitors->keep_full_hd_text, std::string(stored) == "Yes");
    timer->timer_destroy();
    ASSERT_TRUE(pump_until([&] { return w.run_enabled() && w.timer() == nullptr; }));
  }
}

TEST_F(MainWindowTest, RunGivesTheTimerTheSelectionAndReenablesRunWhenItCloses) {
  MainWindow& w = open();
  w.settings_panel().edit("selected_mode", "Count Up");
  w.settings_panel().edit("extend_screen", "disable");
  w.settings_panel().edit("message_3", "Questions, please");
  w.settings_panel().edit("flash_message", "Yes");
  ASSERT_EQ(w.settings_panel().save(), "");
  w.select_event(2);  // Talk, the second event
  EXPECT_TRUE(w.run_enabled());
  w.run();
  TimerScreenOne* timer = w.timer();
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(w.run_enabled());
  // The index counts from 0 within the schedule, while the event's id is 2. Each entry below holds
  // both: its position first, then its id.
  EXPECT_EQ(timer->index, 1);
  EXPECT_EQ(timer->schedule,
            (std::vector<ScheduleEntry>{
                {0, 1, "Welcome", 2, "Day one"}, {1, 2, "Talk", 10, "Day one"}, {2, 3, "Break", 15, "Day one"}}));
  // The size is that of the main monitor in the layout, not the 3360 pixels of the whole X screen.
  EXPECT_EQ(timer->screen_width, 1920);
  EXPECT_EQ(timer->screen_height, 1080);
  EXPECT_EQ(timer->selected_mode, "Count Up");
  EXPECT_EQ(timer->extend_screen, "disable");
  EXPECT_EQ(timer->date, Value(iso_date(std::time(nullptr))));
  // Addresses are compared: the timer must work on the window's own store and report back to this
  // very window, not to copies.
  EXPECT_EQ(&timer->kelvodb, store.get());
  EXPECT_EQ(&timer->kelvowindow, static_cast<HostWindow*>(&w));
  // The edited third preset appears beside the first two, which keep their defaults.
  EXPECT_EQ(timer->message->settings().presets,
            (std::vector<std::string>{"Wrap up", "5 minutes left", "Questions, please"}));
  EXPECT_TRUE(timer->message->settings().flash);
  w.run();  // a second RUN while one runs does nothing
  EXPECT_EQ(w.timer(), timer);

  timer->timer_destroy();  // what Escape on the timer does
  EXPECT_TRUE(pump_until([&] { return w.run_enabled() && w.timer() == nullptr; }));
  EXPECT_TRUE(store->load_dates().empty());  // under 10 seconds counted: nothing recorded
}

TEST_F(MainWindowTest, ImpromptuDisablesRunUntilItCloses) {
  MainWindow& w = open();
  // An impromptu timer holds RUN disabled just as a scheduled one does, and closing it has to give
  // RUN back.
  w.impromptu();
  ASSERT_NE(w.impromptu_timer(), nullptr);
  EXPECT_FALSE(w.run_enabled());
  // The saved presets, the defaults here.
  EXPECT_EQ(w.impromptu_timer()->message->settings().presets,
            (std::vector<std::string>{"Wrap up", "5 minutes left", "Questions now"}));
  w.impromptu_timer()->impromptu_destroy();
  EXPECT_TRUE(pump_until([&] { return w.run_enabled() && w.impromptu_timer() == nullptr; }));
}

TEST_F(MainWindowTest, QuitClosesARunningTimerThroughItsTeardownSoItsRecordIsWritten) {
  MainWindow& w = open();
  w.run();
  ASSERT_NE(w.timer(), nullptr);
  // Above the 10 seconds below which a run is not recorded, so the teardown has something to
  // write.
  w.timer()->time_used = 12;  // as if 12 seconds had been counted
  // Taken before the window is destroyed, to ask Tk afterwards whether it still exists. The C++
  // object itself stays alive, as the fixture owns it, so closed() can still be called.
  std::string path = w.window1().path();
  w.destroy_window1();
  EXPECT_TRUE(w.closed());
  EXPECT_EQ(interp().call({"winfo", "exists", path}), "0");
  std::vector<AnalysisRecord> records = store->view_analysis(iso_date(std::time(nullptr)));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].title, Value("Welcome"));
  EXPECT_EQ(records[0].time_used, Value(12));
}

TEST_F(MainWindowTest, ARecordTheStoreRefusedAtTeardownIsKeptAndWrittenLater) {
  MainWindow& w = open();
  w.run();
  ASSERT_NE(w.timer(), nullptr);
  w.timer()->time_used = 15;
  SQLite::Database other(database, SQLite::OPEN_READWRITE);
  other.exec("BEGIN EXCLUSIVE");
  // The store's error comes out of the teardown to the caller, but the timer must still go away
  // and RUN must come back; the record it could not write stays with the window.
  EXPECT_THROW(w.timer()->timer_destroy(), SQLite::Exception);
  ASSERT_TRUE(pump_until([&] { return w.timer() == nullptr; }));
  EXPECT_EQ(w.unwritten_records(), 1u);
  EXPECT_TRUE(w.run_enabled());
  other.exec("ROLLBACK");
  // The next change the window makes writes the kept record first.
  EXPECT_EQ(fill([&] { w.add_event(); }, {"Lunch", "45"}), "");
  // A single add_event emptied the list of kept records, and the record then appears in the store
  // once, not twice.
  EXPECT_EQ(w.unwritten_records(), 0u);
  std::vector<AnalysisRecord> records = store->view_analysis(iso_date(std::time(nullptr)));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].time_used, Value(15));
}

TEST_F(MainWindowTest, ABackgroundErrorGoesToTheStatusLine) {
  MainWindow& w = open();
  w.background_error("something failed", "something failed\n    while running a tick");
  // The status line gets the short message without the trace that comes as the second argument. No
  // error box opens, since a failing tick could otherwise interrupt a talk again and again.
  EXPECT_EQ(w.status(), "Error: something failed");
  EXPECT_TRUE(notices.errors.empty());
}

TEST_F(MainWindowTest, TheKeyboardReachesTheActions) {
  MainWindow& w = open();
  // The schedule list has the focus: Return goes to the events, Insert adds one.
  test::press_keys_in_window("Kelvo", {"Return", "Insert"});
  // The keys arrive as X events, which the window handles when the event loop runs, so the test
  // waits for their effect instead of checking at once.
  ASSERT_TRUE(pump_until([&] { return w.dialog() != nullptr; }));
  // A new dialog has the keyboard in its title field; Tab moves on to the minutes and Return
  // confirms.
  test::press_keys_in_window("Add event", {"L", "u", "n", "c", "h", "Tab", "4", "0", "Return"});
  EXPECT_TRUE(pump_until([&] { return w.dialog() == nullptr; }));
  EXPECT_EQ(titles(store->view("Day one")), (std::vector<std::string>{"Welcome", "Talk", "Break", "Lunch"}));
  EXPECT_EQ(store->view("Day one").back().time, Value(40));
  // Escape cancels a dialog.
  test::press_keys_in_window("Kelvo", {"Insert"});
  ASSERT_TRUE(pump_until([&] { return w.dialog() != nullptr; }));
  test::press_keys_in_window("Add event", {"X", "Escape"});
  EXPECT_TRUE(pump_until([&] { return w.dialog() == nullptr; }));
  // Still the four events from before: the "X" typed ahead of Escape was not stored.
  EXPECT_EQ(store->view("Day one").size(), 4u);
  // F5 runs from the selected event (Lunch); Escape on the timer closes it and RUN is back.
  test::press_keys_in_window("Kelvo", {"F5"});
  ASSERT_TRUE(pump_until([&] { return w.timer() != nullptr; }));
  // Lunch is the fourth event of Day one, so its index is 3.
  EXPECT_EQ(w.timer()->index, 3);
  test::press_keys_in_leftmost_window("Timer", {"Escape"}, folder.path() / "xdotool.txt");
  EXPECT_TRUE(pump_until([&] { return w.run_enabled() && w.timer() == nullptr; }));
}

}  // namespace
}  // namespace kelvo::app
