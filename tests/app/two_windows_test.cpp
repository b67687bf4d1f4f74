// Two main windows on one file, each with a connection of its own, as two Kelvo programs have:
// what one deletes or renames, the other neither writes into the void nor makes again without
// asking, and coming back to a window shows what the other wrote.
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/schedule_changes.h"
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

std::vector<std::string> shown_titles(MainWindow& w) {
  std::vector<std::string> out;
  for (const auto& row : w.event_rows()) out.push_back(row[1]);
  return out;
}

class TwoWindows : public test::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    database = (folder.path() / "kelvodb.db").string();
    {
      KelvoDb setup(database);
      for (const char* title : {"Alpha", "Beta", "Gamma"}) setup.add(title, 5, "Talks");
    }
    one = std::make_unique<test::MainWindowOnAStore>(database);
    two = std::make_unique<test::MainWindowOnAStore>(database);
    one->open();
    two->open();
  }
  void TearDown() override {
    one.reset();
    two.reset();
    TkTest::TearDown();
  }
  // Opens the dialog with action, fills its fields and presses OK.
  void fill(MainWindow& w, const std::function<void()>& action, const std::vector<std::string>& values) {
    action();
    ASSERT_NE(w.dialog(), nullptr);
    for (std::size_t i = 0; i < values.size(); ++i) w.dialog()->set_value(i, values[i]);
    w.dialog()->ok();
    ASSERT_TRUE(pump_until([&] { return w.dialog() == nullptr; })) << w.dialog()->problem();
  }
  void select(MainWindow& w, const std::string& title) {
    for (const EventRecord& e : one->store->view(w.current_schedule())) {
      if (e.title == Value(title)) w.select_event(e.id);
    }
    ASSERT_EQ(w.selected_event()->title, Value(title));
  }

  test::TempFolder folder;
  std::string database;
  std::unique_ptr<test::MainWindowOnAStore> one, two;
};

// The settings as the file holds them, read through a connection of its own.
DisplaySettings settings_in(const std::string& database) {
  KelvoDb other(database);
  return load_settings(other, true);
}

// What the second window does when it gets the keyboard back.
void come_back_to(MainWindow& w) {
  interp().call({"event", "generate", w.window1().path(), "<FocusIn>", "-detail", "NotifyAncestor"});
  interp().update();
}

const char* const gone_beta =
    "The event “Beta” was changed or deleted elsewhere; the list now shows the file as it is.";

