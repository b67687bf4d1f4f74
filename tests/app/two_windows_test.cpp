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
  struct Instance {
    Instance(const std::string& database, platform::ScreenLayout screens)
        : store(database), window(tk::Toplevel(interp()), store, database, notices, std::move(screens)) {}
    KelvoDb store;
    test::RecordingNotices notices;
    MainWindow window;
  };

  void SetUp() override {
    TkTest::SetUp();
    database = (folder.path() / "kelvodb.db").string();
    {
      KelvoDb setup(database);
      for (const char* title : {"Alpha", "Beta", "Gamma"}) setup.add(title, 5, "Talks");
    }
    platform::ScreenLayout screens;
    screens.main = {"MAIN", 0, 0, 1920, 1080, true};
    one = std::make_unique<Instance>(database, screens);
    two = std::make_unique<Instance>(database, screens);
    interp().update();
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
    for (const EventRecord& e : one->store.view(w.current_schedule())) {
      if (e.title == Value(title)) w.select_event(e.id);
    }
    ASSERT_EQ(w.selected_event()->title, Value(title));
  }

  test::TempFolder folder;
  std::string database;
  std::unique_ptr<Instance> one, two;
};

const char* const gone_beta =
    "The event “Beta” was changed or deleted elsewhere; the list now shows the file as it is.";

TEST_F(TwoWindows, AnEditOfAnEventDeletedInTheOtherWindowSaysSoAndStoresNothing) {
  select(one->window, "Beta");
  select(two->window, "Beta");
  one->window.delete_event();
  ASSERT_EQ(titles(one->store.view("Talks")), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_EQ(shown_titles(two->window), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));  // not told yet

  fill(two->window, [&] { two->window.edit_event(); }, {"Beta, longer", "9"});
  ASSERT_EQ(two->notices.errors.size(), 1u);
  EXPECT_EQ(two->notices.errors[0].message, gone_beta);
  EXPECT_EQ(titles(two->store.view("Talks")), (std::vector<std::string>{"Alpha", "Gamma"}));  // nothing made
  EXPECT_EQ(shown_titles(two->window), (std::vector<std::string>{"Alpha", "Gamma"}));
  EXPECT_EQ(two->window.current_schedule(), "Talks");

  // Deleting it again, and moving it, say the same.
  two->notices.errors.clear();
  select(one->window, "Gamma");
  select(two->window, "Gamma");
  one->window.delete_event();
  two->window.delete_event();
  ASSERT_EQ(two->notices.errors.size(), 1u);
  EXPECT_EQ(two->notices.errors[0].message,
            "The event “Gamma” was changed or deleted elsewhere; the list now shows the file as it is.");
  EXPECT_EQ(titles(two->store.view("Talks")), std::vector<std::string>{"Alpha"});
}

// The first window's writes go straight to its store here, as its dialogs would make them: a
// dialog of its own closing would move the X focus and let the second window catch up early.
TEST_F(TwoWindows, AnAddToAScheduleRenamedInTheOtherWindowAsksBeforeMakingItAgain) {
  ASSERT_EQ(rename_schedule(one->store, "Talks", "Main"), 3u);
  EXPECT_EQ(two->window.current_schedule(), "Talks");  // not told yet

  two->notices.answer = false;
  fill(two->window, [&] { two->window.add_event(); }, {"Delta", "3"});
  ASSERT_EQ(two->notices.questions.size(), 1u);
  EXPECT_EQ(two->notices.questions[0].message,
            "The schedule “Talks” is no longer in the file: it was renamed or deleted elsewhere. Make it again, "
            "with this event?");
  EXPECT_EQ(two->store.load_categories(), std::vector<CategoryRecord>{{"Main"}});  // nothing made again
  EXPECT_EQ(titles(two->store.view("Main")), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(two->window.schedule_names(), std::vector<std::string>{"Main"});
  EXPECT_EQ(shown_titles(two->window), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

  // Renaming a schedule the other window renamed first finds nothing, and says so.
  ASSERT_EQ(two->window.current_schedule(), "Main");
  ASSERT_EQ(rename_schedule(one->store, "Main", "Talks again"), 3u);
  fill(two->window, [&] { two->window.rename_schedule(); }, {"Other"});
  ASSERT_EQ(two->notices.errors.size(), 1u);
  EXPECT_EQ(two->notices.errors[0].message,
            "The schedule “Main” was changed or deleted elsewhere; the list now shows the file as it is.");
  EXPECT_EQ(two->store.load_categories(), std::vector<CategoryRecord>{{"Talks again"}});
  EXPECT_EQ(two->window.current_schedule(), "Talks again");

  // Asked and answered yes, the operator gets the schedule back with the one event.
  two->notices.answer = true;
  ASSERT_EQ(rename_schedule(one->store, "Talks again", "Last"), 3u);
  fill(two->window, [&] { two->window.add_event(); }, {"Delta", "3"});
  EXPECT_EQ(two->notices.questions.size(), 2u);
  EXPECT_EQ(titles(two->store.view("Talks again")), std::vector<std::string>{"Delta"});
  EXPECT_EQ(titles(two->store.view("Last")), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(TwoWindows, ComingBackToAWindowShowsWhatTheOtherWroteAndKeepsTheSelection) {
  select(two->window, "Gamma");
  one->store.add("Delta", 3, "Talks");
  one->store.add("Choir", 20, "Evening");
  EXPECT_EQ(shown_titles(two->window), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

  interp().call({"event", "generate", two->window.window1().path(), "<FocusIn>", "-detail", "NotifyAncestor"});
  interp().update();
  EXPECT_EQ(shown_titles(two->window), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}));
  EXPECT_EQ(two->window.schedule_names(), (std::vector<std::string>{"Evening", "Talks"}));
  EXPECT_EQ(two->window.current_schedule(), "Talks");
  EXPECT_EQ(two->window.selected_event()->title, Value("Gamma"));
  EXPECT_EQ(two->window.summary().rfind("Total 18 min ", 0), 0u) << two->window.summary();
}

}  // namespace
}  // namespace kelvo::app
