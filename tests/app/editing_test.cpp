// Editing in the main window with a real store file: the order of a schedule's events (and what
// RUN makes of it), copies of schedules, and undo and redo of each kind of change. The file is
// read back through a connection of its own after each step; a trigger in the file makes the
// store refuse a write halfway through a change.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "app/main_window.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tk_environment.h"

namespace kelvo::app {
namespace {

using test::interp;
using test::pump_until;

// Every schedule in the file, each as "title minutes" in the order the store lists them (by id).
using FileContent = std::map<std::string, std::vector<std::string>>;

class Editing : public test::MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    store->add("Welcome", 2, "Day one");
    store->add("Talk", 10, "Day one");
    store->add("Break", 15, "Day one");
    store->add("Intro", 5, "Day two");
  }
  FileContent file() {
    SQLite::Database other(database, SQLite::OPEN_READONLY);
    SQLite::Statement rows(other, "SELECT category, title, time FROM kelvo ORDER BY id");
    FileContent content;
    while (rows.executeStep()) {
      content[rows.getColumn(0).getString()].push_back(rows.getColumn(1).getString() + " " +
                                                       rows.getColumn(2).getString());
    }
    return content;
  }
  // Another program's statement on the file (a trigger, a change of its own).
  void elsewhere(const char* sql) {
    SQLite::Database other(database, SQLite::OPEN_READWRITE);
    other.exec(sql);
  }
  void select(const std::string& title) {
    for (const EventRecord& e : store->view(window->current_schedule())) {
      if (e.title == Value(title)) window->select_event(e.id);
    }
    ASSERT_EQ(window->selected_event()->title, Value(title));
  }
  std::vector<std::string> shown_titles() {
    std::vector<std::string> out;
    for (const auto& row : window->event_rows()) out.push_back(row[1]);
    return out;
  }
};

const FileContent start{{"Day one", {"Welcome 2", "Talk 10", "Break 15"}}, {"Day two", {"Intro 5"}}};

TEST_F(Editing, AReorderedScheduleRunsInItsNewOrder) {
  MainWindow& w = open();
  select("Break");
  w.reorder_event(-1);
  w.reorder_event(-1);
  w.reorder_event(-1);  // at the top already: nothing changes
  EXPECT_EQ(file(), (FileContent{{"Day one", {"Break 15", "Welcome 2", "Talk 10"}}, {"Day two", {"Intro 5"}}}));
  EXPECT_EQ(shown_titles(), (std::vector<std::string>{"Break", "Welcome", "Talk"}));
  EXPECT_EQ(w.selected_event()->title, Value("Break"));  // the selection went with it
  EXPECT_EQ(w.history().undo_count(), 2u);
  // The order is the file's: another window on it reads the same.
  EXPECT_EQ(KelvoDb(database).view("Day one")[0].title, Value("Break"));

  w.run();
  TimerScreenOne* timer = w.timer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Break");
  EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: Welcome");
  timer->next_event(1);
  EXPECT_EQ(TimerScreenOne::event_title->get(), "Welcome");
  EXPECT_EQ(TimerScreenOne::next_title->get(), "NEXT: Talk");
  timer->timer_destroy();
  EXPECT_TRUE(pump_until([&] { return w.timer() == nullptr; }));
  // The records of a run name titles: a reorder leaves the analysis table alone.
  store->add_analysis("2026-12-01", "Talk", 600, 660, 60);
  select("Talk");
  w.reorder_event(-1);
  EXPECT_EQ(store->view_analysis_of_title("Talk").size(), 1u);
}

TEST_F(Editing, AReorderTheStoreRefusesHalfwayLeavesTheOldOrderAndSaysSo) {
  MainWindow& w = open();
  // Moving Welcome down gives Talk, Welcome and Break new ids in turn; the last is refused.
  elsewhere(
      "CREATE TRIGGER refuse BEFORE UPDATE ON kelvo WHEN OLD.title='Break' BEGIN SELECT RAISE(ABORT, "
      "'refused by the test'); END");
  select("Welcome");
  w.reorder_event(+1);
  EXPECT_EQ(file(), start);
  EXPECT_EQ(shown_titles(), (std::vector<std::string>{"Welcome", "Talk", "Break"}));
  ASSERT_EQ(notices.errors.size(), 1u);
  EXPECT_EQ(notices.errors[0].message, "Could not move the event: the schedule store refused the change.");
  EXPECT_NE(notices.errors[0].detail.find("refused by the test"), std::string::npos) << notices.errors[0].detail;
  EXPECT_EQ(w.history().undo_count(), 0u);
}