TEST_F(TwoWindows, AnEditOfAnEventDeletedInTheOtherWindowSaysSoAndStoresNothing) {
  select(*one->window, "Beta");
  select(*two->window, "Beta");
  one->window->delete_event();
  ASSERT_EQ(titles(one->store->view("Talks")), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_EQ(shown_titles(*two->window), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));  // not told yet

  fill(*two->window, [&] { two->window->edit_event(); }, {"Beta, longer", "9"});
  ASSERT_EQ(two->notices.errors.size(), 1u);
  EXPECT_EQ(two->notices.errors[0].message, gone_beta);
  EXPECT_EQ(titles(two->store->view("Talks")), (std::vector<std::string>{"Alpha", "Gamma"}));  // nothing made
  EXPECT_EQ(shown_titles(*two->window), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_EQ(two->window->current_schedule(), "Talks");

  // Deleting it again, and moving it, say the same.
  two->notices.errors.clear();
  select(*one->window, "Gamma");
  select(*two->window, "Gamma");
  one->window->delete_event();
  two->window->delete_event();
  ASSERT_EQ(two->notices.errors.size(), 1u);
  EXPECT_EQ(two->notices.errors[0].message,
            "The event “Gamma” was changed or deleted elsewhere; the list now shows the file as it is.");
  EXPECT_EQ(titles(two->store->view("Talks")), std::vector<std::string>{"Alpha"});
}

// The first window's writes go straight to its store here, as its dialogs would make them: a
// dialog of its own closing would move the X focus and let the second window catch up early.
TEST_F(TwoWindows, AnAddToAScheduleRenamedInTheOtherWindowAsksBeforeMakingItAgain) {
  ASSERT_EQ(rename_schedule(*one->store, "Talks", "Main"), 3u);
  EXPECT_EQ(two->window->current_schedule(), "Talks");  // not told yet

  two->notices.answer = false;
  fill(*two->window, [&] { two->window->add_event(); }, {"Delta", "3"});
  ASSERT_EQ(two->notices.questions.size(), 1u);
  EXPECT_EQ(two->notices.questions[0].message,
            "The schedule “Talks” is no longer in the file: it was renamed or deleted elsewhere. Make it again, "
            "with this event?");
  EXPECT_EQ(two->store->load_categories(), std::vector<CategoryRecord>{{"Main"}});  // nothing made again
  EXPECT_EQ(titles(two->store->view("Main")), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(two->window->schedule_names(), std::vector<std::string>{"Main"});
  EXPECT_EQ(shown_titles(*two->window), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

  // Renaming a schedule the other window renamed first finds nothing, and says so.
  ASSERT_EQ(two->window->current_schedule(), "Main");
  ASSERT_EQ(rename_schedule(*one->store, "Main", "Talks again"), 3u);
  fill(*two->window, [&] { two->window->rename_schedule(); }, {"Other"});
  ASSERT_EQ(two->notices.errors.size(), 1u);
  EXPECT_EQ(two->notices.errors[0].message,
            "The schedule “Main” was changed or deleted elsewhere; the list now shows the file as it is.");
  EXPECT_EQ(two->store->load_categories(), std::vector<CategoryRecord>{{"Talks again"}});
  EXPECT_EQ(two->window->current_schedule(), "Talks again");

  // Asked and answered yes, the operator gets the schedule back with the one event.
  two->notices.answer = true;
  ASSERT_EQ(rename_schedule(*one->store, "Talks again", "Last"), 3u);
  fill(*two->window, [&] { two->window->add_event(); }, {"Delta", "3"});
  EXPECT_EQ(two->notices.questions.size(), 2u);
  EXPECT_EQ(titles(two->store->view("Talks again")), std::vector<std::string>{"Delta"});
  EXPECT_EQ(titles(two->store->view("Last")), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(TwoWindows, ComingBackToAWindowShowsWhatTheOtherWroteAndKeepsTheSelection) {
  select(*two->window, "Gamma");
  one->store->add("Delta", 3, "Talks");
  one->store->add("Choir", 20, "Evening");
  EXPECT_EQ(shown_titles(*two->window), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

  interp().call({"event", "generate", two->window->window1().path(), "<FocusIn>", "-detail", "NotifyAncestor"});
  interp().update();
  EXPECT_EQ(shown_titles(*two->window), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}));
  EXPECT_EQ(two->window->schedule_names(), (std::vector<std::string>{"Evening", "Talks"}));
  EXPECT_EQ(two->window->current_schedule(), "Talks");
  EXPECT_EQ(two->window->selected_event()->title, Value("Gamma"));
  EXPECT_EQ(two->window->summary().rfind("Total 18 min ", 0), 0u) << two->window->summary();
}

// Both windows show the Settings tab, each its own edits.
TEST_F(TwoWindows, EachWindowSavesOnlyTheSettingsItChanged) {
  SettingsPanel& first = one->window->settings_panel();
  SettingsPanel& second = two->window->settings_panel();
  first.edit("message_1", "Slow down");
  ASSERT_EQ(first.save(), "");
  second.edit("time_up_text", "STOP");  // the second still shows the message 1 it read at start
  ASSERT_EQ(second.save(), "");

  const DisplaySettings file = settings_in(database);
  EXPECT_EQ(file.message_1, "Slow down");
  EXPECT_EQ(file.time_up_text, "STOP");
  EXPECT_TRUE(two->notices.questions.empty());
  // The second shows, and runs with, what the file holds now.
  EXPECT_EQ(second.edited("message_1"), "Slow down");
  EXPECT_EQ(two->window->run_arguments()->settings, file);
}

TEST_F(TwoWindows, ASettingSavedInBothWindowsAsksWhichToKeep) {
  struct Case {
    bool keep_this_window;  // the answer to the question
    const char* first_value;
    const char* second_value;
  };
  const Case cases[] = {{true, "One says", "Two says"}, {false, "One again", "Two again"}};
  SettingsPanel& first = one->window->settings_panel();
  SettingsPanel& second = two->window->settings_panel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep_this_window ? "this window's value kept" : "the other window's value kept");
    come_back_to(*one->window);
    first.edit("message_1", c.first_value);
    ASSERT_EQ(first.save(), "");
    second.edit("message_1", c.second_value);
    second.edit("message_2", c.second_value);  // the other window left it alone: saved whatever the answer
    two->notices.questions.clear();
    two->notices.answer = c.keep_this_window;
    ASSERT_EQ(second.save(), "");

    ASSERT_EQ(two->notices.questions.size(), 1u);
    EXPECT_EQ(two->notices.questions[0].message,
              std::string("Another window saved this setting since this one showed it:\n\nMessage on 1: “") +
                  c.second_value + "” here, “" + c.first_value +
                  "” there\n\nKeep the values of this window? (No keeps those saved there.)");
    const std::string kept = c.keep_this_window ? c.second_value : c.first_value;
    const DisplaySettings file = settings_in(database);
    EXPECT_EQ(file.message_1, kept);
    EXPECT_EQ(file.message_2, c.second_value);
    EXPECT_EQ(second.edited("message_1"), kept);
    EXPECT_EQ(second.saved(), file);
  }
}

TEST_F(TwoWindows, ComingBackToAWindowShowsTheSettingsTheOtherSavedAndKeepsEditsNotSaved) {
  SettingsPanel& first = one->window->settings_panel();
  SettingsPanel& second = two->window->settings_panel();
  second.edit("time_up_text", "STOP");  // waiting, not saved
  first.edit("message_1", "Slow down");
  first.edit("time_up_text", "END");
  ASSERT_EQ(first.save(), "");
  EXPECT_EQ(second.edited("message_1"), "Wrap up");  // not told yet

  come_back_to(*two->window);
  EXPECT_EQ(second.edited("message_1"), "Slow down");
  EXPECT_EQ(second.saved().message_1, "Slow down");
  EXPECT_EQ(second.edited("time_up_text"), "STOP");
  EXPECT_EQ(second.message(), "Changed in another window, Time-up text too: Save asks which to keep.");
  EXPECT_EQ(two->window->status(),
            "The settings were changed in another window: shown as the file holds them now, except your edits not "
            "saved yet.");
  EXPECT_EQ(two->window->run_arguments()->settings.message_1, "Slow down");

  // The edit kept meets the other window's value of the same setting: asked, not overwritten unseen.
  ASSERT_EQ(second.save(), "");
  ASSERT_EQ(two->notices.questions.size(), 1u);
  EXPECT_NE(two->notices.questions[0].message.find("Time-up text: “STOP” here, “END” there"), std::string::npos);
  EXPECT_EQ(settings_in(database).time_up_text, "STOP");
  EXPECT_EQ(settings_in(database).message_1, "Slow down");
}

TEST_F(TwoWindows, AnEditTheOtherWindowSavedAlikeWaitsNoMore) {
  SettingsPanel& first = one->window->settings_panel();
  SettingsPanel& second = two->window->settings_panel();
  second.edit("message_2", "Same here");
  ASSERT_EQ(second.message(), "Not saved yet: Save (Ctrl+S) keeps these settings, Revert goes back.");
  first.edit("message_2", "Same here");
  ASSERT_EQ(first.save(), "");

  come_back_to(*two->window);
  EXPECT_FALSE(second.unsaved());
  EXPECT_EQ(second.message(), "");
  ASSERT_EQ(second.save(), "");
  EXPECT_TRUE(two->notices.questions.empty());
  EXPECT_EQ(settings_in(database).message_2, "Same here");
}

// The status line says what happened last, and a change from the other window is something
// that happened: it does not keep telling of this window's own last change.
TEST_F(TwoWindows, TheStatusLineTellsOfWhatTheOtherWindowChanged) {
  select(*one->window, "Beta");
  one->window->delete_event();
  EXPECT_EQ(one->window->status(), "Event “Beta” deleted.");
  select(*two->window, "Gamma");
  two->window->delete_event();
  come_back_to(*one->window);
  EXPECT_EQ(one->window->status(), "The schedules were changed in another window: shown as the file holds them now.");
  EXPECT_EQ(shown_titles(*one->window), std::vector<std::string>{"Alpha"});

  // Runs recorded by the other window's timer: their past runs show, and the status line says why.
  ASSERT_TRUE(pump_until([&] { return one->window->past_runs_shown(); }));
  two->store->add_analysis("2026-12-01", "Alpha", 300, 360, 60);
  one->window->show_status("(what was said before)");
  come_back_to(*one->window);
  EXPECT_EQ(one->window->event_history_texts()[0], "ran over 1 of 1 time, by 01:00 (median); suggested 6 min");
  EXPECT_EQ(one->window->status(), "The past runs were changed in another window: shown as the file holds them now.");

  // The settings, while this window's Settings tab was never shown: RUN takes the file's.
  two->window->settings_panel().edit("message_3", "Thank you");
  ASSERT_EQ(two->window->settings_panel().save(), "");
  come_back_to(*one->window);
  EXPECT_EQ(one->window->status(), "The settings were changed in another window: shown as the file holds them now.");
  EXPECT_EQ(one->window->run_arguments()->settings.message_3, "Thank you");
}

}  // namespace
}  // namespace kelvo::app