TEST_F(Editing, DuplicateCopiesEveryEventUnderANewNameOrNothing) {
  MainWindow& w = open();
  w.duplicate_schedule();
  ASSERT_NE(w.dialog(), nullptr);
  EXPECT_EQ(w.dialog()->value(0), "Day one (2)");  // a name not in use
  cancel_dialog();
  // A name in use is refused in the dialog, which stays open.
  EXPECT_EQ(fill([&] { w.duplicate_schedule(); }, {"Day two"}), "There is a schedule named “Day two” already.");
  cancel_dialog();
  EXPECT_EQ(file(), start);

  // The store refuses the last event of the copy: nothing of it is stored.
  elsewhere(
      "CREATE TRIGGER refuse BEFORE INSERT ON kelvo WHEN NEW.title='Break' BEGIN SELECT RAISE(ABORT, "
      "'refused by the test'); END");
  EXPECT_EQ(fill([&] { w.duplicate_schedule(); }, {"Sunday"}), "Not copied: the schedule store refused the change.");
  cancel_dialog();
  EXPECT_EQ(file(), start);
  ASSERT_EQ(notices.errors.size(), 1u);
  EXPECT_NE(notices.errors[0].detail.find("refused by the test"), std::string::npos);

  elsewhere("DROP TRIGGER refuse");
  EXPECT_EQ(fill([&] { w.duplicate_schedule(); }, {"  Sunday "}), "");
  FileContent copied = start;
  copied["Sunday"] = {"Welcome 2", "Talk 10", "Break 15"};
  EXPECT_EQ(file(), copied);
  EXPECT_EQ(w.current_schedule(), "Sunday");
  EXPECT_EQ(w.status(), "Schedule “Day one” copied as “Sunday”.");
}

// Each kind of change, undone and redone, with the file read after each step. The contents
// after a change are written out here, not taken from the window.
TEST_F(Editing, EachKindOfChangeIsUndoneAndRedoneInTheFile) {
  MainWindow& w = open();
  struct Case {
    const char* kind;
    std::function<void()> change;
    FileContent after;
  };
  const Case cases[] = {
      // First, while the ids are the first ones: a moved event takes its place by id.
      {"move an event to another schedule",
       [&] {
         select("Welcome");
         EXPECT_EQ(fill([&] { w.move_event(); }, {"Day two"}), "");
       },
       {{"Day one", {"Talk 10", "Break 15"}}, {"Day two", {"Welcome 2", "Intro 5"}}}},
      {"delete an event",
       [&] {
         select("Talk");
         w.delete_event();
       },
       {{"Day one", {"Welcome 2", "Break 15"}}, {"Day two", {"Intro 5"}}}},
      {"delete a schedule",
       [&] {
         w.select_schedule("Day one");
         w.delete_schedule();
       },
       {{"Day two", {"Intro 5"}}}},
      {"rename a schedule",
       [&] {
         w.select_schedule("Day one");
         EXPECT_EQ(fill([&] { w.rename_schedule(); }, {"Monday"}), "");
       },
       {{"Monday", {"Welcome 2", "Talk 10", "Break 15"}}, {"Day two", {"Intro 5"}}}},
      {"reorder",
       [&] {
         select("Welcome");
         w.reorder_event(+1);
       },
       {{"Day one", {"Talk 10", "Welcome 2", "Break 15"}}, {"Day two", {"Intro 5"}}}},
      {"edit an event",
       [&] {
         select("Talk");
         EXPECT_EQ(fill([&] { w.edit_event(); }, {"Keynote", "25"}), "");
       },
       {{"Day one", {"Welcome 2", "Keynote 25", "Break 15"}}, {"Day two", {"Intro 5"}}}},
      {"add an event",
       [&] {
         w.select_schedule("Day two");
         EXPECT_EQ(fill([&] { w.add_event(); }, {"Lunch", "45"}), "");
       },
       {{"Day one", {"Welcome 2", "Talk 10", "Break 15"}}, {"Day two", {"Intro 5", "Lunch 45"}}}},
      {"make a schedule",
       [&] {
         EXPECT_EQ(fill([&] { w.new_schedule(); }, {"Evening", "Choir", "20"}), "");
       },
       {{"Day one", {"Welcome 2", "Talk 10", "Break 15"}}, {"Day two", {"Intro 5"}}, {"Evening", {"Choir 20"}}}},
      {"duplicate a schedule",
       [&] {
         w.select_schedule("Day two");
         EXPECT_EQ(fill([&] { w.duplicate_schedule(); }, {"Copy"}), "");
       },
       {{"Day one", {"Welcome 2", "Talk 10", "Break 15"}}, {"Day two", {"Intro 5"}}, {"Copy", {"Intro 5"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(file(), start);
    c.change();
    EXPECT_EQ(file(), c.after);
    w.undo();
    EXPECT_EQ(file(), start);
    EXPECT_EQ(w.status().rfind("Undone: ", 0), 0u) << w.status();
    w.redo();
    EXPECT_EQ(file(), c.after);
    EXPECT_EQ(w.status().rfind("Redone: ", 0), 0u) << w.status();
    w.undo();
    EXPECT_EQ(file(), start);
  }
  EXPECT_TRUE(notices.errors.empty());
  // A move to another schedule redone shows it there, and undone back in its own schedule.
  w.select_schedule("Day one");  // the copy undone last showed the schedule it was made from
  select("Talk");
  EXPECT_EQ(fill([&] { w.move_event(); }, {"Day two"}), "");
  w.undo();
  EXPECT_EQ(w.current_schedule(), "Day one");
  EXPECT_EQ(w.selected_event()->title, Value("Talk"));
  w.redo();
  EXPECT_EQ(w.current_schedule(), "Day two");
  EXPECT_EQ(w.selected_event()->title, Value("Talk"));
  w.undo();
  // A reorder undone or redone has the selection on the event moved.
  w.select_schedule("Day one");
  for (const char* title : {"Break", "Welcome"}) {
    select(title);
    w.reorder_event(title == std::string("Break") ? -1 : +1);
    w.undo();
    EXPECT_EQ(w.selected_event()->title, Value(title));
    w.redo();
    EXPECT_EQ(w.selected_event()->title, Value(title));
    w.undo();
  }
  EXPECT_EQ(w.status(), "Undone: moving “Welcome” down.");
  EXPECT_EQ(file(), start);
}

TEST_F(Editing, UndoGoesBackThroughTheLastThirtyChangesInOrder) {
  MainWindow& w = open();
  for (int minutes = 11; minutes <= 45; ++minutes) {
    select("Talk");
    ASSERT_EQ(fill([&] { w.edit_event(); }, {"Talk", std::to_string(minutes)}), "");
  }
  EXPECT_EQ(store->view("Day one")[1].time, Value(45));
  // The oldest five of the 35 edits are no longer kept.
  for (int minutes = 44; minutes >= 15; --minutes) {
    w.undo();
    ASSERT_EQ(store->view("Day one")[1].time, Value(minutes));
  }
  w.undo();
  EXPECT_EQ(w.status(), "Nothing to undo.");
  EXPECT_EQ(store->view("Day one")[1].time, Value(15));
  // An edit undone keeps the event's row: it is the same id, edited back.
  EXPECT_EQ(store->view("Day one")[1].id, Value(2));
  for (int i = 0; i < 30; ++i) w.redo();
  EXPECT_EQ(store->view("Day one")[1].time, Value(45));
  // A new change leaves nothing to redo.
  w.undo();
  select("Talk");
  w.reorder_event(+1);
  w.redo();
  EXPECT_EQ(w.status(), "Nothing to redo.");
}

TEST_F(Editing, AnUndoOfRowsChangedElsewhereSaysSoAndChangesNothing) {
  MainWindow& w = open();
  select("Talk");
  w.delete_event();
  w.select_schedule("Day two");
  select("Intro");
  EXPECT_EQ(fill([&] { w.edit_event(); }, {"Opening", "5"}), "");
  // Another program changes Day one; Day two is as this window left it.
  elsewhere("UPDATE kelvo SET time=12 WHERE title='Welcome'");
  const FileContent changed{{"Day one", {"Welcome 12", "Break 15"}}, {"Day two", {"Opening 5"}}};
  ASSERT_EQ(file(), changed);
  w.undo();  // the edit of Intro: undone
  EXPECT_EQ(file(), (FileContent{{"Day one", {"Welcome 12", "Break 15"}}, {"Day two", {"Intro 5"}}}));
  EXPECT_TRUE(notices.errors.empty());
  w.undo();  // the deletion of Talk: Day one is no longer what it left
  EXPECT_EQ(file(), (FileContent{{"Day one", {"Welcome 12", "Break 15"}}, {"Day two", {"Intro 5"}}}));
  ASSERT_EQ(notices.errors.size(), 1u);
  EXPECT_EQ(notices.errors[0].message,
            "Nothing was undone: the schedule “Day one” was changed elsewhere since deleting “Talk”.");
  EXPECT_EQ(w.history().undo_count(), 0u);
  // The same for a redo.
  w.redo();
  EXPECT_EQ(file(), (FileContent{{"Day one", {"Welcome 12", "Break 15"}}, {"Day two", {"Opening 5"}}}));
  w.undo();
  elsewhere("DELETE FROM kelvo WHERE title='Intro'");
  w.redo();
  EXPECT_EQ(file(), (FileContent{{"Day one", {"Welcome 12", "Break 15"}}}));
  ASSERT_EQ(notices.errors.size(), 2u);
  EXPECT_EQ(notices.errors[1].message.rfind("Nothing was redone: the schedule “Day two” was changed", 0), 0u)
      << notices.errors[1].message;
}

// The keys, pressed through the X server in the real window.
TEST_F(Editing, TheKeysReorderCopyUndoAndRedo) {
  MainWindow& w = open();
  // The schedule list has the focus: Return goes to the events, where Welcome is selected.
  test::press_keys_in_window("Kelvo", {"Return", "alt+Down", "alt+Down"});
  ASSERT_TRUE(pump_until([&] { return shown_titles().back() == "Welcome"; }));
  EXPECT_EQ(file(), (FileContent{{"Day one", {"Talk 10", "Break 15", "Welcome 2"}}, {"Day two", {"Intro 5"}}}));
  test::press_keys_in_window("Kelvo", {"alt+Up"});
  ASSERT_TRUE(pump_until([&] { return shown_titles()[1] == "Welcome"; }));
  EXPECT_EQ(w.selected_event()->title, Value("Welcome"));
  test::press_keys_in_window("Kelvo", {"ctrl+z"});
  ASSERT_TRUE(pump_until([&] { return w.history().undo_count() == 2; }));
  EXPECT_EQ(file(), (FileContent{{"Day one", {"Talk 10", "Break 15", "Welcome 2"}}, {"Day two", {"Intro 5"}}}));
  test::press_keys_in_window("Kelvo", {"ctrl+shift+z"});
  ASSERT_TRUE(pump_until([&] { return w.history().undo_count() == 3; }));
  EXPECT_EQ(file(), (FileContent{{"Day one", {"Talk 10", "Welcome 2", "Break 15"}}, {"Day two", {"Intro 5"}}}));
  test::press_keys_in_window("Kelvo", {"ctrl+d"});
  ASSERT_TRUE(pump_until([&] { return w.dialog() != nullptr; }));
  test::press_keys_in_window("Duplicate schedule", {"Return"});
  ASSERT_TRUE(pump_until([&] { return w.dialog() == nullptr; }));
  EXPECT_EQ(file(), (FileContent{{"Day one", {"Talk 10", "Welcome 2", "Break 15"}},
                                 {"Day one (2)", {"Talk 10", "Welcome 2", "Break 15"}},
                                 {"Day two", {"Intro 5"}}}));
  test::press_keys_in_window("Kelvo", {"ctrl+z"});
  ASSERT_TRUE(pump_until([&] { return w.history().undo_count() == 3; }));
  EXPECT_EQ(file(), (FileContent{{"Day one", {"Talk 10", "Welcome 2", "Break 15"}}, {"Day two", {"Intro 5"}}}));
}

// An undo or redo that takes away the schedules it changed shows the one the operator was on
// (undo) or the one before it in the list (redo, as a deletion does), never simply the first:
// the next F5 runs what is shown. Day one is first in the list, so landing there is wrong.
TEST_F(Editing, UndoAndRedoShowTheScheduleTheyChangedAndF5RunsIt) {
  store->add("Opening", 5, "Day three");
  MainWindow& w = open();
  ASSERT_EQ(w.schedule_names(), (std::vector<std::string>{"Day one", "Day three", "Day two"}));
  struct Case {
    const char* kind;
    std::function<void()> change;
    const char* shown_after;  // the change made
    const char* undone;       // shown once it is undone
    const char* redone;       // and redone
  };
  const Case cases[] = {
      {"duplicate a schedule",
       [&] {
         w.select_schedule("Day two");
         EXPECT_EQ(fill([&] { w.duplicate_schedule(); }, {"Day two (2)"}), "");
       },
       "Day two (2)", "Day two", "Day two (2)"},
      {"make a schedule",
       [&] {
         w.select_schedule("Day two");
         EXPECT_EQ(fill([&] { w.new_schedule(); }, {"Evening", "Choir", "20"}), "");
       },
       "Evening", "Day two", "Evening"},
      {"delete a schedule",
       [&] {
         w.select_schedule("Day two");
         w.delete_schedule();
       },
       "Day three", "Day two", "Day three"},
      {"delete the last event of a schedule",
       [&] {
         w.select_schedule("Day two");
         select("Intro");
         w.delete_event();
       },
       "Day one", "Day two", "Day three"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    c.change();
    EXPECT_EQ(w.current_schedule(), c.shown_after);
    for (const auto& [step, expected] : {std::pair<std::string, std::string>{"undo", c.undone}, {"redo", c.redone}}) {
      SCOPED_TRACE(step);
      if (step == "undo") {
        w.undo();
      } else {
        w.redo();
      }
      EXPECT_EQ(w.current_schedule(), expected);
      const std::vector<std::string> names = w.schedule_names();
      const auto at = std::find(names.begin(), names.end(), expected) - names.begin();
      EXPECT_EQ(w.schedule_list().selection(), std::vector<std::string>{"s" + std::to_string(at)});
      std::optional<RunArguments> run = w.run_arguments();
      ASSERT_TRUE(run);
      EXPECT_EQ(run->selected_row[4].display(), expected);  // what F5 would run
    }
    w.undo();
    ASSERT_EQ(file()["Day two"], std::vector<std::string>{"Intro 5"});
  }
}

// Each change made in this window is told on the status line, whatever it said before.
TEST_F(Editing, TheStatusLineTellsEachChange) {
  MainWindow& w = open();
  w.undo();
  EXPECT_EQ(w.status(), "Nothing to undo.");
  struct Case {
    const char* kind;
    std::function<void()> change;
    const char* status;
  };
  const Case cases[] = {
      {"reorder", [&] { select("Welcome"), w.reorder_event(+1); }, "Moved “Welcome” down to place 2."},
      {"reorder up", [&] { select("Break"), w.reorder_event(-1); }, "Moved “Break” up to place 2."},
      {"reorder at the top", [&] { select("Talk"), w.reorder_event(-1); }, "“Talk” is first already."},
      {"reorder past the end", [&] { select("Welcome"), w.reorder_event(+1); }, "“Welcome” is last already."},
      {"add an event",
       [&] {
         EXPECT_EQ(fill([&] { w.add_event(); }, {"Lunch", "45"}), "");
       },
       "“Lunch” added to “Day one”."},
      {"edit an event",
       [&] {
         select("Lunch");
         EXPECT_EQ(fill([&] { w.edit_event(); }, {"Long lunch", "60"}), "");
       },
       "Event “Long lunch” saved."},
      {"delete an event",
       [&] {
         select("Long lunch");
         w.delete_event();
       },
       "Event “Long lunch” deleted."},
      {"delete the last event of a schedule",
       [&] {
         w.select_schedule("Day two");
         w.delete_event();
       },
       "Event “Intro” deleted, and with it the schedule “Day two”."},
      {"save the settings",
       [&] {
         w.settings_panel().edit("message_1", "Slow down");
         EXPECT_EQ(w.settings_panel().save(), "");
       },
       "Settings saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    w.show_status("(what was said before)");
    c.change();
    EXPECT_EQ(w.status(), c.status);
  }
}

// Alt+S puts the keyboard on the list of schedules, which the S underlined in the tab names,
// from the Schedules tab itself (Tk's own mnemonic stops on the tab's label there) and from
// another tab; Alt+E on the first setting, the first time too (when the tab is still empty).
TEST_F(Editing, AltSGoesToTheScheduleListAndAltEToTheFirstSetting) {
  MainWindow& w = open();
  w.select_schedule("Day two");
  w.event_table().focus();
  test::press_keys_in_window("Kelvo", {"alt+e"});
  ASSERT_TRUE(pump_until([&] { return w.notebook().selected() == w.settings_page().path(); }));
  const std::string focused = interp().call({"focus"});
  ASSERT_EQ(focused.rfind(w.settings_page().path() + ".", 0), 0u) << "the keyboard is on " << focused;
  EXPECT_EQ(interp().call({"set", "::" + interp().call({focused, "cget", "-textvariable"})}), "black");
  test::press_keys_in_window("Kelvo", {"End", "x"});  // typed into it at once
  EXPECT_TRUE(pump_until([&] { return w.settings_panel().edited("selected_theme") == "blackx"; }));
  w.settings_panel().revert();
  w.notebook().select(w.schedules_page());
  interp().update();
  for (const char* from : {"events table", "find box", "Settings tab"}) {
    SCOPED_TRACE(from);
    if (from == std::string("Settings tab")) {
      w.notebook().select(w.settings_page());
      interp().update();
      w.settings_panel().focus_first();
    } else if (from == std::string("find box")) {
      w.filter_box().focus();
    } else {
      w.event_table().focus();
    }
    test::press_keys_in_window("Kelvo", {"alt+s"});
    ASSERT_TRUE(pump_until([&] { return interp().call({"focus"}) == w.schedule_list().path(); }))
        << "the keyboard is on " << interp().call({"focus"});
    EXPECT_EQ(w.notebook().selected(), w.schedules_page().path());
    EXPECT_EQ(w.current_schedule(), "Day two");
    // The next key acts on the list: Up goes to the schedule above.
    test::press_keys_in_window("Kelvo", {"Up"});
    ASSERT_TRUE(pump_until([&] { return w.current_schedule() == "Day one"; }));
    w.select_schedule("Day two");
    interp().update();
  }
}

// Every widget of the Settings tab that can have the keyboard, depth first.
std::vector<std::string> focusable_under(const std::string& path) {
  std::vector<std::string> found;
  for (const std::string& child : interp().split_list(interp().call({"winfo", "children", path}))) {
    const std::string kind = interp().call({"winfo", "class", child});
    for (const char* focusable : {"TEntry", "Entry", "TCombobox", "TSpinbox", "TButton", "Button", "TCheckbutton"}) {
      if (kind == focusable) found.push_back(child);
    }
    std::vector<std::string> below = focusable_under(child);
    found.insert(found.end(), below.begin(), below.end());
  }
  return found;
}

TEST_F(Editing, CtrlSSavesTheSettingsFromAnyWidgetOfTheirTabAndAnEditWaitingIsMarked) {
  MainWindow& w = open();
  w.notebook().select(w.settings_page());
  interp().update();
  SettingsPanel& settings = w.settings_panel();
  const std::string unsaved = "Not saved yet: Save (Ctrl+S) keeps these settings, Revert goes back.";
  const std::string saved = "Saved. RUN and IMPROMPTU use these settings.";
  const std::vector<std::string> widgets = focusable_under(w.settings_page().path());
  ASSERT_GE(widgets.size(), 20u);
  int n = 0;
  for (const std::string& widget : widgets) {
    SCOPED_TRACE(widget);
    const std::string text = "Saved from widget " + std::to_string(++n);
    settings.edit("message_3", text);
    EXPECT_EQ(settings.message(), unsaved);
    interp().call({"focus", widget});
    test::press_keys_in_window("Kelvo", {"ctrl+s"});
    ASSERT_TRUE(pump_until([&] { return load_settings(*store, true).message_3 == text; }));
    EXPECT_EQ(settings.message(), saved);
  }
  // Typed for real: "Saved." goes at the first key, and comes back only with the next save;
  // an edit undone by hand is no longer waiting.
  settings.focus_first();  // the background colour's name
  test::press_keys_in_window("Kelvo", {"End", "x"});
  ASSERT_TRUE(pump_until([&] { return settings.edited("selected_theme") == "blackx"; }));
  EXPECT_EQ(settings.message(), unsaved);
  test::press_keys_in_window("Kelvo", {"BackSpace"});
  ASSERT_TRUE(pump_until([&] { return settings.edited("selected_theme") == "black"; }));
  EXPECT_EQ(settings.message(), "");
  // Not on another tab: there Ctrl+S saves nothing.
  settings.edit("message_3", "Not from the Schedules tab");
  w.notebook().select(w.schedules_page());
  w.event_table().focus();
  test::press_keys_in_window("Kelvo", {"ctrl+s"});
  EXPECT_EQ(load_settings(*store, true).message_3, "Saved from widget " + std::to_string(n));
}

}  // namespace
}  // namespace kelvo::app
